#pragma once

// The program's identity texts, shown by the about box and written into reports.

#include <string_view>

namespace kelvaron {

// From cmake/version.cmake.
inline constexpr std::string_view ProgramVersion = KELVARON_VERSION;
inline constexpr std::string_view ProgramDate = "10 May 2014";
inline constexpr std::string_view ProgramCredit = "by the KELVARON ground station team";

}  // namespace kelvaron
