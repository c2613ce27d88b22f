#include "loader/kiss_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

using test::Bytes;

struct SeenFrame {
  FrameEnd End;
  int Length;
  Bytes Slots;  // slots 1 to min(Length, 512)
};

struct StepRun {
  std::vector<SeenFrame> Frames;
  int Steps = 0;
};

StepRun RunSteps(KissReader& reader, const Bytes& input) {
  StepRun run;
  ByteSource in(input);
  reader.RunStepLoop(
      in,
      [&](FrameEnd end) {
        SeenFrame f{end, reader.FrameLength, {}};
        for (int s = 1; s <= std::min<int>(reader.FrameLength, FrameSlots); ++s) {
          f.Slots.push_back(reader.Buffer[s]);
        }
        run.Frames.push_back(f);
      },
      [&] {
        ++run.Steps;
        return true;
      });
  return run;
}

struct FramingCase {
  const char* Name;
  Bytes Input;
  std::vector<Bytes> Frames;  // slots of each frame handed over
  FrameEnd LastEnd;
  int Steps;
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, FramesSlotsAndSteps) {
  const FramingCase& c = GetParam();
  KissReader reader;
  const StepRun run = RunSteps(reader, c.Input);
  ASSERT_EQ(run.Frames.size(), c.Frames.size());
  for (std::size_t i = 0; i < c.Frames.size(); ++i) {
    EXPECT_EQ(run.Frames[i].Slots, c.Frames[i]) << "frame " << i;
    EXPECT_EQ(run.Frames[i].Length, static_cast<int>(c.Frames[i].size())) << "frame " << i;
  }
  if (!run.Frames.empty()) {
    EXPECT_EQ(run.Frames.back().End, c.LastEnd);
  }
  EXPECT_EQ(run.Steps, c.Steps);
}

const FramingCase kFramingCases[] = {
    {"TwoFramesEachWithItsClosingFend",
     {0xC0, 0x00, 'A', 'B', 0xC0, 0xC0, 0x09, 'T', 0xC0},
     {{0x00, 'A', 'B', 0xC0}, {0x09, 'T', 0xC0}},
     FrameEnd::Complete,
     3},
    {"EscapedPairsTakeOneSlot",
     {0xC0, 0x00, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0},
     {{0x00, 0xC0, 0xDB, 0xC0}},
     FrameEnd::Complete,
     2},
    {"BareTfendTfescAreData",
     {0xC0, 0x00, 0xDC, 0xDD, 0xC0},
     {{0x00, 0xDC, 0xDD, 0xC0}},
     FrameEnd::Complete,
     2},
    {"EscapedLastByte",
     {0xC0, 0x00, 0xDB, 0xDC, 0xC0},
     {{0x00, 0xC0, 0xC0}},
     FrameEnd::Complete,
     2},
    {"FescBeforeOtherByteKeepsOldSlotAndStaysPending",
     {0xC0, 0x00, 0x11, 0x22, 0xC0, 0xC0, 0x00, 0xDB, 0x41, 0xDC, 0xC0},
     {{0x00, 0x11, 0x22, 0xC0}, {0x00, 0x11, 0xC0, 0xC0}},
     FrameEnd::Complete,
     3},
    {"EscapePendingAcrossFrames",
     {0xC0, 0x00, 0xDB, 0x41, 0xC0, 0xC0, 0x00, 0x55, 0xDC, 0xC0},
     {{0x00, 0x00, 0x41, 0xC0}, {0x00, 0xC0, 0xC0}},
     FrameEnd::Complete,
     3},
    {"PendingTfendAsFirstByteWritesNothing",
     {0xC0, 0x00, 0xDB, 0x41, 0xC0, 0xC0, 0xDC, 0x07, 0xC0},
     {{0x00, 0x00, 0x41, 0xC0}, {0x07, 0xC0}},
     FrameEnd::Complete,
     3},
    {"DoubleFendIsOneSlotFrameAndNextFrameIsSkipped",
     {0xC0, 0xC0, 0x00, 'A', 0xC0, 0xC0, 0x09, 'x', 0xC0},
     {{0xC0}, {0x09, 'x', 0xC0}},
     FrameEnd::Complete,
     4},
    {"SharedFendsReadEveryOtherFrame",
     {0xC0, 0x00, 'a', 0xC0, 0x00, 'b', 0xC0, 0x00, 'c', 0xC0},
     {{0x00, 'a', 0xC0}},
     FrameEnd::Complete,
     4},
    {"BytesBeforeFirstFendDropTheFirstFrame",
     {'x', 'y', 0xC0, 0x00, 'a', 0xC0, 0xC0, 0x00, 'b', 0xC0},
     {{0x00, 'b', 0xC0}},
     FrameEnd::Complete,
     4},
    {"MissingClosingFendRunsIntoNextOpening",
     {0xC0, 0x00, 'a', 0xC0, 0x00, 'b', 0xC0, 0xC0, 0x00, 'c', 0xC0},
     {{0x00, 'a', 0xC0}, {0x00, 'c', 0xC0}},
     FrameEnd::Complete,
     4},
    {"EndOfFileInsideFrameCutsIt", {0xC0, 0x00, 0x41}, {{0x00, 0x41}}, FrameEnd::Cut, 1},
    {"LastByteAnOpeningFendGivesNothing",
     {0xC0, 0x00, 0xC0, 0xC0},
     {{0x00, 0xC0}},
     FrameEnd::Complete,
     2},
    {"EmptyInput", {}, {}, FrameEnd::Complete, 1},
    {"NoFend", {'a', 'b', 'c'}, {}, FrameEnd::Complete, 1},
};

INSTANTIATE_TEST_SUITE_P(KissReader, Framing, testing::ValuesIn(kFramingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(KissReader, LongFrameKeeps512SlotsAndCountsOn) {
  Bytes input{0xC0};
  for (int i = 0; i < 600; ++i) input.push_back(static_cast<std::uint8_t>(i % 0xB0));
  input.push_back(0xC0);
  KissReader reader;
  const StepRun run = RunSteps(reader, input);
  ASSERT_EQ(run.Frames.size(), 1u);
  EXPECT_EQ(run.Frames[0].End, FrameEnd::Complete);
  EXPECT_EQ(run.Frames[0].Length, 601);
  ASSERT_EQ(run.Frames[0].Slots.size(), 512u);
  for (int s = 1; s <= 512; ++s) EXPECT_EQ(reader.Buffer[s], (s - 1) % 0xB0) << "slot " << s;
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
      const StepRun run = RunSteps(reader, input);
      ASSERT_FALSE(run.Frames.empty());
      const Bytes& slots = run.Frames[0].Slots;
      // A FEND ends the frame right there; FESC reserves its slot; TFEND/TFESC are plain data.
      const std::size_t expectedLength = special == 0xC0 ? static_cast<std::size_t>(at) + 1 : 41;
      ASSERT_EQ(slots.size(), expectedLength) << int(special) << " at " << at;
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
  const StepRun run = RunSteps(reader, input);
  ASSERT_EQ(run.Frames.size(), 1u);
  EXPECT_EQ(run.Frames[0].End, FrameEnd::Cut);
  EXPECT_EQ(reader.FrameLength, 32767);
}

TEST(KissReader, ShortFrameLeavesEarlierBytesPastItsEnd) {
  Bytes input{0xC0};
  for (int i = 0; i < 40; ++i) input.push_back(static_cast<std::uint8_t>(0x10 + i));
  input.insert(input.end(), {0xC0, 0xC0, 0x01, 0x02, 0xC0});
  KissReader reader;
  RunSteps(reader, input);
  EXPECT_EQ(reader.FrameLength, 3);
  EXPECT_EQ(reader.Buffer[3], 0xC0);
  for (int s = 4; s <= 40; ++s) EXPECT_EQ(reader.Buffer[s], 0x10 + s - 1) << "slot " << s;
  EXPECT_EQ(reader.Buffer[41], 0xC0);  // the longer frame's closing FEND
}

TEST(KissReader, ReadsAcrossSmallBlocks) {
  // The same bytes through a file read in 3-byte blocks give the same frames.
  test::KissLog log;
  log.Time("2014/05/10 12:34:56.789 UTC;1;2;3").Raw({0xC0, 0x00, 0xDB, 0xDC, 0x41, 0xC0});
  test::TempDir dir;
  log.WriteTo(dir / "a.kss");
  std::FILE* file = std::fopen((dir / "a.kss").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ByteSource in(file, 3);
  KissReader reader;
  std::vector<int> lengths;
  reader.RunStepLoop(
      in, [&](FrameEnd) { lengths.push_back(reader.FrameLength); }, [] { return true; });
  std::fclose(file);
  EXPECT_EQ(lengths, (std::vector<int>{35, 4}));
  EXPECT_EQ(reader.Buffer[2], 0xC0);
  EXPECT_EQ(reader.Buffer[3], 0x41);
  EXPECT_EQ(in.BytesRead(), log.Data().size());
}

struct AddressCase {
  Bytes Callsign;  // slots 9 to 14
  std::uint8_t Ssid;
  const char* Text;
};

TEST(KissReader, SourceAddressText) {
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
    KissReader reader;
    for (int i = 0; i < 6; ++i) reader.Buffer[9 + i] = c.Callsign[static_cast<std::size_t>(i)];
    reader.Buffer[15] = c.Ssid;
    EXPECT_EQ(reader.SourceAddressText(), c.Text);
  }
}

TEST(KissReader, ShiftRightBits) {
  struct Case {
    std::uint8_t Value;
    std::int16_t Count;
    std::uint8_t Result;
  };
  const Case cases[] = {{0xFF, 1, 0x7F},  {0x82, 1, 0x41}, {0x01, 1, 0x00}, {0xFF, 0, 0xFF},
                        {0xFF, -3, 0xFF}, {0x80, 7, 0x01}, {0xFF, 8, 0x00}, {0xFF, 300, 0x00}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShiftRightBits(c.Value, c.Count), c.Result) << int(c.Value) << " >> " << c.Count;
  }
  for (int v = 0; v < 256; ++v) EXPECT_EQ(ShiftRightOneBit(static_cast<std::uint8_t>(v)), v / 2);
}

}  // namespace
}  // namespace kelvaron
