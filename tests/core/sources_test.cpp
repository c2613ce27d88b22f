// The loader over every kind of source: push-fed in any split, binary reception times, SatNOGS
// frame exports, duplicates and sources without any frame.

#include <gtest/gtest.h>

#include "loader/ax25_frame.h"
#include "loader/log_files.h"
#include "loader/satnogs.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

using test::Bytes;
using test::KissLog;
using test::Telemetry;
using test::UnitAndFill;

// What a load leaves, for comparing two loads.
struct Outcome {
  // One entry per record in record order, plus the load's counters. The defaulted == compares
  // every field, so any difference between two loads fails.
  std::vector<std::string> Times;
  std::vector<std::string> Units;
  std::vector<std::array<double, ChannelCount>> Values;
  std::string LastUtcText;
  std::int64_t Frames = 0, Short = 0, Duplicates = 0, BadLines = 0;
  bool operator==(const Outcome&) const = default;
};

// Records() is indexed from 1 to RecordCount() inclusive.
Outcome Snapshot(const LoadRun& loader, const LoadResult& r) {
  Outcome o;
  for (int n = 1; n <= loader.RecordCount(); ++n) {
    o.Times.push_back(loader.Records()[n].UtcText);
    o.Units.push_back(loader.Records()[n].UnitText);
    o.Values.push_back(loader.Records()[n].Values);
  }
  o.LastUtcText = loader.LastUtcText();
  o.Frames = r.FramesRead;
  o.Short = r.ShortFrames;
  o.Duplicates = r.Duplicates;
  o.BadLines = r.BadLines;
  return o;
}

// cuts must ascend and stay within the data. Each feed passes the bytes from the previous cut up
// to this one, and the last feed passes the rest, which may be empty. For 10 bytes and cuts {3},
// the feeds are bytes 0 to 2 and then 3 to 9. BeginOpen makes each call start without the records
// and duplicates of earlier loads on the same loader.
Outcome LoadInPieces(LoadRun& loader, const Bytes& bytes, const std::vector<std::size_t>& cuts) {
  loader.BeginOpen();
  loader.BeginSource("pieces");
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    loader.Feed({bytes.data() + at, cut - at});
    at = cut;
  }
  loader.Feed({bytes.data() + at, bytes.size() - at});
  const LoadResult r = loader.FinishSource();
  return Snapshot(loader, r);
}

Bytes AsBytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// A KISS log with everything the reader and loader tell apart: time frames, escapes in the
// telemetry, both units, another station, a short mission frame, a duplicate and a frame cut
// by the end.
Bytes MixedKissLog() {
  // Five telemetry bytes from offset 50 take KISS's special values, so the log must escape them
  // and the reader must unescape them.
  Telemetry escapes = UnitAndFill(0, 3);
  escapes.Set(50, {0xC0, 0xDB, 0xDC, 0xDD, 0xC0});
  Bytes shortBody = test::MissionAx25(UnitAndFill(0, 0));
  // Cut to 40 bytes so the reader counts it as a short frame.
  shortBody.resize(40);
  KissLog log;
  // The nine frames, in order: a time; a mission frame (record 1); an escaped frame from Q7ZXV
  // (record 2); a time; unit 255 (record 3); another station (no record); the short frame; a
  // repeat of record 1 (counted as a duplicate but kept, record 4); and a time frame with no
  // closing FEND.
  log.Time("2014/05/10 12:00:00.000 UTC;1;2;3")
      .Mission(UnitAndFill(0, 1))
      .Mission(escapes, "Q7ZXV", 0x63)
      .Time("2014/05/10 12:00:01.500 UTC")
      .Mission(UnitAndFill(255, 2))
      .Mission(UnitAndFill(0, 4), "DK0XX")
      .Frame(0x00, shortBody)
      .Mission(UnitAndFill(0, 1))
      .Raw({FEND, ReceptionTimeCommand, 'c', 'u', 't', ' ', 'U', 'T', 'C'});
  return log.Data();
}

Bytes MixedSatnogsExport() {
  // A UTF-8 byte order mark first, then an LF line, a CR LF line, a non-frame line, a blank line
  // and a line with an extra field.
  std::string text = "\xEF\xBB\xBF";
  text += test::SatnogsLine("2024-03-09 21:04:05", test::MissionAx25(UnitAndFill(0, 1)));
  text +=
      test::SatnogsLine("2024-03-09 21:04:06", test::MissionAx25(UnitAndFill(0, 2)), "", "\r\n");
  text += "not a frame\n\n";
  text += test::SatnogsLine("2024-03-09 21:04:07", test::MissionAx25(UnitAndFill(0, 1)),
                            "|other station");
  return AsBytes(text);
}

class EverySplit : public testing::TestWithParam<Bytes (*)()> {};

// The whole load is the reference. Every single cut from 0 to the size is tried, including an
// empty first or last piece, and then one byte per feed, through the push path of BeginSource,
// Feed and FinishSource. Every result must equal the reference.
TEST_P(EverySplit, SameRecordsWhateverTheSplit) {
  const Bytes bytes = GetParam()();
  LoadRun loader;
  loader.BeginOpen();
  const Outcome whole = Snapshot(loader, LoadLogBytes(loader, bytes));
  // Without this check, two empty loads would compare equal and the test would prove nothing.
  ASSERT_FALSE(whole.Values.empty());
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    ASSERT_EQ(LoadInPieces(loader, bytes, {cut}), whole) << "split at " << cut;
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < bytes.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(LoadInPieces(loader, bytes, everyByte), whole);
}

INSTANTIATE_TEST_SUITE_P(Loader, EverySplit, testing::Values(&MixedKissLog, &MixedSatnogsExport));

TEST(Loader, MixedKissLogRecords) {
  LoadRun loader;
  loader.BeginOpen();
  const LoadResult r = LoadLogBytes(loader, MixedKissLog());
  EXPECT_EQ(r.Format, SourceFormat::Kiss);
  ASSERT_EQ(loader.RecordCount(), 4);
  // Record 2 is the escaped frame, so its channel 19 holding the fill value 3 shows the escapes
  // were undone without shifting the bytes.
  EXPECT_EQ(loader.Records()[2].Values[19], 3);
  EXPECT_EQ(loader.Records()[3].UtcText, "2014/05/10 12:00:01.500 UTC");
  EXPECT_EQ(loader.Records()[3].UnitText, "UNIT B");
  EXPECT_EQ(r.ShortFrames, 1);
  EXPECT_EQ(r.Duplicates, 1);
  EXPECT_EQ(r.FramesRead, 9);
  // The frame cut by the end still sets the last time, so a frame without a closing FEND is read.
  EXPECT_EQ(loader.LastUtcText(), "cut UTC");
}

// The loader tells mission frames from the slots directly; it must agree with the text of the
// source address wherever the callsign stands and whatever bit 0 and the SSID byte hold.
TEST(Loader, MissionSourceAgreesWithTheAddressText) {
  // A fixed seed makes the 3000 address variants the same on every run.
  std::uint32_t state = 7;
  auto next = [&state] {
    state = state * 1664525U + 1013904223U;
    return static_cast<std::uint8_t>(state >> 24);
  };
  // Shifted, padded, altered and lower-case variants of the callsign, chosen at random.
  const char* const calls[] = {"Q7ZXV ", " Q7ZXV", "XQ7ZXV", "Q7ZXVQ", "Q7ZX V",
                               "Q7ZXW ", "  Q7ZX", "7ZXV  ", "q7zxv ", "QQ7ZXV"};
  LoadRun loader;
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    const char* call = calls[next() % std::size(calls)];
    Bytes address;
    AppendAx25Address(address, call, 0);
    // Bit 0 of a callsign byte is no part of the character.
    for (int k = 0; k < 6; ++k) address[static_cast<std::size_t>(k)] |= next() & 1;
    address[6] = next();
    Bytes body = test::MissionAx25(UnitAndFill(0, 1));
    // The source address follows the 7-byte destination in an AX.25 header, so it goes at offset 7
    // of the body.
    std::copy(address.begin(), address.end(), body.begin() + 7);
    FrameBuffer slots;  // the text, from the same slots
    for (int k = 0; k < 7; ++k) slots[9 + k] = address[static_cast<std::size_t>(k)];
    // The expected answer is whether the decoded text contains Q7ZXV anywhere, so "XQ7ZXV" and
    // "QQ7ZXV" count while "Q7ZXW " does not.
    const bool mission = SourceAddressText(slots).find("Q7ZXV") != std::string::npos;
    // Without a new open each time, records from earlier iterations would add to RecordCount.
    loader.BeginOpen();
    LoadLogBytes(loader, KissLog().Frame(0x00, body).Data());
    ASSERT_EQ(loader.RecordCount(), mission ? 1 : 0) << SourceAddressText(slots);
    accepted += loader.RecordCount();
  }
  // Between 1000 and 2000 accepted out of 3000 shows both answers came up often.
  EXPECT_GT(accepted, 1000);  // both answers were tried often
  EXPECT_LT(accepted, 2000);
}

// After a time text, a frame with command byte 9 sets the time of the following record. Eight
// bytes are read as a big-endian count of milliseconds since 1970, unless they are eight
// characters ending in UTC, which are kept as text. Seven or nine bytes, or a count beyond year
// 9999, give an empty time rather than keeping "earlier UTC".
TEST(Loader, BinaryReceptionTimes) {
  const struct {
    const char* Name;
    Bytes Payload;
    const char* UtcText;
  } cases[] = {
      {"Epoch", {0, 0, 0, 0, 0, 0, 0, 0}, "1970/01/01 00:00:00.000 UTC"},
      {"MillisecondsBigEndian",
       {0x00, 0x00, 0x01, 0x45, 0xE6, 0x21, 0x0C, 0x95},  // 1399725296789
       "2014/05/10 12:34:56.789 UTC"},
      {"WithSpecialBytes",  // 0xC0 and 0xDB inside are escaped in the log
       {0x00, 0x00, 0x01, 0x8E, 0x25, 0xC0, 0xDB, 0x00},
       "2024/03/10 00:26:19.776 UTC"},
      {"EightCharactersWithUtc", {'1', '2', ':', '3', '0', 'U', 'T', 'C'}, "12:30UTC"},
      {"SevenBytes", {0, 0, 0, 0, 0, 0, 0}, ""},
      {"NineBytes", {0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"BeyondYear9999", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
  };
  for (const auto& c : cases) {
    KissLog log;
    log.Time("earlier UTC").Frame(9, c.Payload).Mission(UnitAndFill(0, 1));
    LoadRun loader;
    LoadLogBytes(loader, log.Data());
    ASSERT_EQ(loader.RecordCount(), 1) << c.Name;
    EXPECT_EQ(loader.Records()[1].UtcText, c.UtcText) << c.Name;
  }
}

TEST(Loader, SatnogsExports) {
  const Bytes a = test::MissionAx25(UnitAndFill(0, 1));
  const Bytes b = test::MissionAx25(UnitAndFill(0, 2));
  // Lower-cases the whole line, the hex included, to show that hex digits are read in either case.
  std::string lower = test::SatnogsLine("2024-03-09 21:04:05", a, "");
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The cases show that times such as "2024-03-09 21:04:05" become "2024/03/09 21:04:05.000 UTC".
  // In BadLinesCountedNeverFatal, seven lines are counted as bad: the garbage line, month 13,
  // February 30, hour 24, "ABC", "ZZ" and an empty frame. Blank and whitespace-only lines are not
  // counted. A good line from another station gives no record and is not counted as bad.
  const struct {
    const char* Name;
    std::string Text;
    std::vector<std::string> Times;  // of the records, in order
    int BadLines;
  } cases[] = {
      {"TwoLines",
       test::SatnogsLine("2024-03-09 21:04:05", a) + test::SatnogsLine("2024-03-09 21:04:06", b),
       {"2024/03/09 21:04:05.000 UTC", "2024/03/09 21:04:06.000 UTC"},
       0},
      {"CrLfAndNoEndAtTheEnd",
       test::SatnogsLine("2024-03-09 21:04:05", a, "", "\r\n") +
           test::SatnogsLine("2024-03-09 23:59:59", b, "|x|y", ""),
       {"2024/03/09 21:04:05.000 UTC", "2024/03/09 23:59:59.000 UTC"},
       0},
      {"ByteOrderMark",
       "\xEF\xBB\xBF" + test::SatnogsLine("2024-03-09 21:04:05", a),
       {"2024/03/09 21:04:05.000 UTC"},
       0},
      {"ByteOrderMarkAndBlankLines",
       "\xEF\xBB\xBF\r\n\n  \t\n" + test::SatnogsLine("2024-03-09 21:04:05", a),
       {"2024/03/09 21:04:05.000 UTC"},
       0},
      {"BlankLinesFirst",
       "\n\n" + test::SatnogsLine("2024-03-09 21:04:05", a) + "\n" +
           test::SatnogsLine("2024-03-09 21:04:06", b),
       {"2024/03/09 21:04:05.000 UTC", "2024/03/09 21:04:06.000 UTC"},
       0},
      {"LowerCaseHex", lower + "\n", {"2024/03/09 21:04:05.000 UTC"}, 0},
      {"BadLinesCountedNeverFatal",
       test::SatnogsLine("2024-03-09 21:04:05", a) + "garbage\n" +
           test::SatnogsLine("2024-13-09 21:04:05", a) +
           test::SatnogsLine("2024-02-30 21:04:05", a) +
           test::SatnogsLine("2024-03-09 24:00:00", a) + "2024-03-09 21:04:05|ABC\n" +
           "2024-03-09 21:04:05|ZZ\n" + "2024-03-09 21:04:05|\n" + "\n   \n" +
           test::SatnogsLine("2024-03-09 21:04:06", b),
       {"2024/03/09 21:04:05.000 UTC", "2024/03/09 21:04:06.000 UTC"},
       7},
      {"OtherStationGivesNoRecord",
       test::SatnogsLine("2024-03-09 21:04:05", test::MissionAx25(UnitAndFill(0, 1), "DK0XX")),
       {},
       0},
  };
  for (const auto& c : cases) {
    LoadRun loader;
    loader.BeginOpen();
    const LoadResult r = LoadLogBytes(loader, AsBytes(c.Text));
    EXPECT_EQ(r.Format, SourceFormat::SatnogsExport) << c.Name;
    std::vector<std::string> times;
    for (int n = 1; n <= loader.RecordCount(); ++n) times.push_back(loader.Records()[n].UtcText);
    EXPECT_EQ(times, c.Times) << c.Name;
    EXPECT_EQ(r.BadLines, c.BadLines) << c.Name;
  }
}

// A line too long to be a frame of an export is bad, whether it comes whole or in pieces.
TEST(Loader, OverlongSatnogsLineIsBadWhateverTheSplit) {
  const Bytes frame = test::MissionAx25(UnitAndFill(0, 1));
  const std::string first = test::SatnogsLine("2024-03-09 21:04:05", frame);
  std::string longLine = test::SatnogsLine("2024-03-09 21:04:06", frame, "|");
  // MaxSatnogsLineLength x's go in just before the line end, after an extra | field, so the line
  // exceeds the limit whatever the frame's length.
  longLine.insert(longLine.size() - 1, std::string(MaxSatnogsLineLength, 'x'));
  const Bytes bytes = AsBytes(first + longLine + test::SatnogsLine("2024-03-09 21:04:07", frame));
  LoadRun loader;
  loader.BeginOpen();
  const Outcome whole = Snapshot(loader, LoadLogBytes(loader, bytes));
  EXPECT_EQ(whole.BadLines, 1);
  EXPECT_EQ(whole.Times, (std::vector<std::string>{"2024/03/09 21:04:05.000 UTC",
                                                   "2024/03/09 21:04:07.000 UTC"}));
  // Three cuts at different points of the data; each must give the same records and bad-line count
  // as the whole load.
  for (const std::size_t cut : {first.size() + 10, first.size() + 40000, bytes.size() - 100}) {
    EXPECT_EQ(LoadInPieces(loader, bytes, {cut}), whole) << "split at " << cut;
  }
}

// The same text under three names is always detected as an export. BytesRead counts every byte of
// the file, and no error is reported.
TEST(Loader, SatnogsExportIsToldByContentNotName) {
  test::TempDir dir;
  const std::string text =
      test::SatnogsLine("2024-03-09 21:04:05", test::MissionAx25(UnitAndFill(0, 9)));
  for (const char* name : {"frames.txt", "frames.kss", "frames"}) {
    std::ofstream(dir / name, std::ios::binary) << text;
    LoadRun loader;
    const LoadResult r = LoadLogFile(loader, dir / name);
    EXPECT_EQ(r.Format, SourceFormat::SatnogsExport) << name;
    EXPECT_EQ(loader.RecordCount(), 1) << name;
    EXPECT_EQ(r.BytesRead, text.size()) << name;
    EXPECT_EQ(r.Error, "") << name;
  }
}

// The first log repeats its first frame, giving one duplicate. The second log's first frame
// repeats the first log's second frame although it is sent on KISS port 1. Without dropping, all
// five frames become records; with dropping, the two repeats are left out, leaving three.
// Duplicates() totals both loads of the open.
TEST(Loader, DuplicatesWithinAnOpen) {
  KissLog first;
  first.Time("12:00 UTC")
      .Mission(UnitAndFill(0, 1))
      .Mission(UnitAndFill(0, 2))
      .Time("12:01 UTC")
      .Mission(UnitAndFill(0, 1));
  KissLog second;  // another station's log of the same pass, frames on KISS port 1
  second.Mission(UnitAndFill(0, 2), "Q7ZXV", 0x61, 0x10).Mission(UnitAndFill(0, 3));
  for (const bool drop : {false, true}) {
    LoadRun loader;
    loader.SetDropDuplicates(drop);
    loader.BeginOpen();
    const LoadResult r1 = LoadLogBytes(loader, first.Data());
    const LoadResult r2 = LoadLogBytes(loader, second.Data());
    EXPECT_EQ(r1.Duplicates, 1);
    EXPECT_EQ(r2.Duplicates, 1);  // the command byte is not part of the frame's bytes
    EXPECT_EQ(loader.Duplicates(), 2);
    EXPECT_EQ(loader.RecordCount(), drop ? 3 : 5);
    // A new Open forgets what the last one saw.
    loader.BeginOpen();
    EXPECT_EQ(LoadLogBytes(loader, second.Data()).Duplicates, 0);
    EXPECT_EQ(loader.Duplicates(), 0);
  }
}

// Only a source with no frame at all is "nothing". A lone time frame, or a frame cut by the end,
// counts as found even though it gives no record. Bytes before a single FEND, or FENDs alone, do
// not count, and neither does an export without one good line.
TEST(Loader, NothingFound) {
  const struct {
    const char* Name;
    Bytes Content;
    bool Nothing;
  } cases[] = {
      {"Empty", {}, true},
      {"NoFend", AsBytes("just some text"), true},
      {"OnlyFends", {FEND, FEND, FEND}, true},
      {"BytesAfterTheLastFendOnly", {'x', FEND}, true},
      {"SatnogsWithoutAGoodLine", AsBytes("2024-03-09 21:04:05|XYZ\ngarbage\n"), true},
      {"OneTimeFrame", KissLog().Time("12:00 UTC").Data(), false},
      {"OneCutFrame", {FEND, 0x00, 0x41}, false},
  };
  for (const auto& c : cases) {
    LoadRun loader;
    const LoadResult r = LoadLogBytes(loader, c.Content);
    EXPECT_EQ(r.NoFramesFound(), c.Nothing) << c.Name;
  }
  LoadRun loader;
  // A file that cannot be opened does not report NoFramesFound, so that flag only describes
  // sources that were read.
  EXPECT_FALSE(LoadLogFile(loader, "/nonexistent/x.kss").NoFramesFound());  // not opened at all
}

}  // namespace
}  // namespace kelvaron
