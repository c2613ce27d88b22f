#include <iostream>
#include <string>
#include <vector>

#include "cli/decode_cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const char separator = kelvaron::DecimalSeparatorFromLocale();
  const int status = kelvaron::RunDecodeCli(args, separator, std::cout, std::cerr);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "kelvaron-decode: cannot write to standard output\n";
    return kelvaron::ExitExportFailed;
  }
  return status;
}
