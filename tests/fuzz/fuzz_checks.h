#pragma once

// Invariants of the load path, the push-fed reader, SatNOGS exports, binary reception times,
// the live session's record log, the settings parser and the limits parser over arbitrary
// bytes. The libFuzzer
// targets run the checks (in memory, but for the live session's loopback connection) and abort
// on a broken invariant; the replay test runs them, and the checks that go through real files,
// over the seed corpus and every input that once broke them, so a finding stays fixed. Each
// returns the first broken invariant, or "" when all hold.

#include <cstdint>
#include <span>
#include <string>

namespace kelvaron::fuzz {

// Splits data into one to three logs, loads them from memory as one Open, and formats both
// exports. The first three bytes choose the split, the decimal separator and a read block size.
std::string CheckLoadPath(std::span<const std::uint8_t> data);

// The same split as CheckLoadPath, but through log files in a temporary folder and exports
// written beside the last one: files and memory give the same, and nothing else is left.
std::string CheckLoadFiles(std::span<const std::uint8_t> data);

// Feeds the bytes after the first three to the loader and the reader in blocks of random sizes
// (the first two bytes seed the split, the third chooses options): the frames, records and
// counts are those of one whole block. The same bytes read again as a second source of the
// Open are all duplicates.
std::string CheckSplitFeeding(std::span<const std::uint8_t> data);

// Reads the bytes after the first as a SatNOGS frame export (the first byte seeds the split
// and chooses options): it gives the records of the KISS log holding the same frames, line by
// line, and the bad lines counted, whatever the split.
std::string CheckSatnogsExport(std::span<const std::uint8_t> data);

// After the first byte, up to 64 pieces of a length byte (modulo 16) and that many bytes become
// reception-time frames, each followed by a mission frame: every record carries the time
// text that the piece stands for, as text or as big-endian milliseconds since 1970.
std::string CheckBinaryTimes(std::span<const std::uint8_t> data);

// A live session with a loopback server the check makes itself, fed the bytes after the first
// three in random pieces with random connection drops (the first byte also chooses whether a
// record log of an earlier session exists and whether duplicates are dropped; the next two
// seed the pieces): the session counts exactly the whole frames the stream held, its record log
// holds each of them whole, byte for byte, after a time frame, and read back gives the records
// the session showed.
std::string CheckLiveSession(std::span<const std::uint8_t> data);

// Parses data as conf.ini text.
std::string CheckSettings(std::span<const std::uint8_t> data);

// Reads data written as a conf.ini file: the file gives what the text gives.
std::string CheckSettingsFile(std::span<const std::uint8_t> data);

// Parses data as limits.ini text: every problem names a line of the text; every section fits
// its channel, and the channels with a section are those a header of the text names. Split at
// a few line ends into the program's file and the user's, the user's sections win channel by
// channel, the program's stay elsewhere, and a channel only the user's part names has the
// section the whole text gives it.
std::string CheckLimitsText(std::span<const std::uint8_t> data);

}  // namespace kelvaron::fuzz
