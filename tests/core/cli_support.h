#pragma once

// kelvaron-decode run in the test's own process, its output kept for the test to read.

#include <sstream>
#include <string>
#include <vector>

#include "cli/decode_cli.h"

namespace kelvaron::test {

struct CliRun {
  int Status;
  std::string Out;
  std::string Err;
};

inline CliRun Decode(const std::vector<std::string>& args, char separator = '.') {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunDecodeCli(args, separator, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace kelvaron::test
