#include "export/jsonl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "telemetry/channel_table.h"
#include "telemetry/reception_time.h"
#include "telemetry/value_format.h"

namespace kelvaron {

namespace {

// Names go into JSON strings unescaped, so they may hold nothing that needs escaping.
constexpr bool NamesArePlain() {
  for (const ChannelInfo& channel : ChannelTable) {
    for (const char c : channel.Name) {
      const bool plain =
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      if (!plain) return false;
    }
  }
  return true;
}
static_assert(NamesArePlain(), "channel names are written into JSON without escapes");

char* Put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Room for the members around the values: the record number, the time, the unit and the
// punctuation, with margin.
constexpr std::size_t FixedRoom = 128;

// The most one line can take: the values at their longest.
std::size_t LineRoom(std::span<const int> channels, std::string_view extraMembers) {
  std::size_t room = FixedRoom + extraMembers.size();
  for (const int ch : channels) {
    room += ChannelTable[static_cast<std::size_t>(ch)].Name.size() + 4 + MaxShortestLength;
  }
  return room;
}

// Writes one line at p, which has LineRoom characters; returns its end.
char* WriteLine(char* p, int number, const TelemetryRecord& record, std::span<const int> channels,
                std::string_view extraMembers) {
  p = Put(p, "{\"record\":");
  p = std::to_chars(p, p + 12, number).ptr;
  p = Put(p, ",\"utc\":");
  if (const auto time = ParseReceptionTime(record.UtcText)) {
    *p++ = '"';
    p = Put(p, FormatIsoUtc(*time));
    *p++ = '"';
  } else {
    p = Put(p, "null");
  }
  p = Put(p, ",\"unit\":\"");
  p = Put(p, JsonUnitOf(record.UnitText));
  p = Put(p, "\",\"values\":{");
  char separator = 0;  // none before the first value
  for (const int ch : channels) {
    if (separator != 0) *p++ = separator;
    separator = ',';
    *p++ = '"';
    p = Put(p, ChannelTable[static_cast<std::size_t>(ch)].Name);
    *p++ = '"';
    *p++ = ':';
    const double value = record.Values[static_cast<std::size_t>(ch)];
    p = std::isfinite(value) ? WriteShortest(p, value) : Put(p, "null");
  }
  *p++ = '}';
  if (!extraMembers.empty()) {
    *p++ = ',';
    p = Put(p, extraMembers);
  }
  *p++ = '}';
  *p++ = '\n';
  return p;
}

}  // namespace

std::string_view JsonUnitOf(std::string_view unitText) {
  if (unitText == "UNIT A") return "A";
  if (unitText == "UNIT B") return "B";
  return "";
}

void AppendJsonLine(std::string& out, int number, const TelemetryRecord& record,
                    std::span<const int> channels, std::string_view extraMembers) {
  const std::size_t used = out.size();
  out.resize(used + LineRoom(channels, extraMembers));
  char* end = WriteLine(out.data() + used, number, record, channels, extraMembers);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void StreamJsonLines(const RecordStore& records, std::span<const int> recordNumbers,
                     std::span<const int> channels, const JsonExtraMembers& extraMembers,
                     const PutPiece& put) {
  // Lines are written straight into the buffer, which keeps room for one more line at its
  // longest; a piece is handed on once it holds JsonPieceSize characters.
  const std::size_t lineRoom = LineRoom(channels, {});
  std::string buffer(JsonPieceSize + lineRoom, '\0');
  std::size_t used = 0;
  std::string members;
  for (const int n : recordNumbers) {
    if (!records.Holds(n)) continue;
    members.clear();
    if (extraMembers) extraMembers(n, records[n], members);
    const std::size_t room = lineRoom + members.size();
    if (buffer.size() - used < room) buffer.resize(used + room);
    char* end = WriteLine(buffer.data() + used, n, records[n], channels, members);
    used = static_cast<std::size_t>(end - buffer.data());
    if (used >= JsonPieceSize) {
      put(std::string_view(buffer.data(), used));
      used = 0;
    }
  }
  if (used > 0) put(std::string_view(buffer.data(), used));
}

std::string FormatJsonLines(const RecordStore& records, std::span<const int> recordNumbers,
                            std::span<const int> channels, const JsonExtraMembers& extraMembers) {
  // Room for lines of typical values, so that the text is seldom moved as it grows.
  std::size_t typical = 64;
  for (const int ch : channels) {
    typical += ChannelTable[static_cast<std::size_t>(ch)].Name.size() + 12;
  }
  std::string text;
  text.reserve(recordNumbers.size() * typical);
  StreamJsonLines(records, recordNumbers, channels, extraMembers,
                  [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace kelvaron
