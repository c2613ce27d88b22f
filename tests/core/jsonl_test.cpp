// JSON Lines: the exact text of known values, every value read back bit for bit by a small
// JSON reader (and by Python and jq where they are installed), selections that keep record
// numbers, and the members a caller adds after "values".

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <variant>

#include "export/jsonl.h"
#include "loader/log_files.h"
#include "telemetry/channel_selection.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

using test::TempDir;

// A JSON value as far as these lines need: null, a number (kept as its text), a string, an
// object (members in their order).
struct Json {
  using Members = std::vector<std::pair<std::string, Json>>;
  // The alternative that is set tells the kind of value. NumberText keeps a number's exact source
  // text and is empty for the other kinds.
  std::variant<std::nullptr_t, std::string, double, Members> Value;
  std::string NumberText;

  // These accessors use std::get, so calling one on the wrong kind throws std::bad_variant_access
  // and fails the test.
  bool IsNull() const { return std::holds_alternative<std::nullptr_t>(Value); }
  const std::string& String() const { return std::get<std::string>(Value); }
  double Number() const { return std::get<double>(Value); }
  const Members& Object() const { return std::get<Members>(Value); }
};

// A strict reader of one JSON text: RFC 8259 grammar for the kinds above, no trailing text.
class JsonReader {
 public:
  // Holds only a view, so the text must outlive the reader.
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Succeeds only if one value spans the whole text. No whitespace is skipped anywhere, so only
  // compact JSON such as the exporter writes is accepted.
  std::optional<Json> ReadDocument() {
    auto value = ReadValue();
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // Dispatches on the first character. Anything else is tried as a number, which rejects true,
  // false, arrays and whitespace.
  std::optional<Json> ReadValue() {
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '{') return ReadObject();
    if (c == '"') {
      auto s = ReadString();
      if (!s) return std::nullopt;
      return Json{*s, {}};
    }
    if (text_.substr(at_, 4) == "null") {
      at_ += 4;
      return Json{nullptr, {}};
    }
    return ReadNumber();
  }

  // No escape handling: a backslash or a control character fails the read instead of being
  // decoded.
  std::optional<std::string> ReadString() {
    if (!Take('"')) return std::nullopt;
    std::string s;
    while (at_ < text_.size() && text_[at_] != '"') {
      const char c = text_[at_++];
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;  // none here
      s += c;
    }
    if (!Take('"')) return std::nullopt;
    return s;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  std::optional<Json> ReadNumber() {
    // The grammar is checked by hand before from_chars, which on its own would also take forms
    // JSON forbids, such as leading zeros, inf and nan.
    const std::size_t start = at_;
    Take('-');
    // A leading 0 stands alone: in "012" the reader stops after the 0, and ReadDocument then fails
    // on the unread 12.
    if (Take('0')) {
    } else if (!Digits()) {
      return std::nullopt;
    }
    // A dot needs at least one digit after it, so "1." fails.
    if (Take('.') && !Digits()) return std::nullopt;
    if (Take('e') || Take('E')) {
      // At most one sign is allowed after the exponent letter.
      if (!Take('+')) Take('-');
      if (!Digits()) return std::nullopt;
    }
    const std::string_view number = text_.substr(start, at_ - start);
    double value = 0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    // Text outside the range of double, such as 1e400, makes from_chars report an error, so the
    // value is rejected rather than clamped.
    if (res.ec != std::errc() || res.ptr != number.data() + number.size()) return std::nullopt;
    // The source text is kept so that the record number can be compared as text.
    return Json{value, std::string(number)};
  }

  // Members are kept in order in a vector, so a repeated key shows up twice instead of overwriting
  // the first.
  std::optional<Json> ReadObject() {
    Take('{');
    Json::Members members;
    if (Take('}')) return Json{members, {}};
    do {
      auto key = ReadString();
      if (!key || !Take(':')) return std::nullopt;
      auto value = ReadValue();
      if (!value) return std::nullopt;
      members.emplace_back(*key, *value);
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return Json{members, {}};
  }

  // True only if at least one digit was consumed.
  bool Digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    return at_ > start;
  }
  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Splits at LF; a CR would stay in the line. A last line without LF is reported as a failure and
// dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the last line has no LF";
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The same bits: -0 differs from 0, and every NaN is left aside.
bool SameDouble(double a, double b) {
  // Compares bit patterns instead of using ==, under which -0 would pass as 0.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Values that decoding can give (scaled readings, whole 32-bit fields, offsets) and the
// extremes of the shortest form.
const struct {
  // Each Text is the exact output expected for Value. It is the shortest text that reads back to
  // the same double, in plain digits or in exponent form with a sign and at least two exponent
  // digits (1e-07, 1e+300), whichever the case needs.
  double Value;
  const char* Text;
} KnownValues[] = {
    {0.1, "0.1"},
    {1e-7, "1e-07"},
    {4294967295.0, "4294967295"},
    {-273.0, "-273"},
    {5e-324, "5e-324"},
    {-5e-324, "-5e-324"},
    {0.0, "0"},
    {-0.0, "-0"},
    {2147483648.0, "2147483648"},
    {-2147483648.0, "-2147483648"},
    {0.30000000000000004, "0.30000000000000004"},
    {-20.512821, "-20.512821"},
    {1e300, "1e+300"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {2.2250738585072014e-308, "2.2250738585072014e-308"},
    {123456789012345680.0, "123456789012345680"},
    {65535.0, "65535"},
};

TEST(JsonLines, ExactTextOfALine) {
  TelemetryRecord record;
  record.UtcText = "2014/05/10 12:34:56.789 UTC";
  record.UnitText = "UNIT B";
  record.Values[0] = 0.1;
  record.Values[1] = 3;
  record.Values[19] = 42;
  // AppendJsonLine appends after any existing text, and the line ends with a single LF.
  std::string line = "kept:";
  // The record number is written as passed (17), not taken from the record. The unit member keeps
  // only the letter after "UNIT ", and utc becomes ISO 8601 with milliseconds.
  AppendJsonLine(line, 17, record, std::vector<int>{0, 1, 19});
  EXPECT_EQ(line,
            "kept:{\"record\":17,\"utc\":\"2014-05-10T12:34:56.789Z\",\"unit\":\"B\",\"values\":{"
            "\"SYSTEM_OS_TIME\":0.1,\"SYSTEM_PIC_RESET_FLAGS\":3,\"SYSTEM_OS_PRCT\":42}}\n");

  // No time, no unit, no channel.
  line.clear();
  // An empty UtcText gives null, not an empty string, while an empty UnitText gives an empty
  // string.
  AppendJsonLine(line, 1, TelemetryRecord{}, std::vector<int>{});
  EXPECT_EQ(line, "{\"record\":1,\"utc\":null,\"unit\":\"\",\"values\":{}}\n");

  // A caller's members follow "values".
  line.clear();
  // The extra text is inserted as it is after values, with a comma before it, so it must already
  // be valid member text.
  AppendJsonLine(line, 2, TelemetryRecord{}, std::vector<int>{0},
                 "\"limits\":{\"SYSTEM_OS_TIME\":\"high\"}");
  EXPECT_EQ(line,
            "{\"record\":2,\"utc\":null,\"unit\":\"\",\"values\":{\"SYSTEM_OS_TIME\":0},"
            "\"limits\":{\"SYSTEM_OS_TIME\":\"high\"}}\n");
}

TEST(JsonLines, UnitsAndTimes) {
  const struct {
    const char* UnitText;
    const char* Unit;
  } units[] = {{"UNIT A", "A"}, {"UNIT B", "B"}, {"", ""}, {"UNIT C", ""}};
  // Only the letter is kept. UNIT C maps to an empty unit, as does an empty text.
  for (const auto& u : units) EXPECT_EQ(JsonUnitOf(u.UnitText), u.Unit) << u.UnitText;

  const struct {
    const char* UtcText;
    const char* Utc;  // the member's text
  } times[] = {
      {"2014/05/10 12:34:56 UTC", "\"2014-05-10T12:34:56.000Z\""},
      {" 2014/05/10 12:34:56.7 UTC ", "\"2014-05-10T12:34:56.700Z\""},
      {"", "null"},
      {"no time here UTC", "null"},
  };
  // A time text that is empty or does not parse gives null; a parsable one is trimmed and padded
  // to milliseconds.
  for (const auto& t : times) {
    TelemetryRecord record;
    record.UtcText = t.UtcText;
    std::string line;
    AppendJsonLine(line, 1, record, std::vector<int>{});
    EXPECT_EQ(line,
              std::string("{\"record\":1,\"utc\":") + t.Utc + ",\"unit\":\"\",\"values\":{}}\n");
  }
}

TEST(JsonLines, KnownValuesAreTheShortestExactText) {
  for (const auto& v : KnownValues) {
    TelemetryRecord record;
    record.Values[0] = v.Value;
    std::string line;
    AppendJsonLine(line, 1, record, std::vector<int>{0});
    EXPECT_EQ(line, std::string("{\"record\":1,\"utc\":null,\"unit\":\"\",\"values\":{"
                                "\"SYSTEM_OS_TIME\":") +
                        v.Text + "}}\n");
    // The final LF is dropped before reading, because ReadDocument rejects trailing text.
    const auto json = JsonReader(line.substr(0, line.size() - 1)).ReadDocument();
    ASSERT_TRUE(json.has_value()) << line;
    // members[3] is values, and its first member is channel 0.
    EXPECT_TRUE(SameDouble(json->Object()[3].second.Object()[0].second.Number(), v.Value))
        << v.Text;
  }
  // Not finite: never decoded, but the line stays JSON.
  for (const double bad :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    TelemetryRecord record;
    record.Values[5] = bad;
    std::string line;
    AppendJsonLine(line, 1, record, std::vector<int>{5});
    EXPECT_NE(line.find("\"SYSTEM_PIC_RESET_SLEEP\":null}"), std::string::npos) << line;
  }
}

// A store of the known values spread over the channels, with times and units.
RecordStore KnownStore(int count) {
  // k counts on across records, so the KnownValues cycle through every channel of every record.
  RecordStore store;
  std::size_t k = 0;
  for (int n = 1; n <= count; ++n) {
    TelemetryRecord& record = store[n];
    // Every third record has no time, and even records are UNIT B. The seconds digit is n % 10, so
    // record 10 gets 12:00:00.5.
    record.UtcText = n % 3 == 0 ? "" : "2014/05/10 12:00:0" + std::to_string(n % 10) + ".5 UTC";
    record.UnitText = n % 2 == 0 ? "UNIT B" : "UNIT A";
    for (double& value : record.Values) value = KnownValues[k++ % std::size(KnownValues)].Value;
  }
  return store;
}

// Reads every line back and compares it with the store: members in order, every value exact.
void ExpectReadsBack(const std::string& text, const RecordStore& store,
                     const std::vector<int>& numbers, std::span<const int> channels) {
  const std::vector<std::string> lines = Lines(text);
  // One line per selected number, in the selection's order.
  ASSERT_EQ(lines.size(), numbers.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int n = numbers[i];
    const TelemetryRecord& record = store[n];
    const auto json = JsonReader(lines[i]).ReadDocument();
    ASSERT_TRUE(json.has_value()) << lines[i];
    const Json::Members& members = json->Object();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].first, "record");
    // The record number is compared as text, so it must be a plain integer with no fraction or
    // exponent.
    EXPECT_EQ(members[0].second.NumberText, std::to_string(n));
    EXPECT_EQ(members[1].first, "utc");
    // Every store used here has only empty or parsable time texts, so utc is null exactly when the
    // text is empty.
    EXPECT_EQ(members[1].second.IsNull(), record.UtcText.empty()) << lines[i];
    EXPECT_EQ(members[2].first, "unit");
    // substr(5) drops "UNIT ", which suits the UNIT A and UNIT B texts used here.
    EXPECT_EQ(members[2].second.String(), record.UnitText.substr(5));
    EXPECT_EQ(members[3].first, "values");
    const Json::Members& values = members[3].second.Object();
    // The values object holds exactly the selected channels, in the selection's order, named as in
    // ChannelTable.
    ASSERT_EQ(values.size(), channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const int ch = channels[c];
      EXPECT_EQ(values[c].first, ChannelTable[static_cast<std::size_t>(ch)].Name);
      EXPECT_TRUE(
          SameDouble(values[c].second.Number(), record.Values[static_cast<std::size_t>(ch)]))
          << values[c].second.NumberText;
    }
  }
}

TEST(JsonLines, WholeExportReadsBackExactly) {
  const RecordStore store = KnownStore(12);
  const std::vector<int> all = RecordRange(1, 12);
  // All records with all channels, the default of every export.
  ExpectReadsBack(FormatJsonLines(store, all), store, all, AllChannels);
}

TEST(JsonLines, SelectionKeepsRecordNumbersAndChannelOrder) {
  const RecordStore store = KnownStore(12);
  const std::vector<int> picked = {3, 7, 12};
  // A name plus a wildcard pattern; the export must keep the channel order the parser returns.
  const ChannelListResult channels = ParseChannelList("TIGER_BVMON_BATT,SYSTEM_*_TEMP");
  ASSERT_TRUE(channels.Ok()) << channels.Problem;
  const std::string text = FormatJsonLines(store, picked, channels.Channels);
  ExpectReadsBack(text, store, picked, channels.Channels);
  // The first line is record 3, the first one picked.
  EXPECT_EQ(text.rfind("{\"record\":3,", 0), 0u);

  // Numbers outside the store are left out; an empty selection is an empty export.
  EXPECT_EQ(
      FormatJsonLines(store, std::vector<int>{0, 2, RecordStore::Size + 1}, channels.Channels),
      FormatJsonLines(store, std::vector<int>{2}, channels.Channels));
  // An empty selection gives empty text, not a lone LF.
  EXPECT_EQ(FormatJsonLines(store, std::vector<int>{}), "");
}

TEST(JsonLines, ExtraMembersPerRecord) {
  const RecordStore store = KnownStore(3);
  const std::string text = FormatJsonLines(store, RecordRange(1, 3), std::vector<int>{0},
                                           [](int n, const TelemetryRecord&, std::string& members) {
                                             if (n != 2)
                                               members = "\"limits\":{\"SYSTEM_OS_TIME\":\"low\"}";
                                           });
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("},\"limits\":{\"SYSTEM_OS_TIME\":\"low\"}}"), std::string::npos);
  EXPECT_EQ(lines[1].find("limits"), std::string::npos);
  // Without extra members, the line still ends with the object's closing brace.
  EXPECT_EQ(lines[1].back(), '}');
  for (const std::string& line : lines) EXPECT_TRUE(JsonReader(line).ReadDocument()) << line;
}

// The decoder's own records: a generated pass read back through a log.
TEST(JsonLines, DecodedRecordsReadBackExactly) {
  test::KissLog log;
  // A linear congruential generator with a fixed seed fills every telemetry byte from the top byte
  // of its state, so the pass is the same on every run.
  std::uint32_t state = 7;
  for (int i = 0; i < 40; ++i) {
    // The seconds run from 10 to 49, so every time is valid and has two digits.
    log.Time("2014/05/10 12:00:" + std::to_string(10 + i) + ".125 UTC;1;2;3");
    test::Telemetry t;
    for (auto& b : t.Bytes) {
      state = state * 1664525U + 1013904223U;
      b = static_cast<std::uint8_t>(state >> 24);
    }
    // Units alternate by the slot 19 mark.
    t.Slot(19) = i % 2 == 0 ? 0 : 255;
    log.Mission(t);
  }
  LoadRun loader;
  loader.BeginOpen();
  LoadLogBytes(loader, log.Data());
  ASSERT_EQ(loader.RecordCount(), 40);
  const std::vector<int> all = RecordRange(1, 40);
  ExpectReadsBack(FormatJsonLines(loader.Records(), all), loader.Records(), all, AllChannels);
}

TEST(JsonLines, StreamedInPiecesOfWholeLines) {
  const RecordStore store = KnownStore(600);  // about 3 MB
  const std::vector<int> all = RecordRange(1, 600);
  std::vector<std::string> pieces;
  // The sink receives pieces of whole lines. Each piece but the last holds at least JsonPieceSize
  // bytes, and the test allows less than 16 KiB beyond it.
  StreamJsonLines(store, all, AllChannels, {},
                  [&](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_GE(pieces.size(), 2u);
  std::string joined;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    EXPECT_EQ(pieces[k].back(), '\n') << "piece " << k << " ends inside a line";
    if (k + 1 < pieces.size()) {
      EXPECT_GE(pieces[k].size(), JsonPieceSize);
    }
    EXPECT_LT(pieces[k].size(), JsonPieceSize + std::size_t{16} * 1024);
    joined += pieces[k];
  }
  // Joined together, the pieces are exactly the unstreamed export.
  EXPECT_EQ(joined, FormatJsonLines(store, all));
  int calls = 0;
  // With an empty selection the sink is never called, not even with an empty piece.
  StreamJsonLines(store, std::vector<int>{}, AllChannels, {}, [&](std::string_view) { ++calls; });
  EXPECT_EQ(calls, 0);

  // Written to a file piece by piece, through the same safe replacement.
  TempDir dir;
  const std::string path = dir / "pass.jsonl";
  // WriteExport hands the producer a PutPiece that writes each piece to the file. The result
  // reports Written and, on failure, Error.
  const ExportResult written = WriteExport(
      path, [&](const PutPiece& put) { StreamJsonLines(store, all, AllChannels, {}, put); },
      InputFiles{});
  EXPECT_TRUE(written.Written()) << written.Error;
  EXPECT_EQ(test::ReadFile(path), joined);
}

TEST(JsonLines, AProducerThatThrowsLeavesNothing) {
  TempDir dir;
  const std::string path = dir / "pass.jsonl";
  std::ofstream(path) << "old";
  // The producer has already put one line when it throws. WriteExport passes the exception on and
  // must not have touched the existing file.
  EXPECT_THROW(WriteExport(
                   path,
                   [](const PutPiece& put) {
                     put("{\"record\":1}\n");
                     throw std::runtime_error("out of memory, say");
                   },
                   InputFiles{}),
               std::runtime_error);
  EXPECT_EQ(test::ReadFile(path), "old");
  // Only pass.jsonl remains, with no partial or temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

bool Have(const char* program) {
  // command -v is the POSIX shell's way to ask whether a program can be found; its output is
  // discarded.
  const std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
  // std::system returns 0 when the shell exits with status 0.
  return std::system(probe.c_str()) == 0;
}

// Each value of each line as another reader prints it, one per line; every one must read back
// to the same number (Python reads "-0" as the integer 0, so zeros compare without sign).
void ExpectToolReadsBack(const std::string& command, const std::string& outPath,
                         const RecordStore& store, int count) {
  // The command writes its output to outPath, which is then read token by token.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(outPath);
  for (int n = 1; n <= count; ++n) {
    for (int ch = 0; ch < ChannelCount; ++ch) {
      std::string text;
      // Tokens come in record order, then channel order, one per value, matching how both scripts
      // print.
      ASSERT_TRUE(static_cast<bool>(in >> text)) << command << ": record " << n;
      double value = 0;
      const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
      ASSERT_TRUE(res.ec == std::errc()) << text;
      // EXPECT_EQ on doubles uses ==, so 0 and -0 compare equal, which the Python case needs.
      EXPECT_EQ(value, store[n].Values[static_cast<std::size_t>(ch)]) << command << ": " << text;
    }
  }
}

TEST(JsonLines, PythonAndJqReadTheSameValues) {
  const bool python = Have("python3");
  const bool jq = Have("jq");
  // The test is skipped, not failed, when neither tool is available.
  if (!python && !jq) GTEST_SKIP() << "neither python3 nor jq is installed";
  TempDir dir;
  const RecordStore store = KnownStore(6);
  const std::string path = dir / "records.jsonl";
  // Binary mode writes the LF line ends unchanged.
  std::ofstream(path, std::ios::binary) << FormatJsonLines(store, RecordRange(1, 6));
  if (python) {
    // repr of a float is its shortest exact text.
    const std::string out = dir / "python.out";
    // The script prints repr of each value of the values object, one per line, for every line of
    // the file.
    ExpectToolReadsBack(
        "python3 -c 'import json,sys\n"
        "for line in open(sys.argv[1]):\n"
        "    for v in json.loads(line)[\"values\"].values(): print(repr(float(v)))'"
        " '" +
            path + "' > '" + out + "'",
        out, store, 6);
  }
  if (jq) {
    // jq prints 17 significant digits, which read back to the same double.
    const std::string out = dir / "jq.out";
    // -r prints each value of the values object as raw text, one per line.
    ExpectToolReadsBack("jq -r '.values[]' '" + path + "' > '" + out + "'", out, store, 6);
  }
}

}  // namespace
}  // namespace kelvaron
