#include "cli/decode_cli.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cstring>
#include <iomanip>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/live_cli.h"
#include "config/product.h"
#include "export/csv_export.h"
#include "export/table_csv.h"
#include "export/tlm_report.h"
#include "loader/log_files.h"
#include "telemetry/value_format.h"

namespace kelvaron {

namespace {

constexpr std::string_view Program = "kelvaron-decode";

constexpr std::string_view HelpText =
    R"(Usage: kelvaron-decode [--csv] [--table] [--tlm N] [--drop-duplicates] [options] LOG...
       kelvaron-decode --kiss-tcp HOST:PORT [--record LOG] [--drop-duplicates] [--csv]
                       [--table] [--tlm N]
       kelvaron-decode --follow [--drop-duplicates] [--csv] [--table] [--tlm N] LOG...

Decodes KELVARON telemetry from KISS logs. The logs are loaded in the given order as one
Open of the viewer would load them: records follow one another across the logs, the time
text and the unit carry over from one log to the next, and at most 10000 records are kept
(further mission frames are counted as dropped); a mission frame too short to hold every
channel gives no record and is counted. A SatNOGS database frame export (lines
"YYYY-MM-DD HH:MM:SS|HEX|...") is read as well, whatever its name; so are KISS files whose
reception-time frames hold binary times (gr-satellites).

Without an export option a short summary is printed: logs read, records decoded, frames
dropped, unit, time range and a few channels of the last record.

Options:
  --csv                    write all records as CSV beside the last log (LOG cut at the
                           first "." of its file name, plus ".csv")
  --table                  write all records as a table for analysis tools beside the last
                           log ("<log name>_table.csv"): comma-separated, a header
                           "record,utc,unit," and the channel names, the reception time in
                           ISO 8601 UTC and every value at full precision with "." decimals
  --tlm N                  write the report of record N beside the last log (".tlm"), titled
                           with record N's unit; N lies within 1 and the number of records
  --drop-duplicates        a mission frame whose bytes equal those of a frame read earlier in
                           the same run (the same frame heard by several stations) gives no
                           record; duplicates are counted either way, among the frames
                           up to the full store (later frames are counted as dropped)
  --decimal-separator C    the decimal separator of the values (default: from the locale,
                           LC_ALL / LC_NUMERIC / LANG)
  --quiet                  print nothing but warnings and errors
  -h, --help               show this help
  --version                show the program's name and version

Live:
  --kiss-tcp HOST:PORT     connect to the KISS TCP port of a modem or TNC program (Dire Wolf:
                           127.0.0.1:8001; an IPv6 address in brackets, [::1]:8001) and print
                           one line per new record as it arrives. A server that is not there
                           or goes away is said on stderr and tried again after 1 s, then at
                           growing intervals up to 30 s. No LOG is given.
  --record LOG             with --kiss-tcp: append every frame received, each after a frame
                           with its reception time (system clock, UTC), to the KISS log LOG;
                           an existing LOG is appended to, never truncated. Opening LOG later
                           gives the same records. --csv, --table and --tlm name their files
                           after it.
  --follow                 read the LOGs, then keep reading the last one as it grows, like
                           tail -f, printing one line per new record; a log that is truncated
                           or replaced is read again from the start. The exports are named
                           after the last LOG.
  Both run until SIGINT (Ctrl-C) or SIGTERM; then the exports asked for are written and the
  exit status is 0.

Exit status: 0 on success (unreadable logs are warnings), 1 when an export or the record log
could not be written or --tlm found no record to report, 2 for a usage error.

Examples:
  kelvaron-decode --csv --tlm 1 samples/pass1.kss samples/pass2.kss
  kelvaron-decode --kiss-tcp 127.0.0.1:8001 --record pass.kss --csv
  kelvaron-decode --follow --csv /var/log/direwolf/pass.kss
)";

struct Options {
  bool Csv = false;
  bool Table = false;
  std::optional<long long> TlmRecord;
  char DecimalSeparator = '.';
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
  bool DropDuplicates = false;
  std::optional<std::string> KissTcp;
  std::optional<std::string> RecordLog;
  bool Follow = false;
  std::vector<std::string> Logs;
};

struct UsageError {
  std::string Message;
};

std::optional<long long> ParseWholeNumber(std::string_view text) {
  long long value = 0;
  const auto* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, value);
  if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
  return value;
}

// Takes "--name value" or "--name=value"; i is moved past what was used.
std::optional<std::string> OptionValue(std::span<const std::string> args, std::size_t& i,
                                       std::string_view name) {
  const std::string& arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size()) throw UsageError{std::string(name) + " needs a value"};
    return args[++i];
  }
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

Options ParseOptions(std::span<const std::string> args, char defaultSeparator) {
  Options options;
  options.DecimalSeparator = defaultSeparator;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      options.Logs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--csv") {
      options.Csv = true;
    } else if (arg == "--table") {
      options.Table = true;
    } else if (arg == "--quiet") {
      options.Quiet = true;
    } else if (arg == "-h" || arg == "--help") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--drop-duplicates") {
      options.DropDuplicates = true;
    } else if (arg == "--follow") {
      options.Follow = true;
    } else if (auto address = OptionValue(args, i, "--kiss-tcp")) {
      options.KissTcp = *address;
    } else if (auto record = OptionValue(args, i, "--record")) {
      if (record->empty()) throw UsageError{"--record needs a file name"};
      options.RecordLog = *record;
    } else if (auto tlm = OptionValue(args, i, "--tlm")) {
      const auto n = ParseWholeNumber(*tlm);
      if (!n || *n < 1)
        throw UsageError{"--tlm needs a record number of 1 or more, not '" + *tlm + "'"};
      options.TlmRecord = *n;
    } else if (auto sep = OptionValue(args, i, "--decimal-separator")) {
      if (sep->size() != 1) throw UsageError{"--decimal-separator needs a single character"};
      const char c = (*sep)[0];
      if (c == ';' || c == '\r' || c == '\n') {
        throw UsageError{"--decimal-separator cannot be ';' or a line end: the CSV uses them"};
      }
      options.DecimalSeparator = c;
    } else {
      throw UsageError{"unknown option '" + arg + "'"};
    }
  }
  if (options.Help || options.Version) return options;
  if (options.KissTcp) {
    if (options.Follow) throw UsageError{"--kiss-tcp and --follow do not go together"};
    if (!options.Logs.empty()) throw UsageError{"--kiss-tcp takes no LOG (use --record LOG)"};
    if ((options.Csv || options.Table || options.TlmRecord) && !options.RecordLog) {
      throw UsageError{
          "--csv, --table and --tlm with --kiss-tcp need --record LOG to name their files"};
    }
    return options;
  }
  if (options.RecordLog) throw UsageError{"--record goes with --kiss-tcp"};
  if (options.Logs.empty()) throw UsageError{"no log given"};
  return options;
}

// The channels the summary shows of the last record.
constexpr std::array SummaryChannels = {
    Channel::SYSTEM_OS_TIME,         Channel::SYSTEM_OS_PRCT,
    Channel::SYSTEM_ZEFA_TEMP,       Channel::SYSTEM_SA1_TEMP,
    Channel::SYSTEM_BOOT_COUNT,      Channel::SYSTEM_COMMAND_COUNT,
    Channel::TIGER_BVMON_BATT,       Channel::TIGER_BIMON_BATT_DISCHARGE,
    Channel::TIGER_BIMON_BATT_CHARGE};

std::string FirstTimeText(const LoadRun& loader, bool fromEnd) {
  const int count = loader.RecordCount();
  for (int k = 0; k < count; ++k) {
    const int n = fromEnd ? count - k : k + 1;
    const std::string& text = loader.Records()[n].UtcText;
    if (!text.empty()) return text;
  }
  return {};
}

void PrintSummary(const LoadRun& loader, const std::vector<LoadResult>& results, char sep,
                  std::ostream& out) {
  int read = 0;
  for (const LoadResult& r : results) read += r.Opened ? 1 : 0;
  const int count = loader.RecordCount();
  auto row = [&out](std::string_view label, const std::string& value) {
    out << std::left << std::setw(18) << label << value << '\n';
  };
  row("logs read:", std::to_string(read) + " of " + std::to_string(results.size()));
  row("records decoded:", std::to_string(count));
  row("frames dropped:", std::to_string(loader.DroppedFrames()));
  if (loader.ShortFrames() > 0) row("frames too short:", std::to_string(loader.ShortFrames()));
  if (loader.Duplicates() > 0) {
    row("duplicates:",
        std::to_string(loader.Duplicates()) + (loader.DropDuplicates() ? " (dropped)" : " (kept)"));
  }
  row("unit:", loader.UnitText().empty() ? "-" : loader.UnitText());
  const std::string first = FirstTimeText(loader, false);
  const std::string last = FirstTimeText(loader, true);
  row("time range:", first.empty() ? "-" : first + " .. " + last);
  if (count == 0) return;

  out << "last record (#" << count << "):\n";
  const auto& values = loader.Records()[count].Values;
  for (const Channel key : SummaryChannels) {
    const int ch = ChannelIndex(key);
    const ChannelInfo& info = InfoOf(key);
    out << "  " << std::left << std::setw(30) << info.Name << std::right << std::setw(12)
        << FormatChannelValue(ch, values[static_cast<std::size_t>(ch)], sep);
    if (!info.Unit.empty()) out << ' ' << info.Unit;
    out << '\n';
  }
}

}  // namespace

int WriteRequestedExports(const LoadRun& loader, const ExportRequest& request, std::ostream& out,
                          std::ostream& err) {
  int status = ExitOk;
  auto report = [&](const ExportResult& result) {
    if (result.Written()) {
      if (!request.Quiet) out << DescribeExport(result) << '\n';
    } else {
      err << Program << ": " << DescribeExport(result) << '\n';
      status = ExitExportFailed;
    }
  };
  const int count = loader.RecordCount();
  if (request.Csv) {
    report(ExportCsvFile(loader.CurrentFile(), loader.Records(), count, request.DecimalSeparator));
  }
  if (request.Table) report(ExportTableCsv(loader.CurrentFile(), loader.Records(), count));
  if (request.TlmRecord && count == 0) {
    // A report of an empty slot would be a page of zeros under the new log's name.
    report(ExportResult{ExportOutcome::NoRecord, {}, {}});
  } else if (request.TlmRecord) {
    const int n = static_cast<int>(*request.TlmRecord);
    const TelemetryRecord& record = loader.Records()[n];
    ValueTexts texts;
    for (int ch = 0; ch < ChannelCount; ++ch) {
      texts[static_cast<std::size_t>(ch)] = FormatChannelValue(
          ch, record.Values[static_cast<std::size_t>(ch)], request.DecimalSeparator);
    }
    report(ExportTlmReport(loader.CurrentFile(), record.UnitText, texts));
  }
  return status;
}

std::string DescribeExport(const ExportResult& result) {
  switch (result.Outcome) {
    case ExportOutcome::Written:
      return result.Path + " has been written";
    case ExportOutcome::NoInputFile:
      return "no input file";
    case ExportOutcome::NoRecord:
      return "no record to report";
    case ExportOutcome::WriteFailed:
      break;
  }
  return "cannot write " + result.Path + ": " + result.Error;
}

char DecimalSeparatorFromLocale() {
  std::setlocale(LC_NUMERIC, "");
  const std::lconv* conv = std::localeconv();
  char sep = '.';
  if (conv != nullptr && conv->decimal_point != nullptr && std::strlen(conv->decimal_point) == 1) {
    sep = conv->decimal_point[0];
  }
  // The rest of the program formats numbers itself; keep the C library neutral.
  std::setlocale(LC_NUMERIC, "C");
  return sep;
}

int RunDecodeCli(std::span<const std::string> args, char decimalSeparator, std::ostream& out,
                 std::ostream& err) {
  Options options;
  try {
    options = ParseOptions(args, decimalSeparator);
  } catch (const UsageError& e) {
    err << Program << ": " << e.Message << "\nTry '" << Program << " --help'.\n";
    return ExitUsage;
  }
  if (options.Help) {
    out << HelpText;
    return ExitOk;
  }
  if (options.Version) {
    out << Program << ' ' << ProgramVersion << '\n';
    return ExitOk;
  }

  if (options.KissTcp || options.Follow) {
    LiveCliOptions live;
    live.KissTcp = options.KissTcp.value_or("");
    live.RecordLog = options.RecordLog.value_or("");
    if (options.Follow) live.FollowLogs = options.Logs;
    live.DropDuplicates = options.DropDuplicates;
    live.Exports = {options.Csv, options.Table, options.TlmRecord, options.DecimalSeparator,
                    options.Quiet};
    return RunLiveCli(live, out, err);
  }

  LoadRun loader;
  loader.SetDropDuplicates(options.DropDuplicates);
  loader.BeginOpen();
  const std::vector<LoadResult> results = LoadListedFiles(loader, options.Logs);
  for (const LoadResult& r : results) {
    if (!r.Opened) {
      err << Program << ": warning: cannot read " << r.Path << ": " << r.Error << '\n';
      continue;
    }
    if (!r.Error.empty()) err << Program << ": warning: " << r.Path << ": " << r.Error << '\n';
    if (r.NoFramesFound()) err << Program << ": warning: no frames found in " << r.Path << '\n';
    if (r.BadLines > 0) {
      err << Program << ": warning: " << r.Path << ": " << r.BadLines
          << (r.BadLines == 1 ? " line is" : " lines are") << " not a frame of a SatNOGS export\n";
    }
  }
  if (loader.DroppedFrames() > 0) {
    err << Program << ": warning: the store holds " << RecordStore::Size << " records; "
        << loader.DroppedFrames() << " further frames were left out\n";
  }
  if (loader.ShortFrames() > 0) {
    err << Program << ": warning: " << loader.ShortFrames()
        << " mission frames were too short to hold every telemetry field and were left out\n";
  }

  const int count = loader.RecordCount();
  if (options.TlmRecord && *options.TlmRecord > std::max(count, 1)) {
    err << Program << ": --tlm " << *options.TlmRecord << ": there "
        << (count == 1 ? "is 1 record" : "are " + std::to_string(count) + " records") << '\n';
    return ExitUsage;
  }

  const int status = WriteRequestedExports(
      loader,
      {options.Csv, options.Table, options.TlmRecord, options.DecimalSeparator, options.Quiet}, out,
      err);
  if (!options.Csv && !options.Table && !options.TlmRecord && !options.Quiet) {
    PrintSummary(loader, results, options.DecimalSeparator, out);
  }
  return status;
}

}  // namespace kelvaron
