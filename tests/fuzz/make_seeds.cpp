// fuzz_seeds FOLDER: writes the seed inputs of the load target into FOLDER (normally
// tests/fuzz/corpus/load), replacing files of the same names.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/fuzz/load_seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: fuzz_seeds FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (const kelvaron::fuzz::Seed& seed : kelvaron::fuzz::LoadSeeds()) {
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
  return 0;
}
