#pragma once

#include <ostream>
#include <span>
#include <string>

namespace kelvaron {

inline constexpr int ExitOk = 0;
inline constexpr int ExitExportFailed = 1;
inline constexpr int ExitUsage = 2;

// The command-line decoder: loads the logs as one Open and writes the requested exports or a
// summary. args excludes the program name. The decimal separator is the caller's default
// (from the locale); --decimal-separator overrides it.
int RunDecodeCli(std::span<const std::string> args, char decimalSeparator, std::ostream& out,
                 std::ostream& err);

// The decimal separator of the user's numeric locale, '.' when it is not a single byte.
char DecimalSeparatorFromLocale();

}  // namespace kelvaron
