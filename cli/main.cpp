#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/data_output.h"
#include "cli/decode_cli.h"

int main(int argc, char** argv) {
  // A reader that goes away (`| head`) makes writes fail with EPIPE instead of ending the
  // program: the run says so once and goes on recording.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const char separator = kelvaron::DecimalSeparatorFromLocale();
  kelvaron::DescriptorOutput out(STDOUT_FILENO);
  return kelvaron::RunDecodeCli(args, separator, out, std::cerr);
}
