#pragma once

// Invariants of the whole load path and of the settings parser over arbitrary bytes. The
// libFuzzer targets abort on a broken invariant; the replay test runs the same checks over the
// seed corpus and over every input that once broke them, so a finding stays fixed.

#include <cstdint>
#include <span>
#include <string>

namespace kelvaron::fuzz {

// Splits data into one to three log files in a temporary folder, loads them as one Open, and
// writes both exports beside the last log. Returns the first broken invariant, or "" when all
// hold. The first three bytes choose the split and the decimal separator.
std::string CheckLoadPath(std::span<const std::uint8_t> data);

// Parses data as conf.ini text, from memory and from a file. Returns the first broken
// invariant, or "".
std::string CheckSettings(std::span<const std::uint8_t> data);

}  // namespace kelvaron::fuzz
