#pragma once

// Telemetry report: the displayed record as fixed-width text.
//   line 1   "KELVARON " unit " Telemetry Decoder" and a credit
//   line 2   61 "="
//   line 3   empty
//   then one line per channel pair (0 and 1 ... 156 and 157): name 42, value 10, unit 10,
//   " |  ", name 42, value 10, unit 8; and a last line with channel 158 alone on the left.
// Fields are padded, never cut: a long text pushes the rest of its line to the right.

#include <array>
#include <string>
#include <string_view>

#include "export/output_file.h"
#include "telemetry/channel_table.h"

namespace kelvaron {

inline constexpr int ReportLineCount = 83;

using ValueTexts = std::array<std::string, ChannelCount>;

// text followed by blanks up to width characters; a longer text is kept whole.
std::string PadRight(std::string_view text, int width);
void AppendPadded(std::string& out, std::string_view text, int width);

std::string FormatTlmReport(std::string_view unitText, const ValueTexts& valueTexts);

// Writes the report as "<log name>.tlm" beside the log named by currentFile, never over that
// log nor over one of inputs.
ExportResult ExportTlmReport(const std::string& currentFile, std::string_view unitText,
                             const ValueTexts& valueTexts, const InputFiles& inputs = {});

}  // namespace kelvaron
