#include "loader/kiss_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "loader/byte_source.h"
#include "loader/mission_filter.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

using test::Bytes;

struct SeenFrame {
  FrameEnd End;
  int Length;
  Bytes Slots;  // slots 1 to min(Length, 512)
  bool operator==(const SeenFrame&) const = default;
};

// Collects every frame handed over.
struct Collector : FrameSink {
  std::vector<SeenFrame> Frames;
  bool OnKissFrame(const KissReader& reader, FrameEnd end) override {
    SeenFrame f{end, reader.FrameLength(), {}};
    for (int s = 1; s <= std::min<int>(reader.FrameLength(), FrameSlots); ++s) {
      f.Slots.push_back(reader.Buffer()[s]);
    }
    Frames.push_back(f);
    return true;
  }
};

// Feeds input in pieces of the given sizes (the last piece takes the rest), then finishes.
std::vector<SeenFrame> ReadInPieces(KissReader& reader, const Bytes& input,
                                    const std::vector<std::size_t>& cuts = {}) {
  Collector seen;
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    EXPECT_EQ(reader.Feed({input.data() + at, cut - at}, seen), cut - at);
    at = cut;
  }
  EXPECT_EQ(reader.Feed({input.data() + at, input.size() - at}, seen), input.size() - at);
  reader.Finish(seen);
  return seen.Frames;
}

std::vector<SeenFrame> ReadWhole(KissReader& reader, const Bytes& input) {
  return ReadInPieces(reader, input);
}

struct FramingCase {
  const char* Name;
  Bytes Input;
  std::vector<Bytes> Frames;  // slots of each frame handed over
  FrameEnd LastEnd;
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, FramesAndSlots) {
  const FramingCase& c = GetParam();
  KissReader reader;
  const auto frames = ReadWhole(reader, c.Input);
  ASSERT_EQ(frames.size(), c.Frames.size());
  for (std::size_t i = 0; i < c.Frames.size(); ++i) {
    EXPECT_EQ(frames[i].Slots, c.Frames[i]) << "frame " << i;
    EXPECT_EQ(frames[i].Length, static_cast<int>(c.Frames[i].size())) << "frame " << i;
  }
  if (!frames.empty()) {
    EXPECT_EQ(frames.back().End, c.LastEnd);
  }
}

// The same frames whatever the split: at every single boundary, and a byte at a time.
TEST_P(Framing, SameFramesInEverySplit) {
  const FramingCase& c = GetParam();
  KissReader whole;
  const auto expected = ReadWhole(whole, c.Input);
  for (std::size_t cut = 0; cut <= c.Input.size(); ++cut) {
    KissReader reader;
    ASSERT_EQ(ReadInPieces(reader, c.Input, {cut}), expected) << "split at " << cut;
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < c.Input.size(); ++i) everyByte.push_back(i);
  KissReader reader;
  EXPECT_EQ(ReadInPieces(reader, c.Input, everyByte), expected);
}

// Frames with their own FENDs and no dangling escape read as they always did; the cases marked
// "mended" read frames that share FENDs, leading bytes and dangling escapes without losing or
// inventing a frame.
const FramingCase kFramingCases[] = {
    {"TwoFramesEachWithItsClosingFend",
     {0xC0, 0x00, 'A', 'B', 0xC0, 0xC0, 0x09, 'T', 0xC0},
     {{0x00, 'A', 'B', 0xC0}, {0x09, 'T', 0xC0}},
     FrameEnd::Complete},
    {"EscapedPairsTakeOneSlot",
     {0xC0, 0x00, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0},
     {{0x00, 0xC0, 0xDB, 0xC0}},
     FrameEnd::Complete},
    {"BareTfendTfescAreData",
     {0xC0, 0x00, 0xDC, 0xDD, 0xC0},
     {{0x00, 0xDC, 0xDD, 0xC0}},
     FrameEnd::Complete},
    {"EscapedLastByte", {0xC0, 0x00, 0xDB, 0xDC, 0xC0}, {{0x00, 0xC0, 0xC0}}, FrameEnd::Complete},
    {"FescBeforeOtherByteKeepsOldSlotAndStaysPendingInItsFrame",
     {0xC0, 0x00, 0x11, 0x22, 0xC0, 0xC0, 0x00, 0xDB, 0x41, 0xDC, 0xC0},
     {{0x00, 0x11, 0x22, 0xC0}, {0x00, 0x11, 0xC0, 0xC0}},
     FrameEnd::Complete},
    {"MendedEscapeDoesNotCrossFrames",
     {0xC0, 0x00, 0xDB, 0x41, 0xC0, 0xC0, 0x00, 0x55, 0xDC, 0xC0},
     {{0x00, 0x00, 0x41, 0xC0}, {0x00, 0x55, 0xDC, 0xC0}},
     FrameEnd::Complete},
    {"MendedTfendAsFirstByteIsData",
     {0xC0, 0x00, 0xDB, 0x41, 0xC0, 0xC0, 0xDC, 0x07, 0xC0},
     {{0x00, 0x00, 0x41, 0xC0}, {0xDC, 0x07, 0xC0}},
     FrameEnd::Complete},
    {"MendedFescJustBeforeTheFend",
     {0xC0, 0x00, 0xDB, 0xC0, 0x00, 0xDD, 0xC0},
     {{0x00, 0x00, 0xC0}, {0x00, 0xDD, 0xC0}},
     FrameEnd::Complete},
    {"MendedDoubleFendDelimitsNothing",
     {0xC0, 0xC0, 0x00, 'A', 0xC0, 0xC0, 0x09, 'x', 0xC0},
     {{0x00, 'A', 0xC0}, {0x09, 'x', 0xC0}},
     FrameEnd::Complete},
    {"MendedSharedFendsReadEveryFrame",
     {0xC0, 0x00, 'a', 0xC0, 0x00, 'b', 0xC0, 0x00, 'c', 0xC0},
     {{0x00, 'a', 0xC0}, {0x00, 'b', 0xC0}, {0x00, 'c', 0xC0}},
     FrameEnd::Complete},
    {"MendedBytesBeforeFirstFendAreDroppedAndTheNextFrameRead",
     {'x', 'y', 0xC0, 0x00, 'a', 0xC0, 0xC0, 0x00, 'b', 0xC0},
     {{0x00, 'a', 0xC0}, {0x00, 'b', 0xC0}},
     FrameEnd::Complete},
    {"MendedRunsOfFendsAroundFrames",
     {0xC0, 0xC0, 0xC0, 0x00, 'a', 0xC0, 0xC0, 0xC0},
     {{0x00, 'a', 0xC0}},
     FrameEnd::Complete},
    {"EndOfFileInsideFrameCutsIt", {0xC0, 0x00, 0x41}, {{0x00, 0x41}}, FrameEnd::Cut},
    {"EndOfFileAfterFescCutsIt", {0xC0, 0x00, 0xDB}, {{0x00, 0x00}}, FrameEnd::Cut},
    {"LastByteAnOpeningFendGivesNothing",
     {0xC0, 0x00, 0xC0, 0xC0},
     {{0x00, 0xC0}},
     FrameEnd::Complete},
    {"EmptyInput", {}, {}, FrameEnd::Complete},
    {"NoFend", {'a', 'b', 'c'}, {}, FrameEnd::Complete},
};

INSTANTIATE_TEST_SUITE_P(KissReader, Framing, testing::ValuesIn(kFramingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(KissReader, LongFrameKeeps512SlotsAndCountsOn) {
  Bytes input{0xC0};
  for (int i = 0; i < 600; ++i) input.push_back(static_cast<std::uint8_t>(i % 0xB0));
  input.push_back(0xC0);
  KissReader reader;
  const auto frames = ReadWhole(reader, input);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].End, FrameEnd::Complete);
  EXPECT_EQ(frames[0].Length, 601);
  ASSERT_EQ(frames[0].Slots.size(), 512u);
  for (int s = 1; s <= 512; ++s) EXPECT_EQ(reader.Buffer()[s], (s - 1) % 0xB0) << "slot " << s;
}

TEST(KissReader, SpecialByteAtEveryOffsetOfARun) {
  // The plain-byte scan tests several bytes at a time; a special byte anywhere in a run, and
  // a byte next to one, must be found at its exact place.
  for (const std::uint8_t special : {0xC0, 0xDB, 0xDC, 0xDD}) {
    for (int at = 0; at < 40; ++at) {
      Bytes input{0xC0};
      for (int i = 0; i < 40; ++i) {
        input.push_back(static_cast<std::uint8_t>(i == at ? special : 0xC1 + (i % 0x1A)));
      }
      input.push_back(0xC0);
      KissReader reader;
      const auto frames = ReadWhole(reader, input);
      // A FEND ends the frame right there (one right after the opening FEND delimits nothing);
      // FESC reserves its slot; TFEND/TFESC are plain data.
      const bool fendFirst = special == 0xC0 && at == 0;
      const bool split = special == 0xC0 && at > 0 && at < 39;  // a FEND inside: two frames
      ASSERT_EQ(frames.size(), split ? 2u : 1u);
      const Bytes& slots = frames[0].Slots;
      const std::size_t expectedLength = fendFirst         ? 40
                                         : special == 0xC0 ? static_cast<std::size_t>(at) + 1
                                                           : 41;
      ASSERT_EQ(slots.size(), expectedLength) << int(special) << " at " << at;
      if (fendFirst) continue;
      for (int i = 0; i < static_cast<int>(expectedLength) - 1; ++i) {
        if (i == at && special == 0xDB) continue;  // the reserved slot keeps its old byte
        const std::uint8_t want = i == at ? special : static_cast<std::uint8_t>(0xC1 + (i % 0x1A));
        ASSERT_EQ(slots[static_cast<std::size_t>(i)], want) << int(special) << " at " << at;
      }
    }
  }
}

TEST(KissReader, FrameLengthStopsAt32767) {
  Bytes input{0xC0};
  input.insert(input.end(), 40000, 0x41);
  KissReader reader;
  const auto frames = ReadWhole(reader, input);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].End, FrameEnd::Cut);
  EXPECT_EQ(reader.FrameLength(), 32767);
}

TEST(KissReader, ShortFrameLeavesEarlierBytesPastItsEnd) {
  Bytes input{0xC0};
  for (int i = 0; i < 40; ++i) input.push_back(static_cast<std::uint8_t>(0x10 + i));
  input.insert(input.end(), {0xC0, 0xC0, 0x01, 0x02, 0xC0});
  KissReader reader;
  ReadWhole(reader, input);
  EXPECT_EQ(reader.FrameLength(), 3);
  EXPECT_EQ(reader.Buffer()[3], 0xC0);
  for (int s = 4; s <= 40; ++s) EXPECT_EQ(reader.Buffer()[s], 0x10 + s - 1) << "slot " << s;
  EXPECT_EQ(reader.Buffer()[41], 0xC0);  // the longer frame's closing FEND
}

TEST(KissReader, ReadsAFileInSmallBlocks) {
  // The same bytes through a file read in 3-byte blocks give the same frames.
  test::KissLog log;
  log.Time("2014/05/10 12:34:56.789 UTC;1;2;3").Raw({0xC0, 0x00, 0xDB, 0xDC, 0x41, 0xC0});
  test::TempDir dir;
  log.WriteTo(dir / "a.kss");
  const int fd = ::open((dir / "a.kss").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ByteSource in(fd, 3);
  KissReader reader;
  Collector seen;
  for (auto block = in.Next(); !block.empty(); block = in.Next()) reader.Feed(block, seen);
  reader.Finish(seen);
  ::close(fd);
  ASSERT_EQ(seen.Frames.size(), 2u);
  EXPECT_EQ(seen.Frames[0].Length, 35);
  EXPECT_EQ(seen.Frames[1].Slots, (Bytes{0x00, 0xC0, 0x41, 0xC0}));
  EXPECT_EQ(in.BytesRead(), log.Data().size());
}

TEST(KissReader, PauseAndDiscard) {
  const Bytes input{0xC0, 0x00, 'a', 0xC0, 0x00, 'b', 0xC0, 0x00, 'c'};
  struct Pausing : Collector {
    bool OnKissFrame(const KissReader& reader, FrameEnd end) override {
      Collector::OnKissFrame(reader, end);
      return false;
    }
  } pausing;
  KissReader reader;
  // A paused reader returns what it consumed; the rest is fed again.
  EXPECT_EQ(reader.Feed(input, pausing), 4u);
  EXPECT_EQ(reader.Feed(std::span(input).subspan(4), pausing), 3u);
  EXPECT_EQ(reader.Feed(std::span(input).subspan(7), pausing), 2u);
  ASSERT_EQ(pausing.Frames.size(), 2u);
  EXPECT_TRUE(reader.InFrame());
  // A dead connection's partial frame is dropped, and the next bytes start a new source: what
  // comes before their first FEND is not a frame.
  EXPECT_TRUE(reader.DiscardFrame());
  EXPECT_FALSE(reader.DiscardFrame());
  Collector seen;
  const Bytes next{'d', 0xC0, 0x00, 'e', 0xC0};
  reader.Feed(next, seen);
  reader.Finish(seen);
  ASSERT_EQ(seen.Frames.size(), 1u);
  EXPECT_EQ(seen.Frames[0].Slots, (Bytes{0x00, 'e', 0xC0}));
}

struct AddressCase {
  Bytes Callsign;  // slots 9 to 14
  std::uint8_t Ssid;
  const char* Text;
};

TEST(MissionFilter, SourceAddressText) {
  const AddressCase cases[] = {
      {{0x82, 0x84, 0x86, 0x88, 0x8A, 0x40}, 0xE0, "ABCDE"},
      {{0x82, 0x84, 0x86, 0x88, 0x8A, 0x40}, 0x7E, "ABCDE-15"},
      {{0xA2, 0x6E, 0xB4, 0xB0, 0xAC, 0x40}, 0x63, "Q7ZXV-1"},
      {{0xA2, 0x6E, 0xB4, 0xB0, 0xAC, 0x40}, 0x61, "Q7ZXV"},
      {{0x40, 0x40, 0xA2, 0x6E, 0xB4, 0x40}, 0x60, "Q7Z"},
      {{0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, 0x00, ""},
      // Bit 0 of each byte is dropped, so 0xA3 reads as 'Q' too; inner blanks stay.
      {{0xA3, 0x40, 0xB4, 0xB0, 0xAC, 0x41}, 0x1F, "Q ZXV-15"},
  };
  for (const AddressCase& c : cases) {
    FrameBuffer buffer;
    for (int i = 0; i < 6; ++i) buffer[9 + i] = c.Callsign[static_cast<std::size_t>(i)];
    buffer[15] = c.Ssid;
    EXPECT_EQ(SourceAddressText(buffer), c.Text);
  }
}

}  // namespace
}  // namespace kelvaron
