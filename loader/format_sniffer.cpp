#include "loader/format_sniffer.h"

#include <algorithm>

#include "loader/kiss_reader.h"
#include "loader/satnogs.h"

namespace kelvaron {

namespace {

constexpr std::uint8_t Utf8Bom[] = {0xEF, 0xBB, 0xBF};

// Blank lines before an export's first line are taken up to this; a source that starts with
// more blank space than this is no export anyone wrote.
constexpr std::size_t MaxLead = 4096;

bool IsBlank(std::uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

}  // namespace

void FormatSniffer::Reset() {
  held_.clear();
  lead_ = 0;
  format_ = SourceFormat::Unknown;
}

std::size_t FormatSniffer::Feed(std::span<const std::uint8_t> bytes) {
  std::size_t taken = 0;
  // A byte at a time: only the first few dozen bytes of a source come here.
  while (format_ == SourceFormat::Unknown && taken < bytes.size()) {
    held_.push_back(bytes[taken++]);
    Decide(false);
  }
  return taken;
}

void FormatSniffer::Finish() {
  if (format_ == SourceFormat::Unknown) Decide(true);
}

bool FormatSniffer::Decide(bool atEnd) {
  const std::span<const std::uint8_t> held(held_);
  std::size_t start = 0;
  const bool bomComplete = held.size() >= 3 && std::equal(held.begin(), held.begin() + 3, Utf8Bom);
  const bool bomSoFar =
      held.size() < 3 && std::equal(held.begin(), held.end(), Utf8Bom, Utf8Bom + held.size());
  if (bomSoFar && !atEnd) return false;
  if (bomComplete) start = 3;
  while (start < held.size() && IsBlank(held[start])) ++start;
  if (start == held.size()) {
    if (!atEnd && start < MaxLead) return false;
    format_ = SourceFormat::Kiss;
    return true;
  }
  if (held[start] == FEND) {
    format_ = SourceFormat::Kiss;
    return true;
  }
  if (held.size() - start < SatnogsSignatureLength && !atEnd) return false;
  if (LooksLikeSatnogsExport(held.subspan(start))) {
    format_ = SourceFormat::SatnogsExport;
    lead_ = start;
  } else {
    format_ = SourceFormat::Kiss;
  }
  return true;
}

}  // namespace kelvaron
