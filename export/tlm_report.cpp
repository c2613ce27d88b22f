/*
 * Lays out the displayed record's channel values as a fixed-width text report and writes it beside
 * the log. FormatTlmReport writes three header lines, then pairs of channels side by side, each
 * through AppendChannel. AppendChannel pads the name, value and unit with AppendPadded.
 * ExportTlmReport passes the finished text to WriteExportBeside.
 */
#include "export/tlm_report.h"

#include "config/product.h"
#include "export/export_target.h"

namespace kelvaron {

std::string PadRight(std::string_view text, int width) {
  std::string padded;
  AppendPadded(padded, text, width);
  return padded;
}

void AppendPadded(std::string& out, std::string_view text, int width) {
  out += text;
  // A width no greater than the text's length, zero or negative included, adds nothing.
  if (width > static_cast<int>(text.size())) {
    out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  }
}

namespace {

// Only the unit width varies: 10 on the left half of a line, 8 on the right.
void AppendChannel(std::string& line, int channel, const ValueTexts& valueTexts, int unitWidth) {
  const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
  AppendPadded(line, info.Name, 42);
  AppendPadded(line, valueTexts[static_cast<std::size_t>(channel)], 10);
  AppendPadded(line, info.Unit, unitWidth);
}

}  // namespace

std::string FormatTlmReport(std::string_view unitText, const ValueTexts& valueTexts) {
  std::string text;
  text.reserve(std::size_t{ReportLineCount} * 136);  // the usual line width, so one allocation
  text += "KELVARON ";
  text += unitText;
  text += " Telemetry Decoder   ";
  text += ProgramCredit;
  text += "\r\n";
  text += std::string(61, '=') + "\r\n";
  text += "\r\n";
  // With channels 0 to 158, the pairs 0 and 1 through 156 and 157 make 79 lines. With the three
  // header lines and the last line, that gives 83, ReportLineCount.
  for (int a = 0; a + 1 < ChannelCount; a += 2) {
    AppendChannel(text, a, valueTexts, 10);
    text += " |  ";
    AppendChannel(text, a + 1, valueTexts, 8);
    text += "\r\n";
  }
  // The last channel has no partner; it keeps the left columns and leaves the right empty.
  AppendChannel(text, ChannelCount - 1, valueTexts, 10);
  text += " |  ";
  // The empty right half is padded to the full 42 + 10 + 8 columns, so the last line is as wide as
  // a paired one with short texts.
  AppendPadded(text, "", 42 + 10 + 8);
  text += "\r\n";
  return text;
}

ExportResult ExportTlmReport(const std::string& currentFile, std::string_view unitText,
                             const ValueTexts& valueTexts, const InputFiles& inputs) {
  // An empty currentFile gives the default result, NoInputFile, with nothing written.
  if (currentFile.empty()) return {};
  return WriteExportBeside(ExportKind::Report, currentFile, FormatTlmReport(unitText, valueTexts),
                           inputs);
}

}  // namespace kelvaron
