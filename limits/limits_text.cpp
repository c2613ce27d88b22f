/*
 * Turns limit states into text: names of bounds and levels, a bound with its value, tab-separated
 * --check-limits lines and a JSON member. AppendValueFields writes the fields that FormatLimitLine
 * and AppendLimitLines share, taking the value from FormatChannelValue, the level from LevelOf and
 * the bound from FormatLimitBound.
 */
#include "limits/limits_text.h"

#include "export/table_csv.h"
#include "telemetry/value_format.h"

namespace kelvaron {

namespace {

// No range check: callers pass only channels below ChannelCount.
std::string_view NameOf(int channel) {
  return ChannelTable[static_cast<std::size_t>(channel)].Name;
}

// The fields after utc, with the tab before each.
void AppendValueFields(std::string& out, const TelemetryRecord& record, int channel,
                       LimitBound bound, const LimitsTable& table, char decimalSeparator) {
  out += '\t';
  out += NameOf(channel);
  out += '\t';
  out += FormatChannelValue(channel, record.Values[static_cast<std::size_t>(channel)],
                            decimalSeparator);
  out += '\t';
  out += LimitLevelName(LevelOf(bound));
  out += '\t';
  out += FormatLimitBound(table, channel, bound);
}

}  // namespace

std::string_view LimitBoundName(LimitBound bound) {
  switch (bound) {
    case LimitBound::RedLow:
      return "red_low";
    case LimitBound::YellowLow:
      return "yellow_low";
    case LimitBound::YellowHigh:
      return "yellow_high";
    case LimitBound::RedHigh:
      return "red_high";
    case LimitBound::Alarm:
      return "alarm";
    case LimitBound::None:
      break;
  }
  // None, and any value outside the listed cases, falls through to an empty name.
  return {};
}

std::string_view LimitLevelName(LimitLevel level) {
  switch (level) {
    case LimitLevel::Yellow:
      return "yellow";
    case LimitLevel::Red:
      return "red";
    case LimitLevel::None:
      break;
  }
  return {};
}

std::string FormatLimitBound(const LimitsTable& table, int channel, LimitBound bound) {
  const ChannelLimits* limits = table.Find(channel);
  // Empty both for a channel without limits in the table and for a bound it lacks, so the last
  // field of a line can be blank.
  if (limits == nullptr) return {};
  const std::optional<double> value = limits->Value(bound);
  if (!value) return {};
  std::string text(LimitBoundName(bound));
  text += '=';
  AppendShortest(text, *value);
  return text;
}

std::string FormatLimitLine(int recordNumber, const TelemetryRecord& record, int channel,
                            LimitBound bound, const LimitsTable& table, char decimalSeparator) {
  std::string line = std::to_string(recordNumber);
  line += '\t';
  line += TableUtcText(record.UtcText);
  // An out-of-range channel yields only the record and utc fields.
  if (channel >= 0 && channel < ChannelCount) {
    AppendValueFields(line, record, channel, bound, table, decimalSeparator);
  }
  return line;
}

int AppendLimitLines(std::string& out, int recordNumber, const TelemetryRecord& record,
                     const LimitStates& states, const LimitsTable& table, char decimalSeparator) {
  int lines = 0;
  std::string head;  // "record\tutc", made once for the record's lines
  for (int c = 0; c < ChannelCount; ++c) {
    const LimitBound bound = states[static_cast<std::size_t>(c)];
    if (bound == LimitBound::None) continue;
    // Built at the first out-of-limits channel and reused for the rest, so a record with none
    // formats nothing and leaves out unchanged.
    if (lines == 0) head = std::to_string(recordNumber) + '\t' + TableUtcText(record.UtcText);
    out += head;
    AppendValueFields(out, record, c, bound, table, decimalSeparator);
    out += '\n';
    ++lines;
  }
  return lines;
}

void AppendLimitsJson(std::string& out, const LimitStates& states) {
  out += "\"limits\":{";
  bool first = true;
  for (int c = 0; c < ChannelCount; ++c) {
    const LimitBound bound = states[static_cast<std::size_t>(c)];
    if (bound == LimitBound::None) continue;
    // The comma goes before every member but the first, keeping the object valid JSON for any
    // count.
    if (!first) out += ',';
    first = false;
    out += '"';
    out += NameOf(c);
    out += "\":\"";
    out += LimitBoundName(bound);
    out += '"';
  }
  out += '}';
}

}  // namespace kelvaron
