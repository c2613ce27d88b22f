#pragma once

// The seed inputs of the load target (corpus/load), made with the core's frame writers and
// the log generator's parts: `fuzz_seeds FOLDER` writes them, and fuzz_replay_tests checks
// that the committed files are what it makes.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaron::fuzz {

struct Seed {
  std::string Name;
  std::vector<std::uint8_t> Bytes;  // the three choice bytes, then the log bytes
};

std::vector<Seed> LoadSeeds();

}  // namespace kelvaron::fuzz
