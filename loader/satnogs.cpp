/*
 * Reads SatNOGS frame-export lines of the form "YYYY-MM-DD hh:mm:ss|HEX" into a time and the
 * frame's bytes. It also splits a byte stream fed in blocks into such lines. SatnogsLines keeps a
 * line that has no newline yet in pending_ across Feed calls. When a line grows past
 * MaxSatnogsLineLength, it reports it once through OnLongLine and sets skipping_, which drops the
 * rest of the line up to its newline. Finish hands over a last line that has no newline, and
 * Discard drops any partial line.
 */
#include "loader/satnogs.h"

#include <charconv>

namespace kelvaron {

namespace {

// D stands for any digit, and every other character must match exactly, so "2014-05-10 12:34:56|"
// matches.
constexpr std::string_view Shape = "DDDD-DD-DD DD:DD:DD|";

bool MatchesShape(std::string_view text) {
  if (text.size() < Shape.size()) return false;
  for (std::size_t i = 0; i < Shape.size(); ++i) {
    const char c = text[i];
    if (Shape[i] == 'D' ? (c < '0' || c > '9') : c != Shape[i]) return false;
  }
  return true;
}

// Callers pass only spans that MatchesShape has already checked as digits.
int Number(std::string_view text, std::size_t at, std::size_t length) {
  int value = 0;
  std::from_chars(text.data() + at, text.data() + at + length, value);
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool LooksLikeSatnogsExport(std::span<const std::uint8_t> bytes) {
  return MatchesShape({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

std::optional<SatnogsFrame> ParseSatnogsLine(std::string_view line) {
  if (!MatchesShape(line)) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year(Number(line, 0, 4)),
                            month(static_cast<unsigned>(Number(line, 5, 2))),
                            day(static_cast<unsigned>(Number(line, 8, 2)))};
  const int hour = Number(line, 11, 2);
  const int minute = Number(line, 14, 2);
  const int second = Number(line, 17, 2);
  // A date such as "2014-02-30" fails date.ok() and gives no frame.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  // The hex runs from after the first "|" to the next "|" or the line's end, with trailing blanks
  // and tabs cut; "…56|C0FF |x" gives the bytes 0xC0 0xFF.
  std::string_view hex = line.substr(Shape.size());
  hex = hex.substr(0, hex.find('|'));
  while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\t')) hex.remove_suffix(1);
  // An empty field or an odd digit count cannot form whole bytes.
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;

  SatnogsFrame frame;
  frame.Time = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  frame.Bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    frame.Bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return frame;
}

// Returns the bytes used: all of them, or the count up to and including the newline of the line
// whose OnLine returned false, so the caller can resume there.
std::size_t SatnogsLines::Feed(std::span<const std::uint8_t> bytes, LineSink& sink) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t at = 0;
  while (at < all.size()) {
    const std::string_view rest = all.substr(at);
    const auto lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      if (!skipping_) {
        pending_.append(rest);
        if (pending_.size() > MaxSatnogsLineLength) {
          sink.OnLongLine();
          pending_.clear();
          skipping_ = true;
        }
      }
      return all.size();
    }
    at += lf + 1;
    // A long line is bad however the blocks split it.
    if (skipping_) {
      skipping_ = false;
      continue;
    }
    // This is the check for a line split across blocks; pending_ holds its earlier part and lf is
    // the length of its last part.
    if (pending_.size() + lf > MaxSatnogsLineLength) {
      pending_.clear();
      sink.OnLongLine();
      continue;
    }
    bool goOn = true;
    if (pending_.empty()) {
      goOn = sink.OnLine(rest.substr(0, lf));
    } else {
      pending_.append(rest.substr(0, lf));
      // The clear after the move leaves pending_ empty for the next line, since a moved-from
      // string's contents are not specified.
      const std::string line = std::move(pending_);
      pending_.clear();
      goOn = sink.OnLine(line);
    }
    if (!goOn) return at;
  }
  return all.size();
}

// Takes a line that ended without a newline, unless it was already reported as too long.
void SatnogsLines::Finish(LineSink& sink) {
  if (!skipping_ && !pending_.empty()) {
    const std::string line = std::move(pending_);
    pending_.clear();
    sink.OnLine(line);
  }
  Discard();
}

void SatnogsLines::Discard() {
  pending_.clear();
  skipping_ = false;
}

}  // namespace kelvaron
