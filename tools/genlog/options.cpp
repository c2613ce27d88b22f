#include "tools/genlog/options.h"

#include <charconv>
#include <chrono>
#include <optional>

#include "tools/genlog/random.h"

namespace kelvaron::genlog {

const std::string_view HelpText =
    "Usage: kelvaron-genlog [options] OUT\n"
    "Writes a synthetic KISS log of the KELVARON downlink to OUT (\"-\" for stdout).\n"
    "\n"
    "  --frames N        mission telemetry frames in all (default 300)\n"
    "  --seed S          random seed; the same options give the same bytes (default 1)\n"
    "  --passes P        passes over the station, ~95-100 min apart (default 3)\n"
    "  --start TIME      reception time of the first frame, \"yyyy/mm/dd hh:mm:ss\" UTC\n"
    "                    (default \"2014/05/10 12:00:00\")\n"
    "  --unit A|B|mixed  transmitting unit; mixed alternates per pass (default mixed)\n"
    "  --others PERCENT  chance in percent that another station's packet follows a\n"
    "                    mission frame (default 3)\n"
    "  --help            this text\n"
    "\n"
    "Every packet is preceded by a reception-time frame (command byte 9). Mission frames\n"
    "come from Q7ZXV (SSID 0 or 1) on KISS port 0, now and then on port 1.\n";

namespace {

constexpr std::string_view DefaultStart = "2014/05/10 12:00:00";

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
  const std::string what(name);
  if (name == "--frames" || name == "--seed" || name == "--passes" || name == "--others") {
    const auto n = ParseNumber<std::uint64_t>(value);
    if (!n) return what + ": not a number: " + std::string(value);
    if (name == "--frames") {
      opt.Frames = *n;
    } else if (name == "--seed") {
      opt.Seed = *n;
    } else if (name == "--passes") {
      if (*n < 1 || *n > 100000) return std::string("--passes must be 1 to 100000");
      opt.Passes = static_cast<int>(*n);
    } else {
      if (*n > 100) return std::string("--others must be 0 to 100");
      opt.OthersPercent = static_cast<int>(*n);
    }
  } else if (name == "--start") {
    const auto start = ParseStart(value);
    if (!start) return std::string("--start must look like \"") + std::string(DefaultStart) + "\"";
    opt.StartMs = *start;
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
  } else {
    return "unknown option " + what;
  }
  return std::nullopt;
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<char* const> args) {
  ParsedCommandLine parsed;
  parsed.Opt.StartMs = *ParseStart(DefaultStart);
  bool haveOut = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.What = ParsedCommandLine::Outcome::Help;
      return parsed;
    }
    if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      if (i + 1 >= args.size()) return Usage(std::string(arg) + " needs a value");
      if (auto problem = Apply(parsed.Opt, arg, args[++i])) return Usage(std::move(*problem));
      continue;
    }
    if (haveOut) return Usage("more than one output file");
    parsed.Opt.Out = arg;
    haveOut = true;
  }
  if (!haveOut) return Usage("no output file given");
  return parsed;
}

}  // namespace kelvaron::genlog
