#pragma once

// Tells a source's format from its first bytes: a SatNOGS frame export begins with the time
// of its first line ("DDDD-DD-DD DD:DD:DD|"), possibly after a UTF-8 byte order mark and blank
// lines (as editors and spreadsheet programs leave them); anything else, a FEND first of all,
// is read as KISS. The sniffer holds the bytes it has looked at until it knows; the caller then
// reads them in the format told.

#include <cstdint>
#include <span>
#include <vector>

namespace kelvaron {

enum class SourceFormat : std::uint8_t {
  Unknown,  // told by the first bytes
  Kiss,
  SatnogsExport,
};

class FormatSniffer {
 public:
  // Takes bytes until the format is known; returns how many of them it took.
  std::size_t Feed(std::span<const std::uint8_t> bytes);
  // The source has ended: the format is told from what there is.
  void Finish();
  // Unknown until enough bytes have come.
  SourceFormat Format() const { return format_; }
  // The bytes taken so far, to be read in the format told.
  std::span<const std::uint8_t> Held() const { return held_; }
  // The byte order mark and blank lines at the start of an export: its lines begin after them.
  std::size_t LeadLength() const { return lead_; }
  void Reset();

 private:
  bool Decide(bool atEnd);

  std::vector<std::uint8_t> held_;
  std::size_t lead_ = 0;
  SourceFormat format_ = SourceFormat::Unknown;
};

}  // namespace kelvaron
