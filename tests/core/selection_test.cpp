// Choosing what an export writes: times typed by a user, the records within a time range,
// channel lists with names and patterns, and the listing of every channel.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "telemetry/channel_selection.h"
#include "telemetry/channel_table.h"
#include "telemetry/reception_time.h"
#include "telemetry/record_selection.h"

namespace kelvaron {
namespace {

// Each case pairs typed text with the ISO text that FormatIsoUtc gives back. Between them they
// accept a space or T between date and time, optional seconds, one to three fraction digits scaled
// to milliseconds (".5" becomes .500, ".05" becomes .050), an optional trailing Z, a leap day in
// 2040 and an instant just before 1970.
TEST(UtcTimeArgument, AcceptedForms) {
  const struct {
    const char* Text;
    const char* Iso;
  } cases[] = {
      {"2014-05-10T08:00:00.250Z", "2014-05-10T08:00:00.250Z"},
      {"2014-05-10 08:00", "2014-05-10T08:00:00.000Z"},
      {"2014-05-10T08:00", "2014-05-10T08:00:00.000Z"},
      {"2014-05-10T08:00Z", "2014-05-10T08:00:00.000Z"},
      {"2014-05-10 23:59:59", "2014-05-10T23:59:59.000Z"},
      {"2014-05-10T08:00:01.5", "2014-05-10T08:00:01.500Z"},
      {"2014-05-10T08:00:01.05Z", "2014-05-10T08:00:01.050Z"},
      {"2014-05-10 08:00:01.999", "2014-05-10T08:00:01.999Z"},
      {"2040-02-29T00:00", "2040-02-29T00:00:00.000Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    const UtcTimeArgument parsed = ParseUtcTimeArgument(c.Text);
    // ASSERT rather than EXPECT, so a failed parse stops here before the optional is dereferenced
    // on the next line.
    ASSERT_TRUE(parsed.Time.has_value()) << c.Text << ": " << parsed.Problem;
    EXPECT_EQ(FormatIsoUtc(*parsed.Time), c.Iso) << c.Text;
    // A successful parse must also leave Problem empty.
    EXPECT_EQ(parsed.Problem, "");
  }
}

// Two kinds of refusal. Text of the right shape that names an impossible date or time quotes only
// that part, as in "no such date: 2013-02-29" (2013 has no leap day) or hour 24, minute 60 and
// second 60. Text of the wrong shape is quoted whole, followed by the form hint.
TEST(UtcTimeArgument, RefusedWithTheReason) {
  // Appended to every shape error. The cases below refuse a date alone, one-digit hours or
  // seconds, an empty or four-digit fraction, a doubled Z, an offset, two blanks, a leading blank
  // and a lower-case t.
  const std::string form = " (use YYYY-MM-DDTHH:MM[:SS[.fff]][Z], e.g. 2014-05-10T08:00:00.250Z)";
  const struct {
    const char* Text;
    std::string Problem;
  } cases[] = {
      {"2014-02-30T12:00", "no such date: 2014-02-30"},
      {"2014-13-01 12:00", "no such date: 2014-13-01"},
      {"2013-02-29 12:00", "no such date: 2013-02-29"},
      {"2014-05-10T24:00", "no such time of day: 24:00"},
      {"2014-05-10T12:60", "no such time of day: 12:60"},
      {"2014-05-10T12:00:60", "no such time of day: 12:00:60"},
      {"", "not a UTC time: ''" + form},
      {"2014-05-10", "not a UTC time: '2014-05-10'" + form},
      {"2014/05/10 12:00:00", "not a UTC time: '2014/05/10 12:00:00'" + form},
      {"2014-05-10T8:00", "not a UTC time: '2014-05-10T8:00'" + form},
      {"2014-05-10T08", "not a UTC time: '2014-05-10T08'" + form},
      {"2014-05-10T08:00:1", "not a UTC time: '2014-05-10T08:00:1'" + form},
      {"2014-05-10T08:00:00.", "not a UTC time: '2014-05-10T08:00:00.'" + form},
      {"2014-05-10T08:00:00.1234", "not a UTC time: '2014-05-10T08:00:00.1234'" + form},
      {"2014-05-10T08:00:00ZZ", "not a UTC time: '2014-05-10T08:00:00ZZ'" + form},
      {"2014-05-10T08:00+02:00", "not a UTC time: '2014-05-10T08:00+02:00'" + form},
      {"2014-05-10  08:00", "not a UTC time: '2014-05-10  08:00'" + form},
      {" 2014-05-10 08:00", "not a UTC time: ' 2014-05-10 08:00'" + form},
      {"2014-05-10t08:00", "not a UTC time: '2014-05-10t08:00'" + form},
  };
  for (const auto& c : cases) {
    const UtcTimeArgument parsed = ParseUtcTimeArgument(c.Text);
    // A refused text must leave Time empty.
    EXPECT_FALSE(parsed.Time.has_value()) << c.Text;
    EXPECT_EQ(parsed.Problem, c.Problem) << c.Text;
  }
}

// Records 1 to 6 with times a few seconds apart; record 4 has none, record 5 one that is no
// time.
RecordStore TimedStore() {
  RecordStore store;
  const char* times[] = {"2014/05/10 07:59:59.999 UTC",
                         "2014/05/10 08:00:00.000 UTC",
                         "2014/05/10 08:00:00.250 UTC",
                         "",
                         "not a time",
                         "2014/05/10 08:00:01 UTC"};
  // Record numbers start at 1, so record n takes times[n - 1]. Record 6's text has no
  // milliseconds, and records 4 and 5 give RecordsWithin nothing to compare.
  for (int n = 1; n <= 6; ++n) store[n].UtcText = times[n - 1];
  return store;
}

// Only used with texts that the cases above show are accepted, so the optional holds a time when
// it is dereferenced.
ReceptionTime At(const char* iso) {
  return *ParseUtcTimeArgument(iso).Time;
}

// Tracing "from 08:00": record 1 (07:59:59.999) falls before the bound, and records 4 and 5 have
// no time, so once a bound is set untimed records drop out. Records 2 (equal to the bound), 3 and
// 6 are kept. A window from .001 to .249 falls between records 2 and 3, so it keeps nothing. A
// from after to keeps nothing and raises no error.
TEST(RecordSelection, RecordsWithinATimeRangeKeepTheirNumbers) {
  const RecordStore store = TimedStore();
  const std::vector<int> all = RecordRange(1, 6);
  const struct {
    std::optional<ReceptionTime> From;
    std::optional<ReceptionTime> To;
    std::vector<int> Kept;
  } cases[] = {
      {std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6}},  // no range: every record, timed or not
      {At("2014-05-10 08:00"), std::nullopt, {2, 3, 6}},
      {std::nullopt, At("2014-05-10 08:00"), {1, 2}},
      {At("2014-05-10 08:00"), At("2014-05-10 08:00:00.250"), {2, 3}},  // both bounds included
      {At("2014-05-10 08:00:00.001"), At("2014-05-10 08:00:00.249"), {}},
      {At("2014-05-10 08:00:01"), At("2014-05-10 08:00:01"), {6}},
      {At("2014-05-10 09:00"), At("2014-05-10 08:00"), {}},  // from after to
  };
  for (const auto& c : cases) {
    // A nullopt bound leaves that side open.
    const TimeRange range{c.From, c.To};
    EXPECT_EQ(RecordsWithin(store, all, range), c.Kept);
  }
  // Candidates that do not start at 1, as a store of the newest records would give them.
  EXPECT_EQ(RecordsWithin(store, RecordRange(3, 6), {At("2014-05-10 08:00"), std::nullopt}),
            (std::vector<int>{3, 6}));
}

// RecordRange includes both ends, and a first number above the last gives an empty list rather
// than counting down. AllChannels holds 0 to ChannelCount - 1 in ascending order.
TEST(RecordSelection, Ranges) {
  EXPECT_EQ(RecordRange(1, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(RecordRange(9998, 10000), (std::vector<int>{9998, 9999, 10000}));
  EXPECT_TRUE(RecordRange(1, 0).empty());
  EXPECT_EQ(AllChannels.front(), 0);
  EXPECT_EQ(AllChannels.back(), ChannelCount - 1);
  EXPECT_TRUE(std::is_sorted(AllChannels.begin(), AllChannels.end()));
}

// Exact, case-sensitive scan of the table. A misspelt name in a case gives -1, which makes that
// case's comparison fail instead of silently dropping the name.
int IndexOf(std::string_view name) {
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (ChannelTable[static_cast<std::size_t>(ch)].Name == name) return ch;
  }
  return -1;
}

// Sorted because ParseChannelList returns channels in table order, whatever order the names were
// given in.
std::vector<int> Indexes(std::initializer_list<std::string_view> names) {
  std::vector<int> indexes;
  for (const std::string_view name : names) indexes.push_back(IndexOf(name));
  std::sort(indexes.begin(), indexes.end());
  return indexes;
}

// substr clamps at the name's length, so a name shorter than the prefix just compares unequal.
std::vector<int> Matching(std::string_view prefix) {
  std::vector<int> indexes;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (ChannelTable[static_cast<std::size_t>(ch)].Name.substr(0, prefix.size()) == prefix) {
      indexes.push_back(ch);
    }
  }
  return indexes;
}

// The cases show that blanks around names are trimmed and that repeats and overlapping patterns
// give each channel once. They also show ? standing for one character, [2] for a set, [!2] for its
// complement and * for every channel. The first case shows SYSTEM_OS_TIME is channel 0.
TEST(ChannelList, NamesAndPatternsInChannelOrder) {
  const struct {
    const char* List;
    std::vector<int> Channels;
  } cases[] = {
      {"SYSTEM_OS_TIME", {0}},
      {"TIGER_BVMON_BATT,SYSTEM_OS_TIME", Indexes({"SYSTEM_OS_TIME", "TIGER_BVMON_BATT"})},
      {" SYSTEM_OS_PRCT , SYSTEM_OS_TIME ", Indexes({"SYSTEM_OS_TIME", "SYSTEM_OS_PRCT"})},
      {"SYSTEM_OS_TIME,SYSTEM_OS_TIME,SYSTEM_OS_*",
       Indexes({"SYSTEM_OS_TIME", "SYSTEM_OS_IDLE", "SYSTEM_OS_PRCT"})},
      {"TIGER_*", Matching("TIGER_")},
      {"SYSTEM_PIC_RESET_*,SYSTEM_PIC_RESET_POR", Matching("SYSTEM_PIC_RESET_")},
      {"SYSTEM_SA?_TEMP", Indexes({"SYSTEM_SA1_TEMP", "SYSTEM_SA2_TEMP"})},
      {"SYSTEM_SA[2]_TEMP", Indexes({"SYSTEM_SA2_TEMP"})},
      {"SYSTEM_SA[!2]_TEMP", Indexes({"SYSTEM_SA1_TEMP"})},
      {"*", std::vector<int>(AllChannels.begin(), AllChannels.end())},
  };
  for (const auto& c : cases) {
    const ChannelListResult result = ParseChannelList(c.List);
    // Problem is printed so a failing case shows why it was refused.
    EXPECT_TRUE(result.Ok()) << c.List << ": " << result.Problem;
    EXPECT_EQ(result.Channels, c.Channels) << c.List;
  }
}

// Names are matched case-sensitively, so "system_os_time" is refused. For a list, the first
// failing item is reported. An empty or blank list, and an empty item before, between or after
// commas, have their own messages with no closest names. A pattern that matches nothing says
// "matches" instead of "named".
TEST(ChannelList, ProblemsNameTheClosestChannels) {
  const struct {
    const char* List;
    const char* Problem;
  } cases[] = {
      {"TIGER_BVMON_BAT",
       "no channel named 'TIGER_BVMON_BAT'; closest: TIGER_BVMON_BATT, TIGER_BVMON_BATT_UB, "
       "TIGER_BIMON_BATT_CHARGE"},
      {"system_os_time",
       "no channel named 'system_os_time'; closest: SYSTEM_OS_TIME, SYSTEM_OS_IDLE, "
       "SYSTEM_OS_PRCT"},
      {"SYSTEM_OS_TIME,SYSTME_OS_PRCT",
       "no channel named 'SYSTME_OS_PRCT'; closest: SYSTEM_OS_PRCT, SYSTEM_OS_TIME, "
       "SYSTEM_OS_IDLE"},
      // Every TIGER_ channel is one letter away; the first ones in channel order are named.
      {"TIGR_*",
       "no channel matches 'TIGR_*'; closest: TIGER_EnableControl, TIGER_EnableControl_Shunt, "
       "TIGER_EnableControl_BCCDefualt"},
      {"", "no channel given"},
      {" \t", "no channel given"},
      {" , ", "an empty name in the channel list ' , '"},
      {"SYSTEM_OS_TIME,,SYSTEM_OS_PRCT",
       "an empty name in the channel list 'SYSTEM_OS_TIME,,SYSTEM_OS_PRCT'"},
      {"SYSTEM_OS_TIME,", "an empty name in the channel list 'SYSTEM_OS_TIME,'"},
  };
  for (const auto& c : cases) {
    const ChannelListResult result = ParseChannelList(c.List);
    EXPECT_FALSE(result.Ok()) << c.List;
    // Any problem leaves Channels empty, even when other items in the list were valid.
    EXPECT_TRUE(result.Channels.empty()) << c.List;
    EXPECT_EQ(result.Problem, c.Problem) << c.List;
  }
}

TEST(ChannelList, ClosestNames) {
  // A near miss comes first whatever the case; a pattern is measured against what it matches.
  EXPECT_EQ(ClosestChannelNames("tiger_bvmon_batt", 1),
            (std::vector<std::string_view>{"TIGER_BVMON_BATT"}));
  EXPECT_EQ(ClosestChannelNames("SYSTEM_SA1_TMP", 2),
            (std::vector<std::string_view>{"SYSTEM_SA1_TEMP", "SYSTEM_SA2_TEMP"}));
  // A pattern is compared with the names it could match. "SA*" stands for the digit, so the
  // TMP/TEMP difference decides the order and ties keep channel order.
  EXPECT_EQ(ClosestChannelNames("SYSTEM_SA*_TMP", 2),
            (std::vector<std::string_view>{"SYSTEM_SA1_TEMP", "SYSTEM_SA2_TEMP"}));
  EXPECT_EQ(ClosestChannelNames("*BOOT_COUNTT", 1),
            (std::vector<std::string_view>{"SYSTEM_BOOT_COUNT"}));
  // A cap of 0 gives nothing. A cap above the table size gives every channel once, never more than
  // ChannelCount.
  EXPECT_EQ(ClosestChannelNames("x", 0).size(), 0u);
  EXPECT_EQ(ClosestChannelNames("x", 500).size(), static_cast<std::size_t>(ChannelCount));
}

// The listing is a header line and then one LF-ended line per channel. Line k + 1 describes
// channel k with four tab-separated fields: index, name, unit (which may be empty, as for channel
// 1) and kind name.
TEST(ChannelListing, EveryChannelWithUnitAndKind) {
  const std::string text = FormatChannelListing();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // getline yields no extra line for the final newline, so the count is exactly header plus
  // channels.
  ASSERT_EQ(lines.size(), 1u + ChannelCount);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(lines[0], "index\tname\tunit\tkind");
  EXPECT_EQ(lines[1], "0\tSYSTEM_OS_TIME\th\tscaled");
  EXPECT_EQ(lines[2], "1\tSYSTEM_PIC_RESET_FLAGS\t\tinteger");
  EXPECT_EQ(lines[3], "2\tSYSTEM_PIC_RESET_POR\t\tflag");
  EXPECT_EQ(lines[20], "19\tSYSTEM_OS_PRCT\t%\tinteger");
  // Indexed by the enum value, so this assumes ChannelKind takes the values 0, 1 and 2.
  int kinds[3] = {};
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const std::string& line = lines[static_cast<std::size_t>(ch) + 1];
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(ch)];
    const ChannelKind kind = KindOf(ch);
    ++kinds[static_cast<int>(kind)];
    // Scaled channels are exactly those shown with two decimals; flags are bits of a field.
    EXPECT_EQ(kind == ChannelKind::Scaled, info.IsScaled()) << info.Name;
    // With Scaled and Flag fixed by these two checks, the third kind (listed as integer) covers
    // every unscaled channel with a negative Bit.
    EXPECT_EQ(kind == ChannelKind::Flag, !info.IsScaled() && info.Bit >= 0) << info.Name;
    EXPECT_EQ(line, std::to_string(ch) + '\t' + std::string(info.Name) + '\t' +
                        std::string(info.Unit) + '\t' + std::string(ChannelKindName(kind)));
  }
  EXPECT_EQ(kinds[0] + kinds[1] + kinds[2], ChannelCount);
  // The sum shows every channel falls into one of the three counted kinds. The second check
  // requires at least one flag channel.
  EXPECT_GT(kinds[static_cast<int>(ChannelKind::Flag)], 0);
}

}  // namespace
}  // namespace kelvaron
