/*
 * Tests the limits feature end to end: limits text is parsed into a table of per-channel sections
 * plus a list of problems, the table checks values against each channel's bounds, tables overlay
 * one another, files are read from disk in a given order, and bound states are formatted as text
 * lines and JSON. The parameterized suites take tables of cases. File cases give text and the
 * sections and problems it must yield. Level cases give limits and the bound each value must land
 * on, checked through both `Check` and `Evaluate`. Later tests run the example file against the
 * sample logs and check that the build puts that file where the programs look.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "export/table_csv.h"
#include "limits/limits.h"
#include "limits/limits_file.h"
#include "limits/limits_text.h"
#include "loader/log_files.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using C = Channel;

// Stands for values beyond every finite bound, and for the infinite bound that `Set` must refuse.
constexpr double Inf = std::numeric_limits<double>::infinity();
// A NaN value must check as `None`, and a NaN bound must be refused by `Set`.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Turns a `Channel` enumerator into the int index that the table API takes.
int Ch(C channel) {
  return ChannelIndex(channel);
}
// Gives the next double toward minus infinity, the first value just past a low bound. For example,
// `Below(3.0)` is the largest double less than 3.0.
double Below(double x) {
  return std::nextafter(x, -Inf);
}
// Gives the next double toward plus infinity, the first value just past a high bound.
double Above(double x) {
  return std::nextafter(x, Inf);
}

// Builds limits from the four optional bounds, given in ascending order, and leaves `Alarm` at its
// default.
ChannelLimits Bounds(std::optional<double> redLow, std::optional<double> yellowLow,
                     std::optional<double> yellowHigh, std::optional<double> redHigh) {
  ChannelLimits l;
  l.RedLow = redLow;
  l.YellowLow = yellowLow;
  l.YellowHigh = yellowHigh;
  l.RedHigh = redHigh;
  return l;
}
// Builds limits with only `Alarm` set, for flag channels. `Set` takes 0 or 1 and refuses 2.
ChannelLimits AlarmOn(int state) {
  ChannelLimits l;
  l.Alarm = state;
  return l;
}
// Short name for `std::nullopt`, so that `Bounds` calls can leave a bound unset.
constexpr std::nullopt_t No = std::nullopt;

// ---------------------------------------------------------------------------------------------
// The file's rules: text in, sections and problems out.

struct Problem {
  // The line in the file, counted from 1. Zero stands for a problem with the file as a whole.
  int Line;
  // Matched as a substring of the message with `find`, so a case can check just the telling part.
  std::string Fragment;  // a part of the message
};

// One parse case: input text, every section it must give, and its problems in order.
struct FileCase {
  const char* Name;
  std::string Text;
  // Each entry must be accepted by `Set`, because the expected table is built from them.
  std::vector<std::pair<C, ChannelLimits>> Sections;  // every section the file gives
  std::vector<Problem> Problems;
};

// Makes gtest print just the case name in failure messages instead of the struct's raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.Name;
}

// Runs once for each entry of `kFileCases`.
class LimitsFileRules : public testing::TestWithParam<FileCase> {};

// Compares the whole table with `==`, which catches a section that should not be there. It then
// compares each expected channel through `Find`, which names the channel that differs.
TEST_P(LimitsFileRules, Parse) {
  const FileCase& c = GetParam();
  const LimitsReadResult r = ParseLimitsText(c.Text, "limits.ini");
  LimitsTable expected;
  for (const auto& [channel, limits] : c.Sections) {
    // `ASSERT_TRUE` stops at once if a case lists limits that `Set` itself would refuse.
    ASSERT_TRUE(expected.Set(Ch(channel), limits)) << InfoOf(channel).Name;
  }
  EXPECT_TRUE(r.Table == expected);
  for (const auto& [channel, limits] : c.Sections) {
    const ChannelLimits* got = r.Table.Find(Ch(channel));
    ASSERT_NE(got, nullptr) << InfoOf(channel).Name;
    EXPECT_EQ(*got, limits) << InfoOf(channel).Name;
  }
  // Problems must match in count and order. Each one must carry the file name passed to the
  // parser.
  ASSERT_EQ(r.Problems.size(), c.Problems.size());
  for (std::size_t i = 0; i < c.Problems.size(); ++i) {
    EXPECT_EQ(r.Problems[i].File, "limits.ini");
    EXPECT_EQ(r.Problems[i].Line, c.Problems[i].Line) << r.Problems[i].Message;
    EXPECT_NE(r.Problems[i].Message.find(c.Problems[i].Fragment), std::string::npos)
        << r.Problems[i].Message;
  }
}

// Gives red_low 3.0 < yellow_low 3.1 < yellow_high 3.4 < red_high 3.5. Several suites reuse it, so
// changing it changes their expected states.
const ChannelLimits PicV = Bounds(3.0, 3.1, 3.4, 3.5);

const FileCase kFileCases[] = {
    {"Empty", "", {}, {}},
    {"CommentsAndBlankLines", "# note\r\n; note\r\n   # indented\r\n\r\n \t \r\n", {}, {}},
    {"FourBoundsAndAFlag",
     "[SYSTEM_PIC_V]\nred_low = 3.0\nyellow_low = 3.1\nyellow_high = 3.4\nred_high = 3.5\n"
     "[SYSTEM_PIC_RESET_BOR]\nalarm = 1\n",
     {{C::SYSTEM_PIC_V, PicV}, {C::SYSTEM_PIC_RESET_BOR, AlarmOn(1)}},
     {}},
    {"AlarmZero", "[MFIB_STATUS_MFIB_PWR]\nalarm=0", {{C::MFIB_STATUS_MFIB_PWR, AlarmOn(0)}}, {}},
    {"OnlyRedHigh",
     "[SYSTEM_OS_PRCT]\nred_high=80",
     {{C::SYSTEM_OS_PRCT, Bounds(No, No, No, 80)}},
     {}},
    {"OnlyYellows",
     "[SYSTEM_LNA_I]\nyellow_high=25\nyellow_low=17",
     {{C::SYSTEM_LNA_I, Bounds(No, 17, 25, No)}},
     {}},
    {"LowSideOnly",
     "[TIGER_BVMON_BATT]\nred_low=7\nyellow_low=7.4",
     {{C::TIGER_BVMON_BATT, Bounds(7, 7.4, No, No)}},
     {}},
    {"EqualBoundsAreInOrder",
     "[SYSTEM_PIC_V]\nred_low=3\nyellow_low=3\nyellow_high=3\nred_high=3",
     {{C::SYSTEM_PIC_V, Bounds(3, 3, 3, 3)}},
     {}},
    {"EmptySectionIsASection", "[SYSTEM_PIC_V]\n", {{C::SYSTEM_PIC_V, {}}}, {}},
    {"AFlagWordTakesBounds",
     "[SYSTEM_PIC_RESET_FLAGS]\nred_high=255",
     {{C::SYSTEM_PIC_RESET_FLAGS, Bounds(No, No, No, 255)}},
     {}},
    {"BlanksAndTabsTrimmed",
     "  [ \tSYSTEM_PIC_V  ]\t\n\t red_low \t=\t 3.0 \t\n",
     {{C::SYSTEM_PIC_V, Bounds(3.0, No, No, No)}},
     {}},
    {"NamesAndKeysInAnyCase",
     "[system_pic_v]\nRED_LOW=3\n[tiger_enablecontrol_shunt]\nAlarm=1",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}, {C::TIGER_EnableControl_Shunt, AlarmOn(1)}},
     {}},
    {"NumberForms",
     "[SYSTEM_PIC_V]\nred_low=-0.5\nyellow_low=+2\nyellow_high=1e3\nred_high=1E+04",
     {{C::SYSTEM_PIC_V, Bounds(-0.5, 2, 1000, 10000)}},
     {}},
    {"ByteOrderMark",
     "\xEF\xBB\xBF[SYSTEM_PIC_V]\nred_low=3",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {}},
    {"LoneCrEndsLines",
     "[SYSTEM_PIC_V]\rred_low=3\rbad\r",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{3, "expected"}}},
    {"CrLfIsOneLineEnd",
     "[SYSTEM_PIC_V]\r\n\r\nred_low=x\r\n",
     {{C::SYSTEM_PIC_V, {}}},
     {{3, "\"x\" is not a number"}}},
    {"RepeatedSectionContinues",
     "[SYSTEM_PIC_V]\nred_low=3\n[SYSTEM_LNA_I]\nred_low=15\n[SYSTEM_PIC_V]\nred_high=3.5\n",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, 3.5)}, {C::SYSTEM_LNA_I, Bounds(15, No, No, No)}},
     {}},

    // Bad lines: reported with their line, the rest applies.
    {"KeyOutsideAnySection",
     "red_low=1\n[SYSTEM_PIC_V]\nred_low=3",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{1, "red_low outside any [CHANNEL] section"}}},
    {"UnknownKey",
     "[SYSTEM_PIC_V]\nred_lo=3\nred_low=3\ncolour=red",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{2, "unknown key \"red_lo\""}, {4, "unknown key \"colour\""}}},
    {"AlarmOnAValueChannel",
     "[SYSTEM_PIC_V]\nalarm=1\nred_high=3.5",
     {{C::SYSTEM_PIC_V, Bounds(No, No, No, 3.5)}},
     {{2, "alarm is for flag channels; SYSTEM_PIC_V takes red_low"}}},
    {"BoundsOnAFlagChannel",
     "[SYSTEM_PIC_RESET_BOR]\nred_high=0.5\nyellow_low=0\nalarm=1",
     {{C::SYSTEM_PIC_RESET_BOR, AlarmOn(1)}},
     {{2, "SYSTEM_PIC_RESET_BOR is a flag channel"},
      {3, "takes only alarm (0 or 1), not yellow_low"}}},
    {"AlarmNeitherZeroNorOne",
     "[SYSTEM_PIC_RESET_BOR]\nalarm=2\nalarm=1.0\nalarm=yes\nalarm=\n",
     {{C::SYSTEM_PIC_RESET_BOR, {}}},
     {{2, "alarm is 0 or 1, not \"2\""},
      {3, "not \"1.0\""},
      {4, "not \"yes\""},
      {5, "alarm has no value"}}},
    {"DuplicateKey",
     "[SYSTEM_PIC_V]\nred_low=3\nred_low=2.9\n",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{3, "red_low given twice for SYSTEM_PIC_V (first on line 2)"}}},
    {"DuplicateKeyAcrossRepeatedSections",
     "[SYSTEM_PIC_V]\nred_low=3\n[SYSTEM_PIC_V]\nred_low=2",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{4, "given twice"}}},
    {"ABadValueDoesNotTakeTheKey",
     "[SYSTEM_PIC_V]\nred_low=three\nred_low=3",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{2, "red_low: \"three\" is not a number"}}},
    {"NotNumbers",
     "[SYSTEM_PIC_V]\nred_low=3,0\nred_low=inf\nred_low=nan\nred_low=1e999\nred_low=0x10\n"
     "red_low=+-1\nred_low=3.0 # volts\nred_low=\nred_low=3\n",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{2, "\"3,0\" is not a number"},
      {3, "\"inf\""},
      {4, "\"nan\""},
      {5, "\"1e999\""},
      {6, "\"0x10\""},
      {7, "\"+-1\""},
      {8, "\"3.0 # volts\""},
      {9, "red_low has no value"}}},
    {"BoundsOutOfOrder",
     "[SYSTEM_PIC_V]\nred_high=3.5\nyellow_high=3.6\nyellow_low=3.1\nred_low=3.2\nred_low=3\n",
     {{C::SYSTEM_PIC_V, Bounds(3, 3.1, No, 3.5)}},
     {{3, "yellow_high = 3.6 is above red_high = 3.5"},
      {5, "red_low = 3.2 is above yellow_low = 3.1"}}},
    {"OrderAgainstEveryEarlierBound",
     "[SYSTEM_PIC_V]\nred_low=3\nred_high=3.5\nyellow_low=2.9\nyellow_high=3.6",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, 3.5)}},
     {{4, "yellow_low = 2.9 is below red_low = 3"},
      {5, "yellow_high = 3.6 is above red_high = 3.5"}}},
    {"UnknownChannelSkipsItsSectionOnce",
     "[NO_SUCH_CHANNEL]\nred_low=1\nnonsense\nalarm=7\n[SYSTEM_PIC_V]\nred_low=3",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{1, "unknown channel \"NO_SUCH_CHANNEL\""}}},
    {"HeaderWithoutBracket",
     "[SYSTEM_PIC_V\nred_low=3\n[SYSTEM_LNA_I]\nred_low=15",
     {{C::SYSTEM_LNA_I, Bounds(15, No, No, No)}},
     {{1, "without \"]\""}}},
    {"TextAfterTheBracket", "[SYSTEM_PIC_V] # volts\nred_low=3", {}, {{1, "without \"]\""}}},
    {"EmptyHeader", "[]\nred_low=3", {}, {{1, "unknown channel \"\""}}},
    {"BadHeaderEndsTheSectionBefore",
     "[SYSTEM_PIC_V]\nred_low=3\n[NOPE]\nred_high=3.5",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{3, "unknown channel \"NOPE\""}}},
    {"LineWithoutEquals",
     "[SYSTEM_PIC_V]\nred_low 3\nred_low=3",
     {{C::SYSTEM_PIC_V, Bounds(3, No, No, No)}},
     {{2, "expected \"[CHANNEL]\" or \"key = value\""}}},
};

// The case name becomes the test name, so each name must be unique and hold only identifier
// characters.
INSTANTIATE_TEST_SUITE_P(Limits, LimitsFileRules, testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LimitsFile, ProblemTexts) {
  const LimitsReadResult r =
      ParseLimitsText("[SYSTEM_PIC_V]\nred_high=3\nyellow_high=3.4\n", "/etc/x/limits.ini");
  ASSERT_EQ(r.Problems.size(), 1U);
  EXPECT_EQ(FormatLimitsProblem(r.Problems[0]),
            "/etc/x/limits.ini:3: yellow_high = 3.4 is above red_high = 3");
  EXPECT_EQ(FormatLimitsProblem({"a.ini", 0, "No such file or directory"}),
            "a.ini: No such file or directory");
}

// A file of nothing but bad lines lists a bounded number of them and says so.
TEST(LimitsFile, ProblemsAreBounded) {
  // Five thousand lines, each of which is a problem, far more than the list keeps.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "junk\n";
  const LimitsReadResult r = ParseLimitsText(text, "junk.ini");
  // The list holds `MaxListedProblems` entries and then one closing note.
  ASSERT_EQ(r.Problems.size(), static_cast<std::size_t>(MaxListedProblems) + 1);
  // Every line here is bad, so the first problem left out is on line `MaxListedProblems + 1`, and
  // the note carries that line.
  EXPECT_EQ(r.Problems.back().Line, MaxListedProblems + 1);
  EXPECT_EQ(r.Problems.back().Message, "further problems are not listed");
}

// Names are matched without regard to case, which needs names that differ in more than case.
TEST(LimitsFile, ChannelNamesDifferBeyondCase) {
  // Casts to unsigned char before `tolower`, because passing a negative char is undefined.
  auto lower = [](std::string_view name) {
    std::string s(name);
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  // Checks every pair of channels once. Two names that differ only in case would make a section
  // header ambiguous.
  for (int a = 0; a < ChannelCount; ++a) {
    for (int b = a + 1; b < ChannelCount; ++b) {
      EXPECT_NE(lower(ChannelTable[static_cast<std::size_t>(a)].Name),
                lower(ChannelTable[static_cast<std::size_t>(b)].Name));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Levels at and around every bound: equal is within, the next double beyond is out.

struct LevelCase {
  // Used as the test's printed name.
  const char* Name;
  C Which;
  ChannelLimits Limits;
  // Pairs of a value and the bound that value must land on, checked in order.
  std::vector<std::pair<double, LimitBound>> Values;
};

// Prints just the case name in failure output.
void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << c.Name;
}

// Runs once for each entry of `kLevelCases`.
class LimitLevels : public testing::TestWithParam<LevelCase> {};

// Checks each value twice: alone with `Check`, and through `Evaluate` over a whole record. In that
// record every other channel is 0 and has no limits. So the counts must be exactly one yellow or
// one red, or none, as `LevelOf` maps the bound.
TEST_P(LimitLevels, AtAndAroundEachBound) {
  const LevelCase& c = GetParam();
  LimitsTable table;
  ASSERT_TRUE(table.Set(Ch(c.Which), c.Limits));
  // The array and the states are reused across values, so `Evaluate` must overwrite the state left
  // by the previous value.
  std::array<double, ChannelCount> values{};
  LimitStates states{};
  for (const auto& [value, bound] : c.Values) {
    EXPECT_EQ(table.Check(Ch(c.Which), value), bound) << value;
    values[static_cast<std::size_t>(Ch(c.Which))] = value;
    const LimitCounts counts = table.Evaluate(values, states);
    EXPECT_EQ(states[static_cast<std::size_t>(Ch(c.Which))], bound) << value;
    const LimitLevel level = LevelOf(bound);
    EXPECT_EQ(counts,
              (LimitCounts{level == LimitLevel::Yellow ? 1 : 0, level == LimitLevel::Red ? 1 : 0}))
        << value;
  }
}

using B = LimitBound;

const LevelCase kLevelCases[] = {
    {"FourBounds",
     C::SYSTEM_PIC_V,
     PicV,
     {{-Inf, B::RedLow},
      {-1e300, B::RedLow},
      {Below(3.0), B::RedLow},
      {3.0, B::YellowLow},  // on red_low: within red, still below yellow_low
      {Above(3.0), B::YellowLow},
      {Below(3.1), B::YellowLow},
      {3.1, B::None},
      {Above(3.1), B::None},
      {3.3, B::None},
      {Below(3.4), B::None},
      {3.4, B::None},
      {Above(3.4), B::YellowHigh},
      {Below(3.5), B::YellowHigh},
      {3.5, B::YellowHigh},
      {Above(3.5), B::RedHigh},
      {1e300, B::RedHigh},
      {Inf, B::RedHigh},
      {NaN, B::None}}},
    {"OnlyRedHigh",
     C::SYSTEM_OS_PRCT,
     Bounds(No, No, No, 80),
     {{-Inf, B::None}, {79, B::None}, {80, B::None}, {Above(80), B::RedHigh}, {Inf, B::RedHigh}}},
    {"OnlyRedLow",
     C::TIGER_BVMON_BATT,
     Bounds(7, No, No, No),
     {{-Inf, B::RedLow}, {Below(7), B::RedLow}, {7, B::None}, {Inf, B::None}}},
    {"OnlyYellows",
     C::SYSTEM_LNA_I,
     Bounds(No, 17, 25, No),
     {{-1e300, B::YellowLow},
      {Below(17), B::YellowLow},
      {17, B::None},
      {25, B::None},
      {Above(25), B::YellowHigh},
      {Inf, B::YellowHigh}}},
    {"RedBeforeYellowWhenEqual",
     C::SYSTEM_PIC_V,
     Bounds(3, 3, 4, 4),
     {{Below(3), B::RedLow}, {3, B::None}, {4, B::None}, {Above(4), B::RedHigh}}},
    {"AllBoundsZero",
     C::SYSTEM_PIC_V,
     Bounds(0, 0, 0, 0),
     {{0.0, B::None},
      {-0.0, B::None},
      {std::numeric_limits<double>::denorm_min(), B::RedHigh},
      {-std::numeric_limits<double>::denorm_min(), B::RedLow}}},
    {"NegativeBounds",
     C::SYSTEM_SA2_TEMP,
     Bounds(-60, -45, 70, 85),
     {{Below(-60), B::RedLow}, {-60, B::YellowLow}, {-45, B::None}, {Above(85), B::RedHigh}}},
    {"AlarmOne",
     C::SYSTEM_PIC_RESET_BOR,
     AlarmOn(1),
     {{1, B::Alarm}, {0, B::None}, {Above(1), B::None}, {Below(1), B::None}, {NaN, B::None}}},
    {"AlarmZero",
     C::MFIB_STATUS_MFIB_PWR,
     AlarmOn(0),
     {{0, B::Alarm}, {-0.0, B::Alarm}, {1, B::None}, {Inf, B::None}, {NaN, B::None}}},
    {"EmptySectionNeverOut", C::SYSTEM_PIC_V, {}, {{-Inf, B::None}, {0, B::None}, {Inf, B::None}}},
};

// The case names become test names.
INSTANTIATE_TEST_SUITE_P(Limits, LimitLevels, testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Evaluates one record against four channels, each limited in a different way, and counts the
// results.
TEST(LimitsTable, EvaluatesAWholeRecord) {
  LimitsTable table;
  ASSERT_TRUE(table.Set(Ch(C::SYSTEM_PIC_V), PicV));
  ASSERT_TRUE(table.Set(Ch(C::SYSTEM_OS_PRCT), Bounds(No, No, 45, 80)));
  ASSERT_TRUE(table.Set(Ch(C::SYSTEM_LNA_I), Bounds(15, 17, 25, 28)));
  ASSERT_TRUE(table.Set(Ch(C::SYSTEM_PIC_RESET_BOR), AlarmOn(1)));
  // The expected order is not the order of the `Set` calls. The list keeps an order of its own,
  // which the text output later follows.
  EXPECT_EQ(table.LimitedChannels(),
            (std::vector<int>{Ch(C::SYSTEM_PIC_RESET_BOR), Ch(C::SYSTEM_OS_PRCT),
                              Ch(C::SYSTEM_PIC_V), Ch(C::SYSTEM_LNA_I)}));

  std::array<double, ChannelCount> values{};
  // Channels without limits are set far out, to show they are never counted.
  values.fill(1e9);  // far out, but on channels without limits
  values[static_cast<std::size_t>(Ch(C::SYSTEM_PIC_V))] = 3.6;
  values[static_cast<std::size_t>(Ch(C::SYSTEM_OS_PRCT))] = 50;
  values[static_cast<std::size_t>(Ch(C::SYSTEM_LNA_I))] = 21;
  values[static_cast<std::size_t>(Ch(C::SYSTEM_PIC_RESET_BOR))] = 1;
  LimitStates states;
  // Every state is filled with `RedHigh` first. This proves `Evaluate` writes `None` to every
  // channel it does not find out of limits.
  states.fill(LimitBound::RedHigh);  // whatever an earlier record left
  const LimitCounts counts = table.Evaluate(values, states);
  // Fields are `{Yellow, Red}`. OS_PRCT at 50 is above yellow_high 45, giving one yellow. PIC_V at
  // 3.6 is above red_high 3.5, and the alarm counts as red, giving two red. LNA_I at 21 lies
  // within 17 to 25.
  EXPECT_EQ(counts, (LimitCounts{1, 2}));
  EXPECT_EQ(counts.Total(), 3);
  for (int c = 0; c < ChannelCount; ++c) {
    LimitBound expected = LimitBound::None;
    if (c == Ch(C::SYSTEM_PIC_V)) expected = LimitBound::RedHigh;
    if (c == Ch(C::SYSTEM_OS_PRCT)) expected = LimitBound::YellowHigh;
    if (c == Ch(C::SYSTEM_PIC_RESET_BOR)) expected = LimitBound::Alarm;
    EXPECT_EQ(states[static_cast<std::size_t>(c)], expected)
        << ChannelTable[static_cast<std::size_t>(c)].Name;
  }
}

// `Set` must refuse limits that are out of order, non-finite, of the wrong kind for the channel,
// or for an index out of range. A refused call must leave the table untouched.
TEST(LimitsTable, SetRefusesLimitsThatDoNotFit) {
  LimitsTable table;
  ASSERT_TRUE(table.Set(Ch(C::SYSTEM_PIC_V), PicV));
  const struct {
    const char* Name;
    int Channel;
    ChannelLimits Limits;
  } refused[] = {
      {"out of order", Ch(C::SYSTEM_PIC_V), Bounds(3.5, No, No, 3.0)},
      {"yellow beyond red", Ch(C::SYSTEM_PIC_V), Bounds(No, No, 3.6, 3.5)},
      {"NaN bound", Ch(C::SYSTEM_PIC_V), Bounds(NaN, No, No, No)},
      {"infinite bound", Ch(C::SYSTEM_PIC_V), Bounds(No, No, No, Inf)},
      {"alarm on a value channel", Ch(C::SYSTEM_PIC_V), AlarmOn(1)},
      {"bound on a flag", Ch(C::SYSTEM_PIC_RESET_BOR), Bounds(No, No, No, 0.5)},
      {"alarm 2", Ch(C::SYSTEM_PIC_RESET_BOR), AlarmOn(2)},
      {"channel -1", -1, PicV},
      {"channel 159", ChannelCount, PicV},
  };
  for (const auto& r : refused) {
    // Each case starts from its own copy, so one refusal cannot affect the next.
    LimitsTable copy = table;
    EXPECT_FALSE(copy.Set(r.Channel, r.Limits)) << r.Name;
    EXPECT_TRUE(copy == table) << r.Name;
    // After a refused call, PIC_V still has its old red_high 3.5, so 3.6 stays `RedHigh`.
    EXPECT_EQ(copy.Check(Ch(C::SYSTEM_PIC_V), 3.6), LimitBound::RedHigh) << r.Name;
  }
  // Removing the only section empties the table. A channel without a section, or an index out of
  // range, then checks as `None`.
  table.Remove(Ch(C::SYSTEM_PIC_V));
  EXPECT_EQ(table.Find(Ch(C::SYSTEM_PIC_V)), nullptr);
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(table.Check(Ch(C::SYSTEM_PIC_V), 99), LimitBound::None);
  EXPECT_EQ(table.Check(-1, 99), LimitBound::None);
}

// A later table's section replaces the whole section of its channel; an empty one switches
// the limits off; channels it leaves out keep theirs.
TEST(LimitsTable, OverlayReplacesSectionBySection) {
  // The program table has three sections. The user table replaces one, empties one and adds one.
  LimitsTable program;
  ASSERT_TRUE(program.Set(Ch(C::SYSTEM_PIC_V), PicV));
  ASSERT_TRUE(program.Set(Ch(C::SYSTEM_LNA_I), Bounds(15, 17, 25, 28)));
  ASSERT_TRUE(program.Set(Ch(C::SYSTEM_OS_PRCT), Bounds(No, No, 45, 80)));
  LimitsTable user;
  ASSERT_TRUE(user.Set(Ch(C::SYSTEM_PIC_V), Bounds(No, No, No, 3.6)));
  // An empty section is accepted and kept as a section, which is how the user switches OS_PRCT
  // off.
  ASSERT_TRUE(user.Set(Ch(C::SYSTEM_OS_PRCT), {}));
  ASSERT_TRUE(user.Set(Ch(C::SYSTEM_PIC_RESET_BOR), AlarmOn(1)));
  program.Overlay(user);
  EXPECT_EQ(*program.Find(Ch(C::SYSTEM_PIC_V)), Bounds(No, No, No, 3.6));
  EXPECT_EQ(*program.Find(Ch(C::SYSTEM_LNA_I)), Bounds(15, 17, 25, 28));
  EXPECT_TRUE(program.Find(Ch(C::SYSTEM_OS_PRCT))->Empty());
  // Returns `None` because the user's section replaced PIC_V's whole section; the keys were not
  // merged, so the program's red_low 3 no longer applies.
  EXPECT_EQ(program.Check(Ch(C::SYSTEM_PIC_V), 2.0), LimitBound::None);  // red_low is gone
  EXPECT_EQ(program.Check(Ch(C::SYSTEM_OS_PRCT), 99), LimitBound::None);
  EXPECT_EQ(program.Check(Ch(C::SYSTEM_PIC_RESET_BOR), 1), LimitBound::Alarm);
  // The table now holds four sections, but the empty OS_PRCT section is not counted, which leaves
  // three.
  EXPECT_EQ(program.LimitedChannelCount(), 3);
}

// ---------------------------------------------------------------------------------------------
// Files on disk: the program's, then the user's.

void Write(const fs::path& path, std::string_view text) {
  // Creates the parent folders first. Binary mode writes `\r\n` exactly as given.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(LimitsFiles, UserFileWinsChannelByChannel) {
  test::TempDir dir;
  const fs::path program = dir.Path() / "share/kelvaron/limits.ini";
  const fs::path user = dir.Path() / "config/kelvaron/limits.ini";
  Write(program,
        "[SYSTEM_PIC_V]\nred_low=3.0\nyellow_low=3.1\nyellow_high=3.4\nred_high=3.5\n"
        "[SYSTEM_LNA_I]\nred_high=28\n[SYSTEM_OS_PRCT]\nyellow_high=45\n[NOPE]\n");
  Write(user,
        "# mine\r\n[SYSTEM_PIC_V]\r\nred_high=3.6\r\n[SYSTEM_OS_PRCT]\r\n"
        "[SYSTEM_PIC_RESET_BOR]\r\nalarm=1\r\nalarm=0\r\n");

  // Files are read in the listed order, and each later file's sections overlay the earlier ones.
  const LimitsReadResult r = ReadLimitsFiles({program, user});
  EXPECT_EQ(r.FilesRead, (std::vector<fs::path>{program, user}));
  EXPECT_EQ(*r.Table.Find(Ch(C::SYSTEM_PIC_V)), Bounds(No, No, No, 3.6));
  EXPECT_EQ(*r.Table.Find(Ch(C::SYSTEM_LNA_I)), Bounds(No, No, No, 28));
  // The user's empty OS_PRCT section removes the program's yellow_high=45.
  EXPECT_TRUE(r.Table.Find(Ch(C::SYSTEM_OS_PRCT))->Empty());
  EXPECT_EQ(*r.Table.Find(Ch(C::SYSTEM_PIC_RESET_BOR)), AlarmOn(1));
  // Each file's problems, in the order the files were read.
  ASSERT_EQ(r.Problems.size(), 2U);
  EXPECT_EQ(r.Problems[0], (LimitsProblem{program.string(), 10,
                                          "unknown channel \"NOPE\"; its lines are skipped"}));
  EXPECT_EQ(r.Problems[1].File, user.string());
  EXPECT_EQ(r.Problems[1].Line, 7);

  // Read the other way round, the program's sections win.
  const LimitsReadResult reversed = ReadLimitsFiles({user, program});
  // With the program file read last, its PIC_V section replaces the user's.
  EXPECT_EQ(*reversed.Table.Find(Ch(C::SYSTEM_PIC_V)), PicV);
}

// A missing default file and an empty path are both passed over with no problem, and neither
// appears in `FilesRead`.
TEST(LimitsFiles, MissingDefaultFilesAreNoProblem) {
  test::TempDir dir;
  const fs::path user = dir.Path() / "limits.ini";
  Write(user, "[SYSTEM_PIC_V]\nred_high=3.5\n");
  const LimitsReadResult r = ReadLimitsFiles({dir.Path() / "none/limits.ini", {}, user});
  EXPECT_TRUE(r.Problems.empty());
  EXPECT_EQ(r.FilesRead, std::vector<fs::path>{user});
  EXPECT_EQ(r.Table.LimitedChannelCount(), 1);
  // With no file present, the result is an empty table with no problems.
  const LimitsReadResult none = ReadLimitsFiles({dir.Path() / "none.ini"});
  EXPECT_TRUE(none.Problems.empty());
  EXPECT_TRUE(none.FilesRead.empty());
  EXPECT_TRUE(none.Table.Empty());
}

// A file the user names must be there and readable; so must a default file that is there.
TEST(LimitsFiles, FilesThatCannotBeRead) {
  // The oversized file is one byte past `MaxLimitsFileSize`.
  test::TempDir dir;
  const fs::path big = dir.Path() / "big.ini";
  Write(big, std::string(MaxLimitsFileSize + 1, '#'));
  fs::create_directories(dir.Path() / "folder.ini");
  const struct {
    fs::path Path;
    std::string Message;
  } cases[] = {
      {dir.Path() / "missing.ini", "No such file or directory"},
      {dir.Path() / "folder.ini", "is a directory"},
      {"/dev/null", "not a regular file"},
      {big, "larger than 1 MiB, which no limits file needs"},
  };
  for (const auto& c : cases) {
    const LimitsReadResult r = ReadLimitsFile(c.Path);
    ASSERT_EQ(r.Problems.size(), 1U) << c.Path;
    EXPECT_EQ(r.Problems[0], (LimitsProblem{c.Path.string(), 0, c.Message}));
    EXPECT_TRUE(r.FilesRead.empty());
    EXPECT_TRUE(r.Table.Empty());
  }
  // Among the default files only a missing one is passed over.
  const LimitsReadResult r =
      ReadLimitsFiles({dir.Path() / "folder.ini", dir.Path() / "missing.ini"});
  ASSERT_EQ(r.Problems.size(), 1U);
  EXPECT_EQ(r.Problems[0].Message, "is a directory");

  // A file of exactly `MaxLimitsFileSize` bytes is accepted. Its last bytes are a header, so the
  // check also shows the file was parsed to its very end.
  const fs::path exact = dir.Path() / "exact.ini";
  const std::string tail = "\n[SYSTEM_PIC_V]";
  Write(exact, std::string(MaxLimitsFileSize - tail.size(), '#') + tail);
  EXPECT_TRUE(ReadLimitsFile(exact).Problems.empty());
  EXPECT_NE(ReadLimitsFile(exact).Table.Find(Ch(C::SYSTEM_PIC_V)), nullptr);
}

TEST(LimitsFiles, Paths) {
  // The path goes up from the program's folder to its parent and adds share/kelvaron/limits.ini. A
  // trailing slash makes no difference.
  EXPECT_EQ(ProgramLimitsPath("/usr/bin"), "/usr/share/kelvaron/limits.ini");
  EXPECT_EQ(ProgramLimitsPath("/usr/local/bin/"), "/usr/local/share/kelvaron/limits.ini");
  EXPECT_EQ(ProgramLimitsPath("/home/me/kelvaron/build/cli"),
            "/home/me/kelvaron/build/share/kelvaron/limits.ini");
  EXPECT_EQ(ProgramLimitsPath(""), "");
  // With no argument, the folder comes from the running executable, as read through
  // /proc/self/exe.
  const fs::path running = ProgramLimitsPath();
  EXPECT_EQ(running, ProgramLimitsPath(fs::read_symlink("/proc/self/exe").parent_path()));

  // An absolute config folder is used as it is. A null or relative one falls back to home plus
  // .config. With neither given, the result is an empty path.
  EXPECT_EQ(UserLimitsPath("/x/cfg", "/home/u"), "/x/cfg/kelvaron/limits.ini");
  EXPECT_EQ(UserLimitsPath(nullptr, "/home/u"), "/home/u/.config/kelvaron/limits.ini");
  EXPECT_EQ(UserLimitsPath("relative", "/home/u"), "/home/u/.config/kelvaron/limits.ini");
  EXPECT_EQ(UserLimitsPath(nullptr, nullptr), "");

  EXPECT_EQ(DefaultLimitsFiles("/usr/bin").front(), "/usr/share/kelvaron/limits.ini");
  // The program's file always comes first. The user's follows only when the no-argument
  // `UserLimitsPath` is not empty.
  EXPECT_EQ(DefaultLimitsFiles("/usr/bin").size(), UserLimitsPath().empty() ? 1U : 2U);
}

// ---------------------------------------------------------------------------------------------
// The example file, as installed and as the build places it for the built programs.

const fs::path ExampleFile = fs::path(KELVARON_SOURCE_DIR) / "dist/limits.ini";

// Any problem in the example file fails the test with its formatted text. The example must also
// keep yellow strictly inside red, which is stricter than the parser, since the parser allows
// equal bounds.
TEST(ExampleLimits, ReadsCleanly) {
  const LimitsReadResult r = ReadLimitsFile(ExampleFile);
  for (const LimitsProblem& p : r.Problems) ADD_FAILURE() << FormatLimitsProblem(p);
  EXPECT_GE(r.Table.LimitedChannelCount(), 12);
  int flags = 0;
  for (const int c : r.Table.LimitedChannels()) {
    const ChannelLimits& l = *r.Table.Find(c);
    if (IsFlagChannel(c)) {
      ++flags;
      continue;
    }
    // Yellow strictly inside red where a side has both.
    const std::string_view name = ChannelTable[static_cast<std::size_t>(c)].Name;
    if (l.RedLow && l.YellowLow) {
      EXPECT_LT(*l.RedLow, *l.YellowLow) << name;
    }
    if (l.RedHigh && l.YellowHigh) {
      EXPECT_GT(*l.RedHigh, *l.YellowHigh) << name;
    }
  }
  EXPECT_GE(flags, 1);
  // The file must still call itself an example to adapt.
  EXPECT_NE(test::ReadFile(ExampleFile).find("an example to adapt"), std::string::npos);
}

TEST(ExampleLimits, TheBuildPlacesItWhereTheBuiltProgramsLook) {
  for (const char* folder : {"cli", "app"}) {
    // Both "cli" and "app" go up to the same parent, so both look for
    // BINARY_DIR/share/kelvaron/limits.ini.
    const fs::path path = ProgramLimitsPath(fs::path(KELVARON_BINARY_DIR) / folder);
    EXPECT_EQ(test::ReadFile(path), test::ReadFile(ExampleFile)) << path;
  }
}

// The sample logs leave their limits a few times, not often: something to see in the window.
TEST(ExampleLimits, SampleLogsGiveAFewValuesOutOfLimits) {
  const LimitsReadResult limits = ReadLimitsFile(ExampleFile);
  LoadRun loader;
  // The loader is started with `BeginOpen` before the listed files are loaded into it.
  loader.BeginOpen();
  LoadListedFiles(loader, {KELVARON_SAMPLES "/pass1.kss", KELVARON_SAMPLES "/pass2.kss"});
  ASSERT_EQ(loader.RecordCount(), 310);
  LimitCounts total;
  int records = 0;
  LimitStates states;
  // Records are numbered from 1, so the loop runs from 1 through `RecordCount()` inclusive.
  for (int n = 1; n <= loader.RecordCount(); ++n) {
    const LimitCounts counts = limits.Table.Evaluate(loader.Records()[n].Values, states);
    total.Yellow += counts.Yellow;
    total.Red += counts.Red;
    records += counts.Total() > 0 ? 1 : 0;
  }
  EXPECT_GE(total.Yellow, 5);
  EXPECT_GE(total.Red, 1);
  EXPECT_LE(total.Total(), 40);
  // 31 is about one in ten of the 310 records.
  EXPECT_LE(records, 31);  // at most one record in ten
}

// ---------------------------------------------------------------------------------------------
// Texts for the front ends.

TEST(LimitsText, Names) {
  // `None` maps to an empty name, and every other bound to its file key.
  const std::pair<LimitBound, std::string_view> names[] = {{B::None, ""},
                                                           {B::RedLow, "red_low"},
                                                           {B::YellowLow, "yellow_low"},
                                                           {B::YellowHigh, "yellow_high"},
                                                           {B::RedHigh, "red_high"},
                                                           {B::Alarm, "alarm"}};
  for (const auto& [bound, name] : names) EXPECT_EQ(LimitBoundName(bound), name);
  EXPECT_EQ(LimitLevelName(LimitLevel::None), "");
  EXPECT_EQ(LimitLevelName(LimitLevel::Yellow), "yellow");
  EXPECT_EQ(LimitLevelName(LimitLevel::Red), "red");
}

// The bound's number as the shortest text that reads back to the same double.
TEST(LimitsText, BoundTexts) {
  // Each bound prints as the shortest text that reads back to the same double. So `Above(3.5)`
  // needs 17 significant digits, while 3.0 prints as "3".
  const struct {
    double Value;
    std::string Text;
  } cases[] = {{3.5, "red_high=3.5"},
               {3.0, "red_high=3"},
               {0.1, "red_high=0.1"},
               {1.0 / 3.0, "red_high=0.3333333333333333"},
               {-273.15, "red_high=-273.15"},
               {1e-7, "red_high=1e-07"},
               {123456789012.0, "red_high=123456789012"},
               {Above(3.5), "red_high=3.5000000000000004"}};
  for (const auto& c : cases) {
    LimitsTable table;
    ASSERT_TRUE(table.Set(Ch(C::SYSTEM_PIC_V), Bounds(No, No, No, c.Value)));
    const std::string text = FormatLimitBound(table, Ch(C::SYSTEM_PIC_V), B::RedHigh);
    EXPECT_EQ(text, c.Text);
    // Reads the number after '=' back with `stod`, which must give exactly the stored double.
    EXPECT_EQ(std::stod(text.substr(text.find('=') + 1)), c.Value);
  }
  // The result is an empty string for a bound that is not set, for `None`, and for a channel with
  // no section.
  LimitsTable table;
  ASSERT_TRUE(table.Set(Ch(C::SYSTEM_PIC_V), Bounds(3, No, No, No)));
  ASSERT_TRUE(table.Set(Ch(C::SYSTEM_PIC_RESET_BOR), AlarmOn(1)));
  ASSERT_TRUE(table.Set(Ch(C::MFIB_STATUS_MFIB_PWR), AlarmOn(0)));
  EXPECT_EQ(FormatLimitBound(table, Ch(C::SYSTEM_PIC_RESET_BOR), B::Alarm), "alarm=1");
  EXPECT_EQ(FormatLimitBound(table, Ch(C::MFIB_STATUS_MFIB_PWR), B::Alarm), "alarm=0");
  EXPECT_EQ(FormatLimitBound(table, Ch(C::SYSTEM_PIC_V), B::RedLow), "red_low=3");
  EXPECT_EQ(FormatLimitBound(table, Ch(C::SYSTEM_PIC_V), B::RedHigh), "");
  EXPECT_EQ(FormatLimitBound(table, Ch(C::SYSTEM_PIC_V), B::None), "");
  EXPECT_EQ(FormatLimitBound(table, Ch(C::SYSTEM_LNA_I), B::RedLow), "");
}

// Record and table shared by the text tests. The `Set` results are not checked here, because the
// same limits are accepted elsewhere.
struct CheckFixture {
  LimitsTable Table;
  TelemetryRecord Record;
  CheckFixture() {
    Table.Set(Ch(C::SYSTEM_PIC_V), PicV);
    Table.Set(Ch(C::SYSTEM_OS_PRCT), Bounds(No, No, 45, 80));
    Table.Set(Ch(C::SYSTEM_PIC_RESET_BOR), AlarmOn(1));
    Record.UtcText = "2014/05/10 12:34:56.789 UTC";
    // This value is above red_high 3.5 and shows as "3.52" in a line.
    Record.Values[static_cast<std::size_t>(Ch(C::SYSTEM_PIC_V))] = 3.5156250000000004;
    Record.Values[static_cast<std::size_t>(Ch(C::SYSTEM_OS_PRCT))] = 50;
    Record.Values[static_cast<std::size_t>(Ch(C::SYSTEM_PIC_RESET_BOR))] = 1;
  }
};

// Fields are tab-separated: record number, the time in ISO form ending in Z, the channel name, the
// value with the given decimal separator, the level, and the bound text.
TEST(LimitsText, CheckLines) {
  CheckFixture f;
  EXPECT_EQ(FormatLimitLine(17, f.Record, Ch(C::SYSTEM_PIC_V), B::RedHigh, f.Table, '.'),
            "17\t2014-05-10T12:34:56.789Z\tSYSTEM_PIC_V\t3.52\tred\tred_high=3.5");
  EXPECT_EQ(FormatLimitLine(17, f.Record, Ch(C::SYSTEM_PIC_V), B::RedHigh, f.Table, ','),
            "17\t2014-05-10T12:34:56.789Z\tSYSTEM_PIC_V\t3,52\tred\tred_high=3.5");
  EXPECT_EQ(FormatLimitLine(2, f.Record, Ch(C::SYSTEM_OS_PRCT), B::YellowHigh, f.Table, '.'),
            "2\t2014-05-10T12:34:56.789Z\tSYSTEM_OS_PRCT\t50\tyellow\tyellow_high=45");

  LimitStates states;
  const LimitCounts counts = f.Table.Evaluate(f.Record.Values, states);
  EXPECT_EQ(counts, (LimitCounts{1, 2}));
  std::string out = "before\n";
  // Lines are appended after the existing text, one for each channel out of limits, in the order
  // of `LimitedChannels`. The return value is the number of lines appended. The alarm line shows
  // level red.
  EXPECT_EQ(AppendLimitLines(out, 9, f.Record, states, f.Table, '.'), 3);
  EXPECT_EQ(out,
            "before\n"
            "9\t2014-05-10T12:34:56.789Z\tSYSTEM_PIC_RESET_BOR\t1\tred\talarm=1\n"
            "9\t2014-05-10T12:34:56.789Z\tSYSTEM_OS_PRCT\t50\tyellow\tyellow_high=45\n"
            "9\t2014-05-10T12:34:56.789Z\tSYSTEM_PIC_V\t3.52\tred\tred_high=3.5\n");

  // A record without a time leaves utc empty, as the table does.
  f.Record.UtcText.clear();
  out.clear();
  EXPECT_EQ(AppendLimitLines(out, 9, f.Record, states, f.Table, '.'), 3);
  EXPECT_EQ(out.substr(0, out.find('\n')), "9\t\tSYSTEM_PIC_RESET_BOR\t1\tred\talarm=1");

  // With no channel out of limits, nothing is appended and the count is 0.
  LimitStates none;
  none.fill(B::None);
  out.clear();
  EXPECT_EQ(AppendLimitLines(out, 9, f.Record, none, f.Table, '.'), 0);
  EXPECT_EQ(out, "");
}

// The utc field is the table export's, whatever form the record's time text has.
TEST(LimitsText, UtcAsTheTableWritesIt) {
  // Each time form goes through the CSV export, and its utc field is compared with the limit
  // line's.
  CheckFixture f;
  RecordStore store;
  for (const char* text : {"2014/05/10 12:34:56.789 UTC", " 2014/05/10 12:34:56 UTC ",
                           "2014/05/10 12:34:56.7 UTC", "no time", ""}) {
    store[1] = f.Record;
    store[1].UtcText = text;
    const std::string table = FormatTableCsv(store, 1);
    // Skips the header row. The utc field is taken as the second comma-separated field of the
    // first data row.
    const std::size_t row = table.find("\r\n") + 2;
    const std::size_t from = table.find(',', row) + 1;
    const std::string utc = table.substr(from, table.find(',', from) - from);
    const std::string line =
        FormatLimitLine(1, store[1], Ch(C::SYSTEM_PIC_V), B::RedHigh, f.Table, '.');
    // Starts at offset 2 to skip the record number "1" and its tab.
    EXPECT_EQ(line.substr(2, line.find('\t', 2) - 2), utc) << text;
  }
}

// Appends a `"limits"` member that maps each channel out of limits to its bound name, in the same
// order as the lines. The caller writes the surrounding braces and the comma before it.
TEST(LimitsText, JsonMember) {
  CheckFixture f;
  LimitStates states;
  f.Table.Evaluate(f.Record.Values, states);
  std::string out = "{\"record\":1,";
  AppendLimitsJson(out, states);
  out += '}';
  EXPECT_EQ(out,
            "{\"record\":1,\"limits\":{\"SYSTEM_PIC_RESET_BOR\":\"alarm\","
            "\"SYSTEM_OS_PRCT\":\"yellow_high\",\"SYSTEM_PIC_V\":\"red_high\"}}");
  states.fill(B::None);
  out.clear();
  AppendLimitsJson(out, states);
  // With every state `None`, the member is an empty object, not left out.
  EXPECT_EQ(out, "\"limits\":{}");
}

}  // namespace
}  // namespace kelvaron
