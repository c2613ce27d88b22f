// The committed seeds of the targets that read logs are the seed maker's output, so that every
// one of them comes from the core's frame writers and can be made again; the limits target's
// first seed is the example limits file as installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/fuzz/seeds.h"

namespace kelvaron::fuzz {
namespace {

namespace fs = std::filesystem;

TEST(Seeds, CommittedSeedsAreTheSeedMakersOutput) {
  const fs::path corpus = fs::path(KELVARON_FUZZ_INPUTS) / "corpus";
  for (const TargetSeeds& target : AllSeeds()) {
    const fs::path folder = corpus / target.Target;
    std::set<std::string> committed;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) committed.insert(e.path().filename());
    std::set<std::string> made;
    for (const Seed& seed : target.Seeds) {
      made.insert(seed.Name);
      std::ifstream in(folder / seed.Name, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
      EXPECT_TRUE(bytes == seed.Bytes)
          << target.Target << "/" << seed.Name << " differs: run fuzz_seeds " << corpus;
    }
    EXPECT_EQ(committed, made) << target.Target;
  }
}

// The limits target starts from the example limits the program installs, as it is now.
TEST(Seeds, LimitsSeedIsTheInstalledExample) {
  const fs::path inputs(KELVARON_FUZZ_INPUTS);
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string example = read(inputs / "../../dist/limits.ini");
  ASSERT_FALSE(example.empty());
  EXPECT_EQ(read(inputs / "corpus/limits/dist_limits_ini"), example)
      << "copy dist/limits.ini to tests/fuzz/corpus/limits/dist_limits_ini";
}

}  // namespace
}  // namespace kelvaron::fuzz
