/*
 * Turns the decoder's command line into DecodeOptions, or into a help, version or channel-listing
 * answer, or a usage problem. Arguments without a value after "=" are refused before CLI11 sees
 * them. CLI11 then reads the flags and options, and each value is checked in turn. CheckTogether
 * then sets the run mode and applies the rules between options, and CheckLimitsAndSharing applies
 * the rules that depend on that mode. Every problem is thrown as a UsageError and caught in
 * ParseDecodeOptions, so parsing stops at the first problem.
 */
#include "cli/decode_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>

#include "live/kiss_tcp_session.h"
#include "telemetry/channel_selection.h"

namespace kelvaron {

// The text that --help prints as its whole answer.
const std::string_view DecodeHelpText =
    R"(Usage: kelvaron-decode [options] LOG...
       kelvaron-decode --kiss-tcp HOST:PORT [--record LOG] [options]
       kelvaron-decode --follow [options] LOG...
       kelvaron-decode --list-channels

Decodes KELVARON telemetry from KISS logs ("-" reads standard input). The logs
load in the given order as one Open of the viewer would load them: records
follow one another, the time text and the unit carry over from log to log, and
at most 10000 records are kept (further mission frames are counted as
dropped). SatNOGS database frame exports ("YYYY-MM-DD HH:MM:SS|HEX|...") and
KISS logs with binary reception times (gr-satellites) are read as well,
whatever their name. Without an export a summary is printed.

Exports go beside the last log, named after it, unless a PATH is given; PATH
"-" is standard output (one export at most; every word then goes to standard
error). An export never replaces a log of the run.
  --csv[=PATH]             all records, ";" after every field, the locale's
                           decimal separator, every channel ("<log>.csv")
  --table[=PATH]           a table for analysis tools: RFC 4180, a header
                           "record,utc,unit," and the channel names, ISO 8601
                           UTC times, full precision ("<log>_table.csv")
  --jsonl[=PATH]           JSON Lines, one object per record: "record", "utc"
                           (ISO 8601 or null), "unit" ("A", "B" or ""),
                           "values" (name: number) ("<log>.jsonl")
  --tlm N                  the report of record N ("<log>.tlm"), titled with
                           its unit; N is a record of the run
  --output-dir DIR         the exports named after the log go into DIR
  --channels LIST          the columns of --table and --jsonl and of the live
                           lines: names or patterns (TIGER_*), comma-separated
  --from TIME              only records received at TIME or later, in UTC:
                           2014-05-10T08:00:00.250Z or "2014-05-10 08:00"
  --to TIME                only records received at TIME or earlier; with a
                           range, records without a time are left out; record
                           numbers stay those of the whole run; not for --tlm

Other options:
  --drop-duplicates        a mission frame equal to one read earlier in the run
                           (the same frame from several stations) gives no
                           record; duplicates are counted either way
  --decimal-separator C    the decimal separator of --csv, --tlm and the
                           summary (default: from LC_ALL, LC_NUMERIC, LANG)
  --quiet                  print nothing but warnings and errors
  --list-channels          list the channels: index, name, unit and kind
  -h, --help               show this help
  --version                show the program's name and version

Live (until SIGINT, SIGTERM or SIGHUP; then the exports are written):
  --kiss-tcp HOST:PORT     decode the frames of a modem's KISS TCP port (Dire
                           Wolf: 127.0.0.1:8001; IPv6 in brackets, [::1]:8001)
                           and print a line per new record; a server that is
                           not there is tried after 1 s, then up to every 30 s
  --record LOG             with --kiss-tcp: append every frame received, after
                           its reception time (UTC), to the KISS log LOG; an
                           existing LOG is appended to and its records come
                           first; the exports are named after it
  --follow                 read the LOGs, then the last one as it grows, like
                           tail -f; a log truncated, replaced or rewritten is
                           read again from the start
  A live run keeps the newest 10000 records and exports those. JSON Lines to
  standard output ("--jsonl=-") are written record by record as they come, and
  the record lines then go to standard error. A closed standard output stops
  the lines; the recording goes on.

Limits (limits.ini; read only when one of these three options is given):
  --limits FILE            use FILE instead of the program's limits file and
                           ~/.config/kelvaron/limits.ini (whose sections win)
  --check-limits           print a line per value out of limits, tab-separated:
                           record, utc, channel, value, level (yellow or red)
                           and bound (red_high=3.5), as the records arrive in
                           a live run; then a count on standard error. The
                           lines go to standard error when an export goes to
                           standard output
  --on-alarm PROGRAM       with --kiss-tcp or --follow: start PROGRAM (a path;
                           no shell, no arguments) when a value of a new record
                           turns red, with KELVARON_RECORD, KELVARON_UTC,
                           KELVARON_CHANNEL, KELVARON_VALUE, KELVARON_LEVEL and
                           KELVARON_BOUND in its environment
  With limits in force, --jsonl records end with "limits": {"NAME":
  "red_high", ...}, the channels of the line out of limits. A bad line of a
  limits file stops the run before anything is read (status 2).

Sharing (the server and station in conf.ini: SHARE_URL, SHARE_NORAD_ID,
SHARE_CALLSIGN, SHARE_LATITUDE, SHARE_LONGITUDE):
  --share                  send every mission frame, with its reception time,
                           to the server (SiDS): a live session's or a follow's
                           as they come; the logs' for at most 30 s after they
                           are read, what is left waits in the spool for the
                           next run; without a LOG, send what waits
  --share-dry-run          print the requests the logs' frames give, one per
                           line ("POST URL BODY"); nothing is sent

Exit status:
  0  done
  1  a log could not be read; no record to export or check; an export or the
     record log could not be written (a frame not recorded); in a live run, no
     record N for --tlm N (the other exports are written); frames to share
     that could neither be sent nor kept in the spool
  2  usage error; also no record N for --tlm N in the logs (nothing written), a
     bad limits file, an incomplete sharing setting
  3  --check-limits found a red value (1 and 2 go before 3)

Examples:
  kelvaron-decode --csv --tlm 1 pass1.kss pass2.kss
  kelvaron-decode --jsonl=- pass1.kss | jq .values.SYSTEM_OS_TIME
  kelvaron-decode --kiss-tcp 127.0.0.1:8001 --record pass.kss --csv
  kelvaron-decode --check-limits pass1.kss | grep red
)";

namespace {

// Thrown only while parsing. ParseDecodeOptions catches it and turns it into Outcome::Usage
// carrying this message.
struct UsageError {
  std::string Message;
};

// Options whose value may be empty after "=" only by mistake (an unset shell variable), and
// what is said then. CLI11 would take the next argument as the value instead.
struct EmptyValue {
  std::string_view Option;
  std::string_view Problem;
};
// Each option here takes a value. "--kiss-tcp=" gets its message from KissTcpProblem("").
constexpr std::array EmptyValues = {
    EmptyValue{"--csv", "--csv= needs a path after \"=\""},
    EmptyValue{"--table", "--table= needs a path after \"=\""},
    EmptyValue{"--jsonl", "--jsonl= needs a path after \"=\""},
    EmptyValue{"--record", "--record needs a file name"},
    EmptyValue{"--kiss-tcp", ""},  // said with the other forms it must not take
    EmptyValue{"--tlm", "--tlm needs a value"},
    EmptyValue{"--output-dir", "--output-dir needs a folder"},
    EmptyValue{"--channels", "--channels: no channel given"},
    EmptyValue{"--from", "--from needs a time"},
    EmptyValue{"--to", "--to needs a time"},
    EmptyValue{"--decimal-separator", "--decimal-separator needs a single character"},
    EmptyValue{"--limits", "--limits needs a file"},
    EmptyValue{"--on-alarm", "--on-alarm needs a program"},
};

std::string KissTcpProblem(const std::string& text) {
  return "--kiss-tcp needs HOST:PORT (a host, and a port from 1 to 65535; an IPv6 address in "
         "brackets, [::1]:8001), not '" +
         text + "'";
}

// Only an argument that is exactly the option plus "=" matches: "--csv=" (6 characters) is
// refused, while "--csv=a.csv" and "--csvx=" are not. Scanning stops at "--", so arguments after
// it are never taken for options.
void RefuseEmptyValues(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (arg == "--") return;
    for (const EmptyValue& e : EmptyValues) {
      if (arg.size() == e.Option.size() + 1 && arg.starts_with(e.Option) && arg.back() == '=') {
        throw UsageError{e.Problem.empty() ? KissTcpProblem("") : std::string(e.Problem)};
      }
    }
  }
}

// The whole text must be a number. "12" gives 12. "12x", "", " 12", "+12" and values past the
// range of long long give nullopt. "-1" is returned as -1 for the caller to reject.
std::optional<long long> ParseWholeNumber(std::string_view text) {
  long long value = 0;
  const auto* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, value);
  if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
  return value;
}

// The problem text of the time parser is prefixed with the option's name, as in "--from: ...".
ReceptionTime ParseTimeOption(std::string_view option, const std::string& text) {
  const UtcTimeArgument time = ParseUtcTimeArgument(text);
  if (!time.Time) throw UsageError{std::string(option) + ": " + time.Problem};
  return *time.Time;
}

// The value of "--csv", "--csv=PATH" as CLI11 gives it: the bare flag gives this mark.
constexpr std::string_view BareFlag = "\x1f";

// An option never given leaves the ask untouched. A bare "--csv" yields the BareFlag mark, stored
// as an empty Path, which means the default name beside the log. "--csv=-" keeps "-" for standard
// output.
void TakeExport(ExportAsk& ask, const CLI::Option* option, const std::string& value) {
  if (option->count() == 0) return;
  ask.Asked = true;
  ask.Path = value == BareFlag ? std::string() : value;
}

// The usage rules between options, once each option has been read.
void CheckTogether(DecodeOptions& o, bool kissTcp, bool follow, bool channels) {
  // Each ask is paired with its option name so the clash messages below can name both options.
  const std::array<std::pair<std::string_view, const ExportAsk*>, 3> exports = {
      {{"--csv", &o.Csv}, {"--table", &o.Table}, {"--jsonl", &o.JsonLines}}};
  if (kissTcp) {
    if (follow) throw UsageError{"--kiss-tcp and --follow do not go together"};
    if (!o.Logs.empty()) throw UsageError{"--kiss-tcp takes no LOG (use --record LOG)"};
    if (!SplitHostPort(o.KissTcp, o.Host, o.Port)) throw UsageError{KissTcpProblem(o.KissTcp)};
    o.Mode = RunMode::KissTcp;
    // --tlm has no path of its own, so it always needs a name from --record or --output-dir. So
    // does any export asked for without a path.
    const bool unnamed =
        o.TlmRecord || std::any_of(exports.begin(), exports.end(), [](const auto& e) {
          return e.second->Asked && e.second->Path.empty();
        });
    if (unnamed && o.RecordLog.empty() && o.OutputDir.empty()) {
      throw UsageError{
          "--csv, --table, --jsonl and --tlm with --kiss-tcp need --record LOG to name their "
          "files, or --output-dir DIR, or a path (--csv=PATH)"};
    }
  } else {
    if (!o.RecordLog.empty()) throw UsageError{"--record goes with --kiss-tcp"};
    // With no log and no --kiss-tcp, the run can only work on the sharing spool. Any export,
    // limit, channel, time or directory option makes it a usage error. The return skips the checks
    // below, which none of those options would reach anyway.
    if (o.Logs.empty()) {
      // --share alone sends what waits; --share-dry-run alone says there is nothing to show.
      const bool spoolOnly = (o.Share || o.ShareDryRun) && !follow && !o.AnyExport() &&
                             !o.LimitsInForce() && !channels && !o.Range.Limits() &&
                             o.OutputDir.empty();
      if (!spoolOnly) throw UsageError{"no log given"};
      o.Mode = RunMode::SpoolOnly;
      return;
    }
    o.Mode = follow ? RunMode::Follow : RunMode::Files;
    // The count catches every spelling of standard input accepted by IsStandardInputName, so "-"
    // and "/dev/stdin" together count as two reads.
    const auto fromStdin = std::count_if(o.Logs.begin(), o.Logs.end(), [](const std::string& log) {
      return IsStandardInputName(log);
    });
    if (follow && fromStdin > 0) {
      throw UsageError{"--follow reads log files, not standard input"};
    }
    if (fromStdin > 1) throw UsageError{"standard input can be read only once"};
  }

  // Each pair of named exports is compared once (i against later k). Paths of "-" are only
  // counted, since the limit of one applies to them instead. "--csv=a --jsonl=a" gives "--csv and
  // --jsonl name the same file a".
  int toStandardOutput = 0;
  for (std::size_t i = 0; i < exports.size(); ++i) {
    const ExportAsk& a = *exports[i].second;
    if (!a.Asked || a.Path.empty()) continue;
    if (a.Path == "-") {
      ++toStandardOutput;
      continue;
    }
    for (std::size_t k = i + 1; k < exports.size(); ++k) {
      if (exports[k].second->Asked && exports[k].second->Path == a.Path) {
        throw UsageError{std::string(exports[i].first) + " and " + std::string(exports[k].first) +
                         " name the same file " + a.Path};
      }
    }
  }
  if (toStandardOutput > 1) throw UsageError{"only one export can go to standard output"};

  // Only runs over files are checked here. In live modes --channels still picks the columns of the
  // record lines.
  if (channels && o.Mode == RunMode::Files && !o.Table.Asked && !o.JsonLines.Asked) {
    throw UsageError{
        "--channels chooses the columns of --table and --jsonl (and of the live lines); "
        "--csv keeps every channel"};
  }
  // Equal bounds are allowed and select records at that one time.
  if (o.Range.From && o.Range.To && *o.Range.From > *o.Range.To) {
    throw UsageError{"--from " + FormatIsoUtc(*o.Range.From) + " is after --to " +
                     FormatIsoUtc(*o.Range.To)};
  }
}

// The rules of the limits and sharing options, once the mode is known.
void CheckLimitsAndSharing(const DecodeOptions& o, bool channels) {
  // Mode is already set by CheckTogether, which is why this check runs after it.
  if (!o.OnAlarm.empty() && o.Mode != RunMode::KissTcp && o.Mode != RunMode::Follow) {
    throw UsageError{
        "--on-alarm goes with --kiss-tcp or --follow: it starts PROGRAM for records as they "
        "arrive"};
  }
  // The checks below concern --share-dry-run only.
  if (!o.ShareDryRun) return;
  if (o.Share) throw UsageError{"--share and --share-dry-run do not go together"};
  if (o.Mode == RunMode::KissTcp || o.Mode == RunMode::Follow) {
    throw UsageError{"--share-dry-run shows the requests of logs, not of --kiss-tcp or --follow"};
  }
  if (o.AnyExport() || o.LimitsInForce() || channels || o.Range.Limits() || !o.OutputDir.empty()) {
    throw UsageError{
        "--share-dry-run goes alone with its logs: the requests are its output (no export, "
        "--check-limits, --limits, --channels, --from or --to)"};
  }
}

// what is set only for help, version and the channel list, in that order of priority. Otherwise it
// keeps the caller's value, and the options returned are complete and checked.
DecodeOptions Parse(std::span<const std::string> args, char defaultSeparator,
                    ParsedOptions::Outcome& what) {
  DecodeOptions o;
  o.DecimalSeparator = defaultSeparator;

  CLI::App app("", "kelvaron-decode");
  // Called without a name, this removes CLI11's own help flag, so -h and --help are an ordinary
  // flag below and are answered by this code.
  app.set_help_flag();
  // Unknown arguments are collected into remaining() instead of failing the parse. The loop after
  // the parse decides which of them are errors.
  app.allow_extras();
  // A repeated option keeps its last value, as the shell's habit of appending options expects.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  bool help = false;
  bool version = false;
  bool listChannels = false;
  bool follow = false;
  const auto flag = [&app](const std::string& name, bool& value) {
    // With override disabled, "--quiet=1" is an ArgumentMismatch, which the catch below reports as
    // "takes no value".
    app.add_flag(name, value)->disable_flag_override();
  };
  flag("-h,--help", help);
  flag("--version", version);
  flag("--list-channels", listChannels);
  flag("--quiet", o.Quiet);
  flag("--drop-duplicates", o.DropDuplicates);
  flag("--follow", follow);
  flag("--check-limits", o.CheckLimits);
  flag("--share", o.Share);
  flag("--share-dry-run", o.ShareDryRun);
  // CLI11 gives the value in braces to a flag used without "=", so the bare form can be told apart
  // from "--csv=PATH".
  const std::string bare = "{" + std::string(BareFlag) + "}";
  std::string csv;
  std::string table;
  std::string jsonl;
  const CLI::Option* csvOption = app.add_flag("--csv" + bare, csv);
  const CLI::Option* tableOption = app.add_flag("--table" + bare, table);
  const CLI::Option* jsonlOption = app.add_flag("--jsonl" + bare, jsonl);
  std::string tlm;
  std::string separator;
  std::string channels;
  std::string from;
  std::string to;
  const CLI::Option* kissTcp = app.add_option("--kiss-tcp", o.KissTcp);
  const CLI::Option* record = app.add_option("--record", o.RecordLog);
  const CLI::Option* tlmOption = app.add_option("--tlm", tlm);
  const CLI::Option* separatorOption = app.add_option("--decimal-separator", separator);
  const CLI::Option* outputDir = app.add_option("--output-dir", o.OutputDir);
  const CLI::Option* channelsOption = app.add_option("--channels", channels);
  const CLI::Option* fromOption = app.add_option("--from", from);
  const CLI::Option* toOption = app.add_option("--to", to);
  const CLI::Option* limits = app.add_option("--limits", o.LimitsFile);
  const CLI::Option* onAlarm = app.add_option("--on-alarm", o.OnAlarm);
  // Positional arguments are collected here in command-line order, including "-" for standard
  // input.
  app.add_option("LOG", o.Logs);

  // This runs before CLI11, which would otherwise take the next argument as the missing value.
  RefuseEmptyValues(args);
  std::vector<std::string> reversed(args.begin(), args.end());
  std::reverse(reversed.begin(), reversed.end());  // CLI11 takes the arguments from the back
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // "--tlm: 1 required TEXT missing": an option without its value; "help was given a
    // disallowed flag override": "--help=1".
    const std::string text = e.what();
    // The message starts with the option name without dashes. "help was given a disallowed flag
    // override" becomes "--help takes no value".
    if (text.find("flag override") != std::string::npos) {
      throw UsageError{"--" + text.substr(0, text.find(' ')) + " takes no value"};
    }
    // "--tlm: 1 required TEXT missing" becomes "--tlm needs a value".
    throw UsageError{text.substr(0, text.find(':')) + " needs a value"};
  } catch (const CLI::ParseError& e) {
    throw UsageError{e.what()};
  }
  for (const std::string& extra : app.remaining()) {
    // A lone "-" (standard input) and "--" pass. Anything else that starts with a dash is an
    // unknown option.
    if (extra.size() > 1 && extra[0] == '-' && extra != "--") {
      throw UsageError{"unknown option '" + extra + "'"};
    }
  }
  // Help, version and the listing answer before any other value is checked, so "--help --tlm x"
  // still prints the help.
  if (help) {
    what = ParsedOptions::Outcome::Help;
    return o;
  }
  if (version) {
    what = ParsedOptions::Outcome::Version;
    return o;
  }
  if (listChannels) {
    what = ParsedOptions::Outcome::ListChannels;
    return o;
  }

  TakeExport(o.Csv, csvOption, csv);
  TakeExport(o.Table, tableOption, table);
  TakeExport(o.JsonLines, jsonlOption, jsonl);
  if (tlmOption->count() > 0) {
    const auto n = ParseWholeNumber(tlm);
    // "0", "-3" and "abc" are refused with the text as given.
    if (!n || *n < 1) {
      throw UsageError{"--tlm needs a record number of 1 or more, not '" + tlm + "'"};
    }
    o.TlmRecord = *n;
  }
  if (separatorOption->count() > 0) {
    if (separator.size() != 1) throw UsageError{"--decimal-separator needs a single character"};
    const char c = separator[0];
    // The CSV export separates fields with ';' and ends lines with line ends, so a decimal
    // separator equal to either would make its files ambiguous.
    if (c == ';' || c == '\r' || c == '\n') {
      throw UsageError{"--decimal-separator cannot be ';' or a line end: the CSV uses them"};
    }
    o.DecimalSeparator = c;
  }
  // These catch a value given empty as a separate argument ("--record ''"), which
  // RefuseEmptyValues does not see.
  if (record->count() > 0 && o.RecordLog.empty()) throw UsageError{"--record needs a file name"};
  if (outputDir->count() > 0 && o.OutputDir.empty()) {
    throw UsageError{"--output-dir needs a folder"};
  }
  if (limits->count() > 0 && o.LimitsFile.empty()) throw UsageError{"--limits needs a file"};
  if (onAlarm->count() > 0 && o.OnAlarm.empty()) throw UsageError{"--on-alarm needs a program"};
  if (channelsOption->count() > 0) {
    ChannelListResult list = ParseChannelList(channels);
    if (!list.Ok()) throw UsageError{"--channels: " + list.Problem};
    o.Channels = std::move(list.Channels);
  }
  if (fromOption->count() > 0) o.Range.From = ParseTimeOption("--from", from);
  if (toOption->count() > 0) o.Range.To = ParseTimeOption("--to", to);
  // The option counts are passed because a given but empty --channels and an absent one are told
  // apart only by the count.
  CheckTogether(o, kissTcp->count() > 0, follow, channelsOption->count() > 0);
  CheckLimitsAndSharing(o, channelsOption->count() > 0);
  return o;
}

}  // namespace

bool IsStandardInputName(std::string_view log) {
  // The names are compared exactly. "./-" or "/dev/fd/00" are read as ordinary files.
  return log == "-" || log == "/dev/stdin" || log == "/dev/fd/0" || log == "/proc/self/fd/0";
}

ParsedOptions ParseDecodeOptions(std::span<const std::string> args, char defaultSeparator) {
  // On a usage error, Options stays as default-constructed and only What and Problem carry the
  // result.
  ParsedOptions parsed;
  try {
    parsed.Options = Parse(args, defaultSeparator, parsed.What);
  } catch (const UsageError& e) {
    parsed.What = ParsedOptions::Outcome::Usage;
    parsed.Problem = e.Message;
  }
  return parsed;
}

}  // namespace kelvaron
