// fuzz_seeds CORPUS: writes the seed inputs of the targets that read logs into
// CORPUS/<target>/ (normally tests/fuzz/corpus), replacing files of the same names.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/fuzz/seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: fuzz_seeds CORPUS\n";
    return 2;
  }
  for (const kelvaron::fuzz::TargetSeeds& target : kelvaron::fuzz::AllSeeds()) {
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / target.Target;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const kelvaron::fuzz::Seed& seed : target.Seeds) {
      const std::filesystem::path path = folder / seed.Name;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(seed.Bytes.data()),
                static_cast<std::streamsize>(seed.Bytes.size()));
      out.close();
      if (!out) {
        std::cerr << "fuzz_seeds: cannot write " << path.string() << "\n";
        return 1;
      }
    }
  }
  return 0;
}
