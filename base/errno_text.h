#pragma once

// The system's words for an errno value ("No such file or directory"), as every layer reports
// a failed call: the real cause, never a guess.

#include <string>
#include <system_error>

namespace kelvaron {

inline std::string ErrnoText(int code) {
  return std::generic_category().message(code);
}

}  // namespace kelvaron
