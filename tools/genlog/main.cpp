// kelvaron-genlog: writes a synthetic KISS log of the KELVARON downlink, as the receiving
// software records it. The bytes depend only on the options.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <span>

#include "config/product.h"
#include "tools/genlog/log_writer.h"
#include "tools/genlog/options.h"

// Runs the generator once. It parses the arguments after the program name. Help or version goes to
// standard output with exit 0. A usage problem goes to standard error with exit 2, before any file
// is opened. Otherwise it opens OUT for binary writing, or uses standard output for "-", and exits
// 1 with the system's reason if that fails. It then streams the log through LogOutput, flushes it,
// and closes the file or flushes standard output. A failure that only shows at that point still
// gives a message and exit 1.
int main(int argc, char** argv) {
  using kelvaron::genlog::ParsedCommandLine;
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  const ParsedCommandLine parsed = kelvaron::genlog::ParseCommandLine(args.subspan(1));
  if (parsed.What == ParsedCommandLine::Outcome::Help) {
    std::cout << kelvaron::genlog::HelpText;
    return 0;
  }
  if (parsed.What == ParsedCommandLine::Outcome::Version) {
    std::cout << "kelvaron-genlog " << kelvaron::ProgramVersion << "\n";
    return 0;
  }
  if (parsed.What == ParsedCommandLine::Outcome::Usage) {
    std::cerr << "kelvaron-genlog: " << parsed.Problem << "\n"
              << "Try 'kelvaron-genlog --help'.\n";
    return 2;
  }
  const kelvaron::genlog::Options& opt = parsed.Opt;
  const bool toStdout = opt.Out == "-";
  std::FILE* file = toStdout ? stdout : std::fopen(opt.Out.c_str(), "wb");
  if (file == nullptr) {
    std::cerr << "kelvaron-genlog: cannot create " << opt.Out << ": " << std::strerror(errno)
              << "\n";
    return 1;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);  // LogOutput buffers already
  kelvaron::genlog::LogOutput out(file, toStdout ? std::string("stdout") : opt.Out);
  kelvaron::genlog::WriteLog(opt, out);
  out.Flush();
  if (!toStdout && std::fclose(file) != 0) out.Fail();
  if (toStdout && std::fflush(file) != 0) out.Fail();
  if (!out.Ok()) {
    std::cerr << "kelvaron-genlog: cannot write " << out.Error() << "\n";
    return 1;
  }
  return 0;
}
