// Every seed and every input that once broke an invariant, run through the fuzz checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_checks.h"

namespace kelvaron::fuzz {
namespace {

namespace fs = std::filesystem;

using Check = std::string (*)(std::span<const std::uint8_t>);

// The checks each target's inputs go through: its fuzz target's own, and those that read the
// same kind of input, through files as well as in memory.
const std::map<std::string, std::vector<Check>>& ChecksOfTargets() {
  static const std::map<std::string, std::vector<Check>> checks = {
      {"load", {&CheckLoadPath, &CheckLoadFiles, &CheckSplitFeeding}},
      {"split", {&CheckSplitFeeding}},
      {"satnogs", {&CheckSatnogsExport}},
      {"binary_times", {&CheckBinaryTimes}},
      {"live", {&CheckLiveSession}},
      {"settings", {&CheckSettings, &CheckSettingsFile}},
      {"limits", {&CheckLimitsText}},
  };
  return checks;
}

struct Input {
  std::string Target;  // the fuzz target, as named in corpus/ and regressions/
  fs::path Path;
};

// Test names and failure messages show the case by its name.
void PrintTo(const Input& c, std::ostream* os) {
  *os << c.Path.filename().string();
}

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    for (const auto& [target, checks] : ChecksOfTargets()) {
      const fs::path folder = fs::path(KELVARON_FUZZ_INPUTS) / kind / target;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.is_regular_file() && e.path().filename() != "README.md") {
          inputs.push_back({target, e.path()});
        }
      }
    }
  }
  std::sort(inputs.begin(), inputs.end(),
            [](const Input& a, const Input& b) { return a.Path < b.Path; });
  return inputs;
}

class FuzzInput : public ::testing::TestWithParam<Input> {};

TEST_P(FuzzInput, KeepsTheInvariants) {
  std::ifstream in(GetParam().Path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  for (const Check check : ChecksOfTargets().at(GetParam().Target)) {
    EXPECT_EQ(check(bytes), "") << GetParam().Path;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzInput, ::testing::ValuesIn(Inputs()), [](const auto& info) {
  std::string name = info.param.Path.parent_path().parent_path().filename().string() + "_" +
                     info.param.Target + "_" + info.param.Path.filename().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
});

}  // namespace
}  // namespace kelvaron::fuzz
