// The writers of the frame format, checked by reading their bytes back with the core's reader.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "loader/ax25_frame.h"
#include "loader/kiss_reader.h"
#include "loader/kiss_writer.h"
#include "loader/log_files.h"

namespace kelvaron {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The frames the reader hands over: slots 1 to FrameLength of each.
struct Frames : FrameSink {
  // One byte vector per frame, in the order the reader hands the frames over.
  std::vector<Bytes> Slots;
  bool OnKissFrame(const KissReader& reader, FrameEnd end) override {
    // Every frame in these logs must end with its closing FEND, not be cut off by the end of
    // input.
    EXPECT_EQ(end, FrameEnd::Complete);
    Bytes slots;
    // The tests below expect slot 1 to be the command byte and slot FrameLength the closing FEND,
    // with the unescaped payload between them.
    for (int s = 1; s <= reader.FrameLength(); ++s) slots.push_back(reader.Buffer()[s]);
    Slots.push_back(slots);
    return true;
  }
};

// Runs a whole log through the reader, with Feed followed by Finish as in every use here.
std::vector<Bytes> ReadBack(const Bytes& log) {
  KissReader reader;
  Frames frames;
  reader.Feed(log, frames);
  reader.Finish(frames);
  return frames.Slots;
}

struct KissCase {
  const char* Name;
  std::uint8_t Command;
  Bytes Payload;
  Bytes Written;  // between the FENDs
};

TEST(KissWriter, EscapesAndReadsBack) {
  // Only FEND and FESC are escaped, as FESC TFEND and FESC TFESC. TFEND and TFESC on their own
  // stay plain, and the command byte is escaped the same way as the payload.
  const KissCase cases[] = {
      {"Plain", 0x00, {0x41, 0x42}, {0x00, 0x41, 0x42}},
      {"Empty", 0x09, {}, {0x09}},
      {"Fend", 0x00, {FEND}, {0x00, FESC, TFEND}},
      {"Fesc", 0x00, {FESC}, {0x00, FESC, TFESC}},
      {"TfendTfescStayPlain", 0x00, {TFEND, TFESC}, {0x00, TFEND, TFESC}},
      {"EscapedPairAtTheEnd", 0x00, {0x41, FESC, FEND}, {0x00, 0x41, FESC, TFESC, FESC, TFEND}},
      {"SpecialCommandByte", FEND, {0x01}, {FESC, TFEND, 0x01}},
      {"FescThenTfend", 0x10, {FESC, TFEND}, {0x10, FESC, TFESC, TFEND}},
  };
  for (const KissCase& c : cases) {
    Bytes log;
    AppendKissFrame(log, c.Command, c.Payload);
    // The written frame is the escaped bytes between one opening FEND and one closing FEND.
    Bytes expected{FEND};
    expected.insert(expected.end(), c.Written.begin(), c.Written.end());
    expected.push_back(FEND);
    EXPECT_EQ(log, expected) << c.Name;

    // Read back: the command byte, the payload as it was, and the closing FEND.
    Bytes slots{c.Command};
    slots.insert(slots.end(), c.Payload.begin(), c.Payload.end());
    // The reader keeps the closing FEND as the last slot.
    slots.push_back(FEND);
    const std::vector<Bytes> frames = ReadBack(log);
    ASSERT_EQ(frames.size(), 1u) << c.Name;
    EXPECT_EQ(frames[0], slots) << c.Name;
  }
}

TEST(KissWriter, EveryByteValueSurvivesInALogOfManyFrames) {
  // One frame per byte value, each surrounded by the specials, written one after another.
  Bytes log;
  std::vector<Bytes> payloads;
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    // Each payload puts the byte value next to FESC, FEND, TFEND and TFESC, so any byte after an
    // escape sequence, and an escape at any position, must decode correctly.
    payloads.push_back({FESC, b, FEND, b, TFEND, TFESC, b});
    // Command bytes cycle from 0 to 15 with v % 16.
    AppendKissFrame(log, static_cast<std::uint8_t>(v % 16), payloads.back());
  }
  const std::vector<Bytes> frames = ReadBack(log);
  // One frame per byte value, 256 in all, none merged or lost at the frame boundaries.
  ASSERT_EQ(frames.size(), payloads.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Bytes slots{static_cast<std::uint8_t>(i % 16)};
    slots.insert(slots.end(), payloads[i].begin(), payloads[i].end());
    slots.push_back(FEND);
    EXPECT_EQ(frames[i], slots) << "frame " << i;
  }
}

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

// Builds a UTC time at millisecond precision from a calendar date and clock fields.
Millis At(std::chrono::year_month_day date, int h, int m, int s, int ms) {
  using namespace std::chrono;
  return Millis{sys_days{date}} + hours{h} + minutes{m} + seconds{s} + milliseconds{ms};
}

TEST(KissWriter, ReceptionTimeTextReadsBackAsTheRecordsTime) {
  using namespace std::chrono;
  struct Case {
    Millis Time;
    const char* Text;
  };
  const Case cases[] = {
      {At(2014y / May / 10, 12, 34, 56, 789), "2014/05/10 12:34:56.789 UTC"},
      {At(2014y / May / 10, 12, 34, 56, 7), "2014/05/10 12:34:56.007 UTC"},
      {At(1970y / January / 1, 0, 0, 0, 0), "1970/01/01 00:00:00.000 UTC"},
      {At(1969y / December / 31, 23, 59, 59, 999), "1969/12/31 23:59:59.999 UTC"},
      {At(1999y / December / 31, 23, 59, 59, 999), "1999/12/31 23:59:59.999 UTC"},
      {At(2000y / February / 29, 6, 5, 4, 30), "2000/02/29 06:05:04.030 UTC"},
      // Past the end of 32-bit Unix time.
      {At(2038y / January / 19, 3, 14, 8, 1), "2038/01/19 03:14:08.001 UTC"},
      {At(2100y / March / 1, 0, 0, 0, 500), "2100/03/01 00:00:00.500 UTC"},
  };
  for (const Case& c : cases) {
    // The text form is year/month/day, a 24-hour time with three-digit milliseconds (7 ms gives
    // .007), then " UTC". Times before 1970 and after 2038 use the same form.
    const std::string text = FormatReceptionTime(c.Time);
    EXPECT_EQ(text, c.Text);

    Bytes log;
    // The time text is followed by three semicolon fields, as in the export fixture.
    AppendTimeFrame(log, text + ";-1234;-87;5");
    // One mission frame after the time frame gives the single record that takes this time.
    AppendKissFrame(log, 0x00, Ax25UiFrame({"CQ", 0}, {MissionCallsign, 0}, Bytes(226)));
    LoadRun loader;
    LoadLogBytes(loader, log);
    ASSERT_EQ(loader.RecordCount(), 1) << c.Text;
    // The record keeps the time text exactly as written.
    EXPECT_EQ(loader.Records()[1].UtcText, c.Text);
  }
}

struct AddressCase {
  const char* Name;
  Ax25Station Destination;
  Ax25Station Source;
  Bytes Header;  // slots 2 to 17
  const char* SourceText;
};

TEST(Ax25Frame, HeaderOfAUiCommandFrame) {
  // Destination SSID bytes carry the command bit, source SSID bytes the extension bit.
  const AddressCase cases[] = {
      {"MissionSsid0",
       {"CQ", 0},
       {"Q7ZXV", 0},
       {0x86, 0xA2, 0x40, 0x40, 0x40, 0x40, 0xE0, 0xA2, 0x6E, 0xB4, 0xB0, 0xAC, 0x40, 0x61, 0x03,
        0xF0},
       "Q7ZXV"},
      {"MissionSsid1",
       {"TLM", 0},
       {"Q7ZXV", 1},
       {0xA8, 0x98, 0x9A, 0x40, 0x40, 0x40, 0xE0, 0xA2, 0x6E, 0xB4, 0xB0, 0xAC, 0x40, 0x63, 0x03,
        0xF0},
       "Q7ZXV-1"},
      {"Ssid15BothWays",
       {"APRS", 15},
       {"DK0XX", 15},
       {0x82, 0xA0, 0xA4, 0xA6, 0x40, 0x40, 0xFE, 0x88, 0x96, 0x60, 0xB0, 0xB0, 0x40, 0x7F, 0x03,
        0xF0},
       "DK0XX-15"},
      {"SixCharactersAndLongerCallsignsCut",
       {"BEACONX", 10},
       {"OE3YYYZ", 10},
       {0x84, 0x8A, 0x82, 0x86, 0x9E, 0x9C, 0xF4, 0x9E, 0x8A, 0x66, 0xB2, 0xB2, 0xB2, 0x75, 0x03,
        0xF0},
       "OE3YYY-10"},
      {"SsidAboveFifteenKeepsItsLowBits",
       {"CQ", 16},
       {"Q7ZXV", 17},
       {0x86, 0xA2, 0x40, 0x40, 0x40, 0x40, 0xE0, 0xA2, 0x6E, 0xB4, 0xB0, 0xAC, 0x40, 0x63, 0x03,
        0xF0},
       "Q7ZXV-1"},
  };
  // The information bytes include FEND, so reading back checks that escaping inside the
  // information field is undone.
  const Bytes info{0x01, FEND, 0x02};
  // The cases show callsigns cut to six characters and SSIDs above 15 keeping their low four bits
  // (17 reads back as 1). A source SSID of 0 gives the bare callsign as text.
  for (const AddressCase& c : cases) {
    const Bytes frame = Ax25UiFrame(c.Destination, c.Source, info);
    Bytes expected = c.Header;
    expected.insert(expected.end(), info.begin(), info.end());
    // The frame is the 16 header bytes followed by the information bytes unchanged.
    EXPECT_EQ(frame, expected) << c.Name;

    // In a log, the reader finds the source at slots 9 to 15 and the information at 18.
    Bytes log;
    AppendKissFrame(log, 0x00, frame);
    KissReader reader;
    Frames frames;
    reader.Feed(log, frames);
    reader.Finish(frames);
    // The source text is read from the reader's buffer, not from the frame bytes, so it also
    // checks the slot positions.
    EXPECT_EQ(SourceAddressText(reader.Buffer()), c.SourceText) << c.Name;
    EXPECT_EQ(reader.Buffer()[TelemetryFirstSlot], 0x01) << c.Name;
    EXPECT_EQ(reader.Buffer()[TelemetryFirstSlot + 1], FEND) << c.Name;
  }
}

TEST(Ax25Frame, SsidBytesAsGiven) {
  // The lower-level calls write what they are given, for frames of older stations.
  Bytes header;
  // The SSID bytes are written unchanged, so 0x60 and 0x61 appear exactly as given.
  AppendAx25Header(header, "CQ", 0x60, "Q7ZXV", 0x61);
  EXPECT_EQ(header, (Bytes{0x86, 0xA2, 0x40, 0x40, 0x40, 0x40, 0x60, 0xA2, 0x6E, 0xB4, 0xB0, 0xAC,
                           0x40, 0x61, 0x03, 0xF0}));
  // Worked values: SSID 0 with nothing set gives 0x60. The last-address flag adds 0x01, so SSID 1
  // gives 0x60 | 0x02 | 0x01 = 0x63. The command bit adds 0x80, so SSID 15 gives 0x60 | 0x1E |
  // 0x80 = 0xFE.
  EXPECT_EQ(Ax25SsidByte(0, Ax25CommandBit::Clear, Ax25LastAddress::No), 0x60);
  EXPECT_EQ(Ax25SsidByte(1, Ax25CommandBit::Clear, Ax25LastAddress::Yes), 0x63);
  EXPECT_EQ(Ax25SsidByte(15, Ax25CommandBit::Set, Ax25LastAddress::No), 0xFE);
}

}  // namespace
}  // namespace kelvaron
