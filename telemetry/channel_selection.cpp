/*
 * Turns channel-list text into channel indexes and suggests near names when an item matches
 * nothing. ParseChannelList splits the list at commas, trims each item, tests it with fnmatch
 * against every name in ChannelTable and marks hits in a per-channel array. The result therefore
 * comes out ascending and without repeats. For an item with no match, ClosestChannelNames splits
 * it into pattern pieces and ranks every channel by PatternDistance, an edit distance that
 * understands wildcards.
 */
#include "telemetry/channel_selection.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <limits>

#include "telemetry/channel_table.h"

namespace kelvaron {

namespace {

// There is no bounds check, so channel must be from 0 to ChannelCount - 1.
const ChannelInfo& Info(int channel) {
  return ChannelTable[static_cast<std::size_t>(channel)];
}

// fnmatch needs NUL-terminated text, hence the copy of name; with flags 0, case counts, and a
// result of 0 means a match.
bool Matches(const std::string& pattern, std::string_view name) {
  const std::string text(name);
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// ASCII only, so the distance compares letters without case.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One element of a pattern: a literal character, "?", a bracket class or "*".
struct PatternPiece {
  enum class Kind : std::uint8_t { Literal, AnyOne, Class, AnyRun } What = Kind::Literal;
  char Literal = 0;
  std::string ClassText;  // "[...]" as written, for fnmatch to judge one character
};

// Splits a pattern as fnmatch reads it. An unclosed "[" is a literal, as for fnmatch.
std::vector<PatternPiece> SplitPattern(std::string_view pattern) {
  std::vector<PatternPiece> pieces;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    PatternPiece piece;
    const char c = pattern[i];
    if (c == '*') {
      piece.What = PatternPiece::Kind::AnyRun;
    } else if (c == '?') {
      piece.What = PatternPiece::Kind::AnyOne;
    } else if (c == '\\' && i + 1 < pattern.size()) {
      // Reached only when a character follows the backslash; a trailing backslash falls to the
      // last branch and stays a literal backslash.
      piece.Literal = pattern[++i];
    } else if (c == '[') {
      // The class ends at the first "]" after an optional "!" or "^" and an optional leading "]",
      // so "[]a]" is one class of "]" and "a"; with no closing "]", the "[" is a literal and the
      // loop goes on at the next character.
      std::size_t end = i + 1;
      if (end < pattern.size() && (pattern[end] == '!' || pattern[end] == '^')) ++end;
      if (end < pattern.size() && pattern[end] == ']') ++end;  // "]" first is a member
      end = pattern.find(']', end);
      if (end == std::string_view::npos) {
        piece.Literal = c;
      } else {
        piece.What = PatternPiece::Kind::Class;
        piece.ClassText = std::string(pattern.substr(i, end - i + 1));
        i = end;
      }
    } else {
      piece.Literal = c;
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// Whether one non-star piece accepts c; PatternDistance handles AnyRun itself, so the final return
// only covers that kind.
bool PieceTakes(const PatternPiece& piece, char c) {
  switch (piece.What) {
    case PatternPiece::Kind::Literal:
      return Lower(piece.Literal) == Lower(c);
    case PatternPiece::Kind::AnyOne:
      return true;
    case PatternPiece::Kind::Class:
      // A one-character text lets fnmatch judge the class, where case counts, unlike for literals.
      return Matches(piece.ClassText, std::string_view(&c, 1));
    case PatternPiece::Kind::AnyRun:
      break;
  }
  return true;
}

// The fewest single-character insertions, deletions and substitutions that turn name into a
// text the pattern matches: plain edit distance for a pattern without wildcards.
int PatternDistance(const std::vector<PatternPiece>& pieces, std::string_view name) {
  const std::size_t n = name.size();
  // row[j]: the distance of the pieces so far against the first j characters of name.
  std::vector<int> row(n + 1);
  for (std::size_t j = 0; j <= n; ++j) row[j] = static_cast<int>(j);
  std::vector<int> next(n + 1);
  for (const PatternPiece& piece : pieces) {
    // Example: for "BAT*" against "BATTERY" the three literals leave row = 3,2,1,0,1,2,3,4, and
    // the star turns it into running minima 3,2,1,0,0,0,0,0, so the distance is 0.
    if (piece.What == PatternPiece::Kind::AnyRun) {
      // "*" swallows any run for free: the best of every shorter prefix.
      next[0] = row[0];
      for (std::size_t j = 1; j <= n; ++j) next[j] = std::min(row[j], next[j - 1]);
    } else {
      // Against an empty prefix each non-star piece costs one more; otherwise the cell takes the
      // cheapest of matching or substituting, dropping the piece, or inserting a name character.
      next[0] = row[0] + 1;
      for (std::size_t j = 1; j <= n; ++j) {
        const int substitute = row[j - 1] + (PieceTakes(piece, name[j - 1]) ? 0 : 1);
        next[j] = std::min({substitute, row[j] + 1, next[j - 1] + 1});
      }
    }
    row.swap(next);
  }
  return row[n];
}

std::string JoinNames(const std::vector<std::string_view>& names) {
  std::string text;
  for (const std::string_view name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

bool IsPattern(std::string_view item) {
  return item.find_first_of("*?[\\") != std::string_view::npos;
}

}  // namespace

ChannelKind KindOf(int channel) {
  const ChannelInfo& info = Info(channel);
  if (info.IsScaled()) return ChannelKind::Scaled;
  return info.Bit >= 0 ? ChannelKind::Flag : ChannelKind::Integer;
}

std::string_view ChannelKindName(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Scaled:
      return "scaled";
    case ChannelKind::Flag:
      return "flag";
    case ChannelKind::Integer:
      break;
  }
  return "integer";
}

std::vector<std::string_view> ClosestChannelNames(std::string_view text, std::size_t count) {
  const std::vector<PatternPiece> pieces = SplitPattern(text);
  // Pairs sort by distance and then by channel index, which gives channel order among equals.
  std::array<std::pair<int, int>, ChannelCount> ranked{};  // distance, channel
  for (int ch = 0; ch < ChannelCount; ++ch) {
    ranked[static_cast<std::size_t>(ch)] = {PatternDistance(pieces, Info(ch).Name), ch};
  }
  std::stable_sort(ranked.begin(), ranked.end());
  std::vector<std::string_view> names;
  for (std::size_t k = 0; k < std::min(count, ranked.size()); ++k) {
    names.push_back(Info(ranked[k].second).Name);
  }
  return names;
}

ChannelListResult ParseChannelList(std::string_view list) {
  ChannelListResult result;
  std::array<bool, ChannelCount> chosen{};
  std::size_t start = 0;
  while (true) {
    // find gives npos after the last comma; the min turns it into list.size(), so the last item
    // runs to the end.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    std::string_view item = list.substr(start, comma - start);
    const std::size_t first = item.find_first_not_of(" \t");
    item = first == std::string_view::npos
               ? std::string_view{}
               : item.substr(first, item.find_last_not_of(" \t") - first + 1);
    // An item of only blanks, a leading or trailing comma, or ",," stops here; a list that is
    // blank throughout, the empty one included, gets the plainer message.
    if (item.empty()) {
      result.Problem = list.find_first_not_of(" \t") == std::string_view::npos
                           ? "no channel given"
                           : "an empty name in the channel list '" + std::string(list) + "'";
      return result;
    }
    const std::string pattern(item);
    bool any = false;
    for (int ch = 0; ch < ChannelCount; ++ch) {
      if (Matches(pattern, Info(ch).Name)) {
        chosen[static_cast<std::size_t>(ch)] = true;
        any = true;
      }
    }
    // The first failing item ends parsing, and Channels stays empty because it is filled only
    // after the loop.
    if (!any) {
      result.Problem = (IsPattern(item) ? "no channel matches '" : "no channel named '") + pattern +
                       "'; closest: " + JoinNames(ClosestChannelNames(item));
      return result;
    }
    if (comma == list.size()) break;
    start = comma + 1;
  }
  // Reading the marks in index order makes the output ascending, and a channel named twice comes
  // out once.
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (chosen[static_cast<std::size_t>(ch)]) result.Channels.push_back(ch);
  }
  return result;
}

std::string FormatChannelListing() {
  std::string text = "index\tname\tunit\tkind\n";
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const ChannelInfo& info = Info(ch);
    text += std::to_string(ch);
    text += '\t';
    text += info.Name;
    text += '\t';
    text += info.Unit;
    text += '\t';
    text += ChannelKindName(KindOf(ch));
    text += '\n';
  }
  return text;
}

}  // namespace kelvaron
