#pragma once

// The seed inputs of the fuzz targets that read logs (corpus/load, corpus/satnogs,
// corpus/binary_times) and of the live session (corpus/live), made with the core's frame
// writers and the log generator's parts: `fuzz_seeds CORPUS` writes them, and
// fuzz_replay_tests checks that the committed files are what it makes. The split target starts
// from the load target's seeds.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaron::fuzz {

struct Seed {
  std::string Name;
  std::vector<std::uint8_t> Bytes;  // the target's choice bytes, then its input
};

struct TargetSeeds {
  std::string Target;  // the folder under corpus/
  std::vector<Seed> Seeds;
};

std::vector<TargetSeeds> AllSeeds();

}  // namespace kelvaron::fuzz
