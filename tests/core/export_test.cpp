/*
 * Checks the exporters that turn loaded telemetry records into text: the comma-separated table,
 * the semicolon CSV, the fixed-width TLM report, and the files written beside a log. Most tests
 * load the same three-record fixture through LoadRun. They then compare the output with expected
 * strings or with golden files under KELVARON_TEST_DATA, or read it back field by field against
 * the stored doubles. The file tests work in a TempDir and check three things: the export name
 * derived from the log path, the message DescribeExport gives, and that a failed write leaves
 * existing files and no temporary files behind. Reception-time parsing and snapshot image names
 * are checked here as well.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/decode_cli.h"
#include "export/csv_export.h"
#include "export/snapshot.h"
#include "export/table_csv.h"
#include "export/tlm_report.h"
#include "loader/log_files.h"
#include "telemetry/reception_time.h"
#include "telemetry/record_selection.h"
#include "telemetry/value_format.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using test::KissLog;
using test::Telemetry;
using test::TempDir;

// Three records with values that exercise signs, rounding and the large fields.
void LoadFixture(LoadRun& loader) {
  // Record 3 has no Time frame of its own. The table test expects it to show record 2's time, so
  // the last time seen stays in force for the mission frames that follow it.
  KissLog log;
  Telemetry a;
  // Slot 19 is the unit mark. The table test expects 0 to give UNIT A and 255 to give UNIT B.
  a.Slot(19) = 0;
  a.Set(36, {0x00, 0x1C, 0x20, 0x00})  // OS time 1.00 h
      .Set(40, {0x00, 0x03})           // reset flags
      .Set(46, {0x2A})                 // 42 %
      .Set(50, {0xFF, 0xFE})           // -0.01 V
      .Set(56, {0x01, 0xF4})           // 0.10 C
      .Set(90, {0xFF, 0xFF, 0xFF, 0xFF})
      .Set(120, {0x80, 0x00, 0x00, 0x00})
      .Set(242, {0x7C, 0x00});
  // b starts as a copy of a, so records 1 and 2 differ only in the mark and in the three fields
  // set on the next lines.
  Telemetry b = a;
  b.Slot(19) = 255;
  b.Set(76, {0xFF, 0xFF}).Set(134, {0x03, 0x20}).Set(107, {0xE0, 0x00});
  log.Time("2014/05/10 12:34:56.789 UTC;-120;7;1")
      .Mission(a)
      .Time("2014/05/10 12:35:06.001 UTC;1;2;3")
      .Mission(b);
  // A default Telemetry adds a third record with mark 0. The selection test expects its OS time to
  // export as 0.
  log.Mission(Telemetry{});
  loader.BeginOpen();
  LoadLogBytes(loader, log.Data());
  // An ASSERT inside a void helper returns only from the helper, so a wrong count also shows up as
  // later failures in the calling test.
  ASSERT_EQ(loader.RecordCount(), 3);
}

// Compares exported text with a stored reference file byte for byte.
void ExpectGolden(const std::string& actual, const std::string& name) {
  const fs::path path = fs::path(KELVARON_TEST_DATA) / name;
  // With KELVARON_UPDATE_GOLDEN set in the environment, the reference is first overwritten with
  // the actual text, so the comparison below passes and the new text becomes the reference.
  if (std::getenv("KELVARON_UPDATE_GOLDEN") != nullptr) {
    // Binary mode keeps the CR LF line ends exactly as exported.
    std::ofstream(path, std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, test::ReadFile(path)) << "differs from " << path;
}

// Splits on commas only; there is no quoting, which the table output does not need.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  // getline gives no field after a trailing comma, so one empty field is added: "a,b," gives a, b
  // and "". An empty line gives no fields.
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

TEST(TableExport, RowsReadBackToTheSameValues) {
  LoadRun loader;
  LoadFixture(loader);
  const std::string text = FormatTableCsv(loader.Records(), loader.RecordCount());
  std::vector<std::string> lines;
  // Cuts the text at each CR LF. Any text after the last CR LF fails the assert, so the export
  // must end with CR LF.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // One header line plus one line per record.
  ASSERT_EQ(lines.size(), 4u);
  const auto header = SplitFields(lines[0]);
  // Three fixed columns, then one column per channel.
  ASSERT_EQ(header.size(), 3u + ChannelCount);
  EXPECT_EQ((std::vector<std::string>(header.begin(), header.begin() + 3)),
            (std::vector<std::string>{"record", "utc", "unit"}));
  // Spot-checks that the channel columns follow ChannelTable order.
  EXPECT_EQ(header[3 + 158], ChannelTable[158].Name);

  const char* times[] = {"2014-05-10T12:34:56.789Z", "2014-05-10T12:35:06.001Z",
                         "2014-05-10T12:35:06.001Z"};
  // The units follow the slot 19 mark of each record.
  const char* units[] = {"UNIT A", "UNIT B", "UNIT A"};  // record 3 has mark 0
  for (int n = 1; n <= 3; ++n) {
    const auto fields = SplitFields(lines[static_cast<std::size_t>(n)]);
    ASSERT_EQ(fields.size(), 3u + ChannelCount);
    EXPECT_EQ(fields[0], std::to_string(n));
    EXPECT_EQ(fields[1], times[n - 1]);
    EXPECT_EQ(fields[2], units[n - 1]);
    for (int ch = 0; ch < ChannelCount; ++ch) {
      const std::string& field = fields[3 + static_cast<std::size_t>(ch)];
      double value = 0;
      // from_chars must consume the whole field, and EXPECT_EQ compares doubles exactly. So every
      // value must be written in a form that reads back to the very double stored.
      const auto res = std::from_chars(field.data(), field.data() + field.size(), value);
      ASSERT_TRUE(res.ec == std::errc() && res.ptr == field.data() + field.size()) << field;
      // Records are indexed from 1, the same as the record column.
      EXPECT_EQ(value, loader.Records()[n].Values[static_cast<std::size_t>(ch)]) << field;
    }
  }
}

TEST(TableExport, NameAndRecordsWithoutTime) {
  TempDir dir;
  RecordStore records;
  // Unloaded records of a fresh store have default values, so their value columns read 0.
  records[1].UtcText = "";
  records[2].UtcText = "no time here UTC";
  const std::string text = FormatTableCsv(records, 2);
  // Without a parsable time the utc field is empty rather than an error, and an empty unit text
  // gives an empty unit field.
  EXPECT_NE(text.find("\r\n1,,,0,"), std::string::npos);
  EXPECT_NE(text.find("\r\n2,,,0,"), std::string::npos);
  // The table name is the log's file name cut at its first dot, plus _table.csv: pass.2014.kss
  // becomes pass_table.csv in the same folder.
  const ExportResult result = ExportTableCsv(dir / "pass.2014.kss", records, 2);
  EXPECT_EQ(DescribeExport(result), dir / "pass_table.csv has been written");
  EXPECT_EQ(test::ReadFile(dir / "pass_table.csv"), text);
  // An empty log path writes nothing and reports NoInputFile.
  EXPECT_EQ(ExportTableCsv("", records, 2).Outcome, ExportOutcome::NoInputFile);
}

TEST(TableExport, SelectedRecordsAndChannels) {
  LoadRun loader;
  LoadFixture(loader);
  const RecordStore& records = loader.Records();
  // Records keep their numbers; the first three columns stay; channels in the order given.
  const std::string text = FormatTableCsv(records, std::vector<int>{3, 1}, std::vector<int>{0, 19});
  EXPECT_EQ(text,
            "record,utc,unit,SYSTEM_OS_TIME,SYSTEM_OS_PRCT\r\n"
            "3,2014-05-10T12:35:06.001Z,UNIT A,0,0\r\n"
            "1,2014-05-10T12:34:56.789Z,UNIT A,1.000000512,42\r\n");
  // With no records and no channels, only the three fixed header columns remain.
  EXPECT_EQ(FormatTableCsv(records, std::vector<int>{}, std::vector<int>{}), "record,utc,unit\r\n");
  // "All" through either entry point is the same table; numbers outside the store are skipped.
  EXPECT_EQ(FormatTableCsv(records, loader.RecordCount()),
            FormatTableCsv(records, RecordRange(1, loader.RecordCount())));
  // 0 and Size + 1 lie outside the store's numbering and are dropped without error.
  EXPECT_EQ(FormatTableCsv(records, std::vector<int>{0, 2, RecordStore::Size + 1}),
            FormatTableCsv(records, std::vector<int>{2}));
}

TEST(CsvExport, SelectedRecordsKeepEveryColumn) {
  LoadRun loader;
  LoadFixture(loader);
  const RecordStore& records = loader.Records();
  // The last argument is the decimal separator; the golden test also writes ','.
  const std::string all = FormatCsv(records, loader.RecordCount(), '.');
  EXPECT_EQ(FormatCsv(records, RecordRange(1, loader.RecordCount()), '.'), all);
  // header, line2 and line3 are the start offsets of the lines for records 1, 2 and 3 in the full
  // export.
  const std::size_t header = all.find("\r\n") + 2;
  const std::size_t line2 = all.find("\r\n", header) + 2;
  const std::size_t line3 = all.find("\r\n", line2) + 2;
  // Selecting {3, 1} must give the header, then record 3's line, then record 1's line, each
  // exactly as it appears in the full export.
  EXPECT_EQ(FormatCsv(records, std::vector<int>{3, 1}, '.'),
            all.substr(0, header) + all.substr(line3) + all.substr(header, line2 - header));
  // A selection holding only out-of-range numbers leaves just the header.
  EXPECT_EQ(FormatCsv(records, std::vector<int>{0, RecordStore::Size + 1}, '.'),
            all.substr(0, header));
}

// A store that keeps the newest (a live session, a follow) after 10003 records holds records 4
// to 10003: "all records" are those, in the CSV and the table alike.
TEST(CsvExport, AllRecordsOfAStoreThatKeepsTheNewest) {
  RecordStore records;
  // The argument true puts the store in the mode described above, where the oldest records are
  // dropped once it is full.
  records.Restart(true);
  // Values[0] holds the record number. With Size + 3 appends the first three records are pushed
  // out, so First() is 4 and Last() is Size + 3.
  for (int n = 1; n <= RecordStore::Size + 3; ++n) records.Append()->Values[0] = n;
  // Passing Last() as the count must mean all held records, even though numbers 1 to 3 are no
  // longer held.
  const std::string csv = FormatCsv(records, records.Last(), '.');
  EXPECT_EQ(csv, FormatCsv(records, RecordRange(records.First(), records.Last()), '.'));
  // One header line plus exactly Size record lines.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + RecordStore::Size);
  // The first CSV field is Values[0] with two decimals, so 10003.00 marks the newest record and no
  // line may start with 3.00.
  EXPECT_NE(csv.find("\r\n10003.00;"), std::string::npos);
  EXPECT_EQ(csv.find("\r\n3.00;"), std::string::npos);
  const std::string table = FormatTableCsv(records, records.Last());
  EXPECT_EQ(table, FormatTableCsv(records, RecordRange(records.First(), records.Last())));
  EXPECT_NE(table.find("\r\n10003,"), std::string::npos);
}

TEST(ReceptionTime, ParsedFromTheLogsTextForm) {
  using namespace std::chrono;
  // Accepted: surrounding spaces, no fraction, and one to three fraction digits padded to
  // milliseconds (.7 gives .700). Rejected: empty text, a missing date, a missing or lowercase
  // UTC, 30 February, hour 24, four fraction digits, and a dot with no digits.
  const struct {
    const char* Text;
    const char* Iso;  // nullptr: not a time
  } cases[] = {
      {"2014/05/10 12:34:56.789 UTC", "2014-05-10T12:34:56.789Z"},
      {"  2014/05/10 12:34:56 UTC ", "2014-05-10T12:34:56.000Z"},
      {"2014/05/10 12:34:56.7 UTC", "2014-05-10T12:34:56.700Z"},
      {"1999/12/31 23:59:59.999 UTC", "1999-12-31T23:59:59.999Z"},
      {"2040/02/29 00:00:00.000 UTC", "2040-02-29T00:00:00.000Z"},
      {"", nullptr},
      {"12:34:56 UTC", nullptr},
      {"2014/05/10 12:34:56.789", nullptr},
      {"2014/05/10 12:34:56.789 utc", nullptr},
      {"2014/02/30 12:00:00 UTC", nullptr},
      {"2014/05/10 24:00:00 UTC", nullptr},
      {"2014/05/10 12:34:56.7891 UTC", nullptr},
      {"2014/05/10 12:34:56. UTC", nullptr},
  };
  // Each text either parses to a time whose ISO form matches, or yields an empty optional.
  for (const auto& c : cases) {
    const auto time = ParseReceptionTime(c.Text);
    if (c.Iso == nullptr) {
      EXPECT_FALSE(time.has_value()) << c.Text;
    } else {
      ASSERT_TRUE(time.has_value()) << c.Text;
      EXPECT_EQ(FormatIsoUtc(*time), c.Iso);
    }
  }
}

TEST(CsvExport, GoldenFiles) {
  LoadRun loader;
  LoadFixture(loader);
  // Same records, one golden file per decimal separator.
  ExpectGolden(FormatCsv(loader.Records(), loader.RecordCount(), '.'), "fixture_point.csv");
  ExpectGolden(FormatCsv(loader.Records(), loader.RecordCount(), ','), "fixture_comma.csv");
}

TEST(CsvExport, LinesAndFields) {
  LoadRun loader;
  // With nothing loaded, a count of 0 still gives the full header line.
  const std::string empty = FormatCsv(loader.Records(), 0, '.');
  // Every channel name in the header is followed by ';', including the last one, and the line ends
  // in CR LF.
  EXPECT_EQ(empty.substr(0, 16), "SYSTEM_OS_TIME;S");
  EXPECT_EQ(empty.substr(empty.size() - 32), "MFIB_STATUS_DOWNLINK_FINISHED;\r\n");
  EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 1);
  EXPECT_EQ(std::count(empty.begin(), empty.end(), ';'), 159);

  LoadFixture(loader);
  const std::string csv = FormatCsv(loader.Records(), loader.RecordCount(), '.');
  // The header plus three record lines, each with the same 159 separators as the header.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), ';'), 4 * 159);
  EXPECT_NE(csv.find("\r\n1.00;3.00;1.00;1.00;0.00;"), std::string::npos);  // counters get decimals
  // Large and negative values keep the same two-decimal form, with no exponent and no grouping.
  EXPECT_NE(csv.find(";4294967295.00;"), std::string::npos);
  EXPECT_NE(csv.find(";-273.00;"), std::string::npos);
}

TEST(TlmReport, GoldenFileAndLayout) {
  LoadRun loader;
  LoadFixture(loader);
  // One text per channel, taken from record 2 with a decimal comma and from record 1 with a point.
  ValueTexts texts;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    texts[static_cast<std::size_t>(ch)] =
        FormatChannelValue(ch, loader.Records()[2].Values[static_cast<std::size_t>(ch)], ',');
  }
  const std::string report = FormatTlmReport(loader.UnitText(), texts);
  ExpectGolden(report, "fixture_record2_comma.tlm");
  ValueTexts pointTexts;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    pointTexts[static_cast<std::size_t>(ch)] =
        FormatChannelValue(ch, loader.Records()[1].Values[static_cast<std::size_t>(ch)], '.');
  }
  ExpectGolden(FormatTlmReport(loader.UnitText(), pointTexts), "fixture_record1_point.tlm");

  std::vector<std::string> lines;
  // Splits at CR LF. A report that does not end in CR LF fails the assert.
  for (std::size_t start = 0; start < report.size();) {
    const std::size_t end = report.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  // The report has a fixed line count whatever the values are.
  ASSERT_EQ(static_cast<int>(lines.size()), ReportLineCount);
  // rfind at position 0 tests that the line starts with the title prefix.
  EXPECT_EQ(lines[0].rfind("KELVARON UNIT A Telemetry Decoder   ", 0), 0u);
  EXPECT_EQ(lines[1], std::string(61, '='));
  EXPECT_EQ(lines[2], "");
  // A full-width line holds two channel boxes joined by " |  " at columns 62 to 65, with the right
  // box starting at column 66.
  for (int k = 3; k < ReportLineCount; ++k) {
    if (lines[static_cast<std::size_t>(k)].size() == 126) {
      EXPECT_EQ(lines[static_cast<std::size_t>(k)].substr(62, 4), " |  ") << k;
    }
  }
  EXPECT_EQ(lines[3].substr(0, 42), PadRight("SYSTEM_OS_TIME", 42));
  // The comma separator gives 1,00.
  EXPECT_EQ(lines[3].substr(42, 10), PadRight("1,00", 10));
  EXPECT_EQ(lines[3].substr(52, 10), PadRight("h", 10));
  EXPECT_EQ(lines[3].substr(66, 42), PadRight("SYSTEM_PIC_RESET_FLAGS", 42));
  EXPECT_EQ(lines[81].substr(0, 42), PadRight("MFIB_STATUS_DATA_CACHED", 42));
  EXPECT_EQ(lines[81].substr(66, 42), PadRight("MFIB_STATUS_DOWNLINKING_DATA", 42));
  EXPECT_EQ(lines[82].substr(0, 52),
            PadRight("MFIB_STATUS_DOWNLINK_FINISHED", 42) + PadRight("1", 10));
  // Column 108 is the value field of the right box, 66 + 42.
  EXPECT_EQ(lines[33].substr(108, 10), "2147483648");  // channel 61, right of 60
}

TEST(TlmReport, UnitAndEmptyBoxes) {
  const ValueTexts empty{};
  // An empty unit leaves two spaces between KELVARON and Telemetry in the title.
  const std::string report = FormatTlmReport("", empty);
  EXPECT_EQ(report.rfind("KELVARON  Telemetry Decoder", 0), 0u);
  // Empty value texts leave the 10-column value field blank, while the name and the unit are still
  // printed.
  EXPECT_NE(report.find(PadRight("SYSTEM_OS_TIME", 42) + std::string(10, ' ') + PadRight("h", 10)),
            std::string::npos);
  // PadRight pads up to the width but never cuts, and a negative width returns the text unchanged.
  EXPECT_EQ(PadRight("abc", 5), "abc  ");
  EXPECT_EQ(PadRight("abcdef", 5), "abcdef");
  EXPECT_EQ(PadRight("abc", -1), "abc");
}

TEST(ExportNames, CutAtTheFirstDotOfTheFileName) {
  const struct {
    const char* Log;
    const char* Csv;
  } cases[] = {
      {"/logs/pass1.kss", "/logs/pass1.csv"},
      {"/logs/pass1.final.kss", "/logs/pass1.csv"},
      {"/data/pass.2014/a.kss", "/data/pass.2014/a.csv"},
      {"./a.kss", "./a.csv"},
      {"/home/u/.local/a.kss", "/home/u/.local/a.csv"},
      {"/logs/noext", "/logs/noext.csv"},
      {"/data/pass.2014/noext", "/data/pass.2014/noext.csv"},
      {"a.kss", "a.csv"},
      {"/logs/kelvaron_pass1.kss", "/logs/kelvaron_pass1.csv"},
  };
  // Only the file name's first dot counts: dots in folder names such as pass.2014 or .local are
  // ignored, and a file name without a dot gets the extension appended.
  for (const auto& c : cases) {
    EXPECT_EQ(ExportPathFor(c.Log, "csv"), c.Csv);
  }
  EXPECT_EQ(ExportPathFor("/data/pass.2014/a.kss", "tlm"), "/data/pass.2014/a.tlm");
}

TEST(ExportFiles, WrittenBesideTheLogAndReplaced) {
  TempDir dir;
  LoadRun loader;
  LoadFixture(loader);
  // The log file itself is never created; only its path is used, so the directory holds just the
  // exports.
  const std::string log = dir / "pass.2014.kss";
  const ExportResult first = ExportCsvFile(log, loader.Records(), loader.RecordCount(), '.');
  EXPECT_TRUE(first.Written());
  EXPECT_EQ(first.Path, dir / "pass.csv");
  EXPECT_EQ(DescribeExport(first), dir / "pass.csv has been written");
  const std::string before = test::ReadFile(first.Path);
  // A second export over an existing file replaces it with identical content.
  const ExportResult second = ExportCsvFile(log, loader.Records(), loader.RecordCount(), '.');
  EXPECT_TRUE(second.Written());
  EXPECT_EQ(test::ReadFile(second.Path), before);
  // Exactly one entry shows that the replacement left no extra file beside pass.csv.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  // The report takes the same base name as the CSV, with .tlm.
  const ExportResult report = ExportTlmReport(log, "UNIT A", ValueTexts{});
  EXPECT_TRUE(report.Written());
  EXPECT_EQ(DescribeExport(report), dir / "pass.tlm has been written");
}

TEST(ExportFiles, NoInputFile) {
  LoadRun loader;
  // An empty log path writes nothing, whatever the count.
  const ExportResult csv = ExportCsvFile("", loader.Records(), 0, '.');
  EXPECT_FALSE(csv.Written());
  EXPECT_EQ(DescribeExport(csv), "no input file");
  EXPECT_EQ(DescribeExport(ExportTlmReport("", "", ValueTexts{})), "no input file");
}

TEST(ExportFiles, FailuresSayWhyAndLeaveExistingFilesAlone) {
  TempDir dir;
  LoadRun loader;
  LoadFixture(loader);

  // The missing folder is not created, and the message carries the system's error text.
  const ExportResult missing =
      ExportCsvFile(dir / "nowhere/a.kss", loader.Records(), loader.RecordCount(), '.');
  EXPECT_FALSE(missing.Written());
  EXPECT_EQ(DescribeExport(missing),
            "cannot write " + (dir / "nowhere/a.csv") + ": No such file or directory");

  // A read-only export of that name is the user's to keep.
  const std::string kept = dir / "ro.csv";
  std::ofstream(kept) << "keep me";
  // Owner and group may only read, so the export must refuse to replace the file.
  fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read);
  const ExportResult readOnly =
      ExportCsvFile(dir / "ro.kss", loader.Records(), loader.RecordCount(), '.');
  EXPECT_FALSE(readOnly.Written());
  // A read-only target gets its own message, and its content stays untouched.
  EXPECT_EQ(DescribeExport(readOnly), "cannot write " + kept + ": the file is read-only");
  EXPECT_EQ(test::ReadFile(kept), "keep me");

  // A folder stands where the export file would go.
  fs::create_directory(dir / "folder.csv");
  const ExportResult folder = ExportCsvFile(dir / "folder.kss", loader.Records(), 1, '.');
  EXPECT_EQ(DescribeExport(folder), "cannot write " + (dir / "folder.csv") + ": is a directory");

  // Nothing but the files made above is left behind: no temporary files.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir.Path())) {
    ++entries;
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
  EXPECT_EQ(entries, 2);
}

TEST(SnapshotNames, FileNameOnlyIsRewritten) {
  const struct {
    const char* ImagePath;
    const char* Log;
    const char* Bmp;
  } cases[] = {
      {"/shots/", "/logs/pass1.kss", "/shots/kelvaron_pass1.bmp"},
      {"/shots/", "/logs/kelvaron_pass1.kss", "/shots/kelvaron_pass1.bmp"},
      {"/shots/", "/logs/pass1.txt", "/shots/kelvaron_pass1.bmp"},
      {"/shots/", "/logs/PASS1.KSS", "/shots/kelvaron_PASS1.bmp"},
      {"/kss/", "/logs/kss/pass1.kss", "/kss/kelvaron_pass1.bmp"},
      {"/shots", "/logs/pass1.kss", "/shotskelvaron_pass1.bmp"},
      {"/shots/", "", "/shots/kelvaron_.bmp"},
      {"/shots/", "/logs/pass1", "/shots/kelvaron_pass1.bmp"},
      {"/shots/", "/logs/pass.2014/a b.kss", "/shots/kelvaron_a b.bmp"},
      {"", "a.kss", "kelvaron_a.bmp"},
  };
  // The image folder is joined by plain concatenation with no separator added. The log's file name
  // loses its extension and any kelvaron_ prefix, then gets kelvaron_ in front; its case stays,
  // and an empty log name gives kelvaron_.bmp.
  for (const auto& c : cases) {
    EXPECT_EQ(SnapshotBmpPath(c.ImagePath, c.Log), c.Bmp) << c.Log;
  }
  // Only the extension changes from .bmp to .png.
  EXPECT_EQ(SnapshotPngPath("/bmp/kelvaron_bmp.bmp"), "/bmp/kelvaron_bmp.png");
  // The path with its space is a single element of the argument list, and it comes last.
  const auto args = SnapshotConverterArguments("/a b/kelvaron_x.bmp");
  EXPECT_EQ(args,
            (std::vector<std::string>{"-out", "png", "-transpcolor", "240", "240", "240", "-colors",
                                      "256", "-quiet", "-D", "/a b/kelvaron_x.bmp"}));
}

}  // namespace
}  // namespace kelvaron
