#pragma once

// The inverse of the reader: KISS frames as receiving software logs them. Every frame gets an
// opening and a closing FEND of its own, and 0xC0 and 0xDB inside it are escaped, so any log
// written here reads back frame for frame.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/reception_time.h"  // FormatReceptionTime, the time frames' text

namespace kelvaron {

// Appends bytes with 0xC0 written as FESC TFEND and 0xDB as FESC TFESC.
void AppendKissEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

// Appends FEND, the command byte, the payload, both escaped, and a closing FEND.
void AppendKissFrame(std::vector<std::uint8_t>& out, std::uint8_t command,
                     std::span<const std::uint8_t> payload);

// Appends a reception-time frame (command byte 9) holding text, e.g.
// "2014/05/10 12:34:56.789 UTC;1;2;3".
void AppendTimeFrame(std::vector<std::uint8_t>& out, std::string_view text);

}  // namespace kelvaron
