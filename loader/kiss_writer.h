#pragma once

// Placeholder until the shared KISS writer lands on main; same signatures.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

void AppendKissFrame(std::vector<std::uint8_t>& out, std::uint8_t command,
                     std::span<const std::uint8_t> payload);
void AppendTimeFrame(std::vector<std::uint8_t>& out, std::string_view text);
std::string FormatReceptionTime(std::chrono::sys_time<std::chrono::milliseconds> t);

}  // namespace kelvaron
