#pragma once

// splitmix64: small, fast and identical on every platform, so a seed gives the same log
// everywhere.

#include <cstdint>

namespace kelvaron::genlog {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  }
  // 0 to n - 1; the modulo bias is irrelevant here.
  std::int64_t Below(std::int64_t n) {
    return static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(n));
  }
  std::int64_t Between(std::int64_t lo, std::int64_t hi) { return lo + Below(hi - lo + 1); }
  // [0, 1) from the top 53 bits: exact, no library call.
  double Unit() { return static_cast<double>(Next() >> 11U) * (1.0 / 9007199254740992.0); }
  double Noise(double amplitude) { return (Unit() * 2.0 - 1.0) * amplitude; }
  bool Chance(double probability) { return Unit() < probability; }

 private:
  std::uint64_t state_;
};

// Times are whole milliseconds since 1970-01-01 UTC.
inline constexpr std::int64_t SecondMs = 1000;
inline constexpr std::int64_t MinuteMs = 60 * SecondMs;
inline constexpr std::int64_t HourMs = 60 * MinuteMs;

}  // namespace kelvaron::genlog
