// The committed seeds of the load target are the seed maker's output, so that every one of
// them comes from the core's frame writers and can be made again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/fuzz/load_seeds.h"

namespace kelvaron::fuzz {
namespace {

namespace fs = std::filesystem;

TEST(LoadSeeds, CommittedSeedsAreTheSeedMakersOutput) {
  const fs::path folder = fs::path(KELVARON_FUZZ_INPUTS) / "corpus" / "load";
  std::set<std::string> committed;
  for (const auto& e : fs::directory_iterator(folder)) committed.insert(e.path().filename());
  std::set<std::string> made;
  for (const Seed& seed : LoadSeeds()) {
    made.insert(seed.Name);
    std::ifstream in(folder / seed.Name, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes == seed.Bytes) << seed.Name << " differs: run fuzz_seeds " << folder;
  }
  EXPECT_EQ(committed, made);
}

}  // namespace
}  // namespace kelvaron::fuzz
