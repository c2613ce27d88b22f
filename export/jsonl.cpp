#include "export/jsonl.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "telemetry/channel_table.h"
#include "telemetry/reception_time.h"
#include "telemetry/value_format.h"

namespace kelvaron {

namespace {

// Names go into JSON strings unescaped, so they may hold nothing that needs escaping.
constexpr bool NamesArePlain() {
  for (const ChannelInfo& channel : ChannelTable) {
    for (const char c : channel.Name) {
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_';
      if (!plain) return false;
    }
  }
  return true;
}
static_assert(NamesArePlain(), "channel names are written into JSON without escapes");

void AppendNumber(std::string& out, double value) {
  if (std::isfinite(value)) {
    AppendShortest(out, value);
  } else {
    out += "null";
  }
}

void AppendMember(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

}  // namespace

std::string_view JsonUnitOf(std::string_view unitText) {
  if (unitText == "UNIT A") return "A";
  if (unitText == "UNIT B") return "B";
  return "";
}

void AppendJsonLine(std::string& out, int number, const TelemetryRecord& record,
                    std::span<const int> channels, std::string_view extraMembers) {
  out += "{\"record\":";
  out += std::to_string(number);
  out += ",\"utc\":";
  if (const auto time = ParseReceptionTime(record.UtcText)) {
    out += '"';
    out += FormatIsoUtc(*time);
    out += '"';
  } else {
    out += "null";
  }
  out += ",\"unit\":\"";
  out += JsonUnitOf(record.UnitText);
  out += "\",\"values\":{";
  bool first = true;
  for (const int ch : channels) {
    if (!first) out += ',';
    first = false;
    AppendMember(out, ChannelTable[static_cast<std::size_t>(ch)].Name);
    AppendNumber(out, record.Values[static_cast<std::size_t>(ch)]);
  }
  out += '}';
  if (!extraMembers.empty()) {
    out += ',';
    out += extraMembers;
  }
  out += "}\n";
}

std::string FormatJsonLines(const RecordStore& records, std::span<const int> recordNumbers,
                            std::span<const int> channels, const JsonExtraMembers& extraMembers) {
  std::size_t perRecord = 96;
  for (const int ch : channels) {
    perRecord += ChannelTable[static_cast<std::size_t>(ch)].Name.size() + 16;
  }
  std::string text;
  text.reserve(recordNumbers.size() * perRecord);
  std::string members;
  for (const int n : recordNumbers) {
    if (!RecordStore::IsSlot(n)) continue;
    members.clear();
    if (extraMembers) extraMembers(n, records[n], members);
    AppendJsonLine(text, n, records[n], channels, members);
  }
  return text;
}

}  // namespace kelvaron
