/*
 * Turns the arguments into Options, or into a help, version or usage outcome. CLI11 only collects
 * raw strings: the six value options go into a vector that runs parallel to ValueOptions, and the
 * positionals go into outs. Apply then checks the values in the fixed order of ValueOptions, and
 * the first problem found becomes the Usage outcome. Unknown options, a missing or repeated OUT
 * and bad values all end in Usage, which main reports with exit status 2. Start times are kept as
 * milliseconds since 1970-01-01 UTC, on the same scale as SecondMs and HourMs.
 */
#include "tools/genlog/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <vector>

#include "config/product.h"
#include "telemetry/reception_time.h"
#include "tools/genlog/random.h"

namespace kelvaron::genlog {

// main prints this as it stands for -h and --help. The defaults it lists are the initialisers in
// Options and DefaultStart, so a changed default must be changed in both places.
const std::string_view HelpText =
    "Usage: kelvaron-genlog [options] OUT\n"
    "Writes a synthetic KISS log of the KELVARON downlink to OUT (\"-\" for stdout).\n"
    "\n"
    "  --frames N        mission telemetry frames in all (default 300)\n"
    "  --seed S          random seed; the same options give the same bytes\n"
    "                    (default 1)\n"
    "  --passes P        passes over the station, ~95-100 min apart (default 3)\n"
    "  --start TIME      reception time of the first frame in UTC:\n"
    "                    \"yyyy/mm/dd hh:mm:ss\" or ISO 8601, \"2014-05-10T12:00:00Z\"\n"
    "                    or \"2014-05-10 12:00\" (seconds, milliseconds and Z\n"
    "                    optional) (default \"2014/05/10 12:00:00\")\n"
    "  --unit A|B|mixed  transmitting unit; mixed alternates per pass\n"
    "                    (default mixed)\n"
    "  --others PERCENT  chance in percent that another station's packet follows a\n"
    "                    mission frame (default 3)\n"
    "  -h, --help        this text\n"
    "  --version         the program's name and version\n"
    "\n"
    "Every packet is preceded by a reception-time frame (command byte 9). Mission\n"
    "frames come from Q7ZXV (SSID 0 or 1) on KISS port 0, now and then on port 1.\n"
    "\n"
    "Exit status: 0 on success, 1 when OUT cannot be created or written, 2 for a\n"
    "usage error (then nothing is written).\n";

namespace {

// Used twice: it is parsed at the start of ParseCommandLine as the default StartMs, and it is
// quoted in the error for a malformed slashed --start. It must therefore stay in the form
// ParseStart accepts, or the dereference there fails.
constexpr std::string_view DefaultStart = "2014/05/10 12:00:00";

// The options that take a value, in the order their values are checked.
constexpr std::string_view ValueOptions[] = {"--frames", "--seed", "--passes",
                                             "--start",  "--unit", "--others"};

// Accepts the text only when from_chars reads all of it as one base-10 number that fits Number.
// "12x", "", " 12" and "+5" give nothing, as do "-3" for an unsigned type and any value that
// overflows.
template <class Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number v{};
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// "yyyy/mm/dd hh:mm:ss", a real date of the proleptic Gregorian calendar.
std::optional<std::int64_t> ParseStart(std::string_view text) {
  if (text.size() != 19 || text[4] != '/' || text[7] != '/' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const auto y = ParseNumber<int>(text.substr(0, 4));
  const auto mo = ParseNumber<unsigned>(text.substr(5, 2));
  const auto d = ParseNumber<unsigned>(text.substr(8, 2));
  const auto h = ParseNumber<int>(text.substr(11, 2));
  const auto mi = ParseNumber<int>(text.substr(14, 2));
  const auto s = ParseNumber<int>(text.substr(17, 2));
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*y}, std::chrono::month{*mo},
                                         std::chrono::day{*d}};
  if (!date.ok()) return std::nullopt;
  const auto days = std::chrono::sys_days{date}.time_since_epoch().count();
  // For the default, 2014/05/10 is 16200 days after 1970-01-01, so 12:00:00 gives 16200 × 86400000
  // + 12 × 3600000 = 1399723200000 ms. The millisecond constants are 64-bit, which keeps these
  // products in 64 bits.
  return days * 24 * HourMs + *h * HourMs + *mi * MinuteMs + *s * SecondMs;
}

ParsedCommandLine Usage(std::string problem) {
  ParsedCommandLine parsed;
  parsed.What = ParsedCommandLine::Outcome::Usage;
  parsed.Problem = std::move(problem);
  return parsed;
}

// Applies one "--name value" option; returns the problem, or nothing.
std::optional<std::string> Apply(Options& opt, std::string_view name, std::string_view value) {
  // Only names listed in ValueOptions are passed in. The four numeric options share one unsigned
  // 64-bit parse, so "-1" is reported as not a number rather than out of range.
  const std::string what(name);
  if (name == "--frames" || name == "--seed" || name == "--passes" || name == "--others") {
    const auto n = ParseNumber<std::uint64_t>(value);
    if (!n) return what + ": not a number: " + std::string(value);
    if (name == "--frames") {
      opt.Frames = *n;
    } else if (name == "--seed") {
      opt.Seed = *n;
    } else if (name == "--passes") {
      // The range is checked on the 64-bit value before narrowing to int, so a huge count cannot
      // wrap into the accepted range. --frames and --seed take any 64-bit value, zero included.
      if (*n < 1 || *n > 100000) return std::string("--passes must be 1 to 100000");
      opt.Passes = static_cast<int>(*n);
    } else {
      if (*n > 100) return std::string("--others must be 0 to 100");
      opt.OthersPercent = static_cast<int>(*n);
    }
  } else if (name == "--start") {
    // The logs' own form has slashes; anything else is read as ISO 8601.
    if (value.find('/') != std::string_view::npos) {
      const auto start = ParseStart(value);
      if (!start) {
        return std::string("--start must look like \"") + std::string(DefaultStart) + "\"";
      }
      opt.StartMs = *start;
    } else {
      const UtcTimeArgument start = ParseUtcTimeArgument(value);
      if (!start.Time) return "--start: " + start.Problem;
      opt.StartMs = start.Time->time_since_epoch().count();
    }
  } else if (name == "--unit") {
    if (value == "A") {
      opt.Unit = UnitChoice::A;
    } else if (value == "B") {
      opt.Unit = UnitChoice::B;
    } else if (value == "mixed") {
      opt.Unit = UnitChoice::Mixed;
    } else {
      return std::string("--unit must be A, B or mixed");
    }
  }
  return std::nullopt;
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<char* const> args) {
  ParsedCommandLine parsed;
  parsed.Opt.StartMs = *ParseStart(DefaultStart);

  // CLI11 reads the command line; the values are checked here, so that each problem is worded
  // as before. Unknown options are collected rather than thrown, so that one is named even
  // when OUT is missing; a repeated option keeps its last value.
  CLI::App app("", "kelvaron-genlog");
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", "kelvaron-genlog " + std::string(ProgramVersion));
  app.allow_extras();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // One string per entry of ValueOptions, matched by index. Whether an option was given is decided
  // later by count(), not by whether its string is empty.
  std::vector<std::string> values(std::size(ValueOptions));
  for (std::size_t k = 0; k < std::size(ValueOptions); ++k) {
    app.add_option(std::string(ValueOptions[k]), values[k]);
  }
  std::vector<std::string> outs;
  app.add_option("OUT", outs);

  std::vector<std::string> reversed(args.begin(), args.end());
  std::reverse(reversed.begin(), reversed.end());  // CLI11 takes the arguments from the back
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    parsed.What = ParsedCommandLine::Outcome::Help;
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.What = ParsedCommandLine::Outcome::Version;
    return parsed;
  } catch (const CLI::ArgumentMismatch& e) {
    // "--frames: 1 required TEXT missing": an option without its value.
    const std::string what = e.what();
    // Keeps the text up to the first colon, which is the option's name, so "--frames: 1 required
    // TEXT missing" becomes "--frames needs a value".
    return Usage(what.substr(0, what.find(':')) + " needs a value");
  } catch (const CLI::ParseError& e) {
    return Usage(e.what());
  }
  for (const std::string& extra : app.remaining()) {
    // Only extras that start with a dash count as unknown options; a lone "-" and a bare "--" are
    // let through.
    if (extra.size() > 1 && extra[0] == '-' && extra != "--") {
      return Usage("unknown option " + extra);
    }
  }
  for (std::size_t k = 0; k < std::size(ValueOptions); ++k) {
    // Options that were not given keep their Options defaults. The given ones are applied in
    // ValueOptions order and the first failure is returned, so "--unit C --frames x" reports
    // --frames, not --unit.
    if (app.count(std::string(ValueOptions[k])) == 0) continue;
    if (auto problem = Apply(parsed.Opt, ValueOptions[k], values[k])) {
      return Usage(std::move(*problem));
    }
  }
  // OUT is checked last, so a bad option value is reported even when OUT is also missing.
  if (outs.empty()) return Usage("no output file given");
  if (outs.size() > 1) return Usage("more than one output file");
  parsed.Opt.Out = outs.front();
  return parsed;
}

}  // namespace kelvaron::genlog
