/*
 * Tests that AlarmProgram starts an executable with one alarm's facts as KELVARON_ environment
 * variables, passed as plain words that no shell acts on, and that a start failure or a nonzero
 * exit comes back as a message. A helper writes a small shell script that dumps its environment to
 * a file and exits with a chosen status. Another helper polls Collect until Running reports no run
 * left. Only the KELVARON_ lines of the dump are compared, sorted, so the inherited environment
 * and its order do not matter.
 */
#include "limits/alarm_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

using namespace std::chrono_literals;

// A program that writes its environment, one variable a line, into a file.
std::string EnvironmentRecorder(const test::TempDir& dir, const std::string& out, int status = 0) {
  // The script quotes the output path and ends with the given status, so one helper serves both
  // the success and the failure case.
  const std::string path = dir / "record-alarm";
  std::ofstream(path) << "#!/bin/sh\nenv > '" << out << "'\nexit " << status << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// Collects until every run has ended (each takes a moment).
std::vector<std::string> CollectAll(AlarmProgram& program) {
  std::vector<std::string> failures;
  // At most 500 polls of 10 ms, about five seconds, so a run that never ends cannot hang the test;
  // failures of every poll are gathered.
  for (int i = 0; i < 500 && program.Running() > 0; ++i) {
    for (std::string& f : program.Collect()) failures.push_back(std::move(f));
    std::this_thread::sleep_for(10ms);
  }
  return failures;
}

std::vector<std::string> KelvaronLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // rfind at position 0 matches only a prefix, so "KELVARON_" must start the line.
    if (line.rfind("KELVARON_", 0) == 0) lines.push_back(line);
    // A last line without a newline gives npos for end, and substr then takes the rest of the
    // text.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(AlarmProgram, GetsTheFactsInItsEnvironmentAndNoShell) {
  test::TempDir dir;
  const std::string out = dir / "env.txt";
  AlarmProgram program(EnvironmentRecorder(dir, out));
  // Words a shell would act on reach the program as they are.
  const AlarmFacts facts{42,
                         "2014-05-10T12:00:01.250Z",
                         "SYSTEM_PIC_V",
                         "$(touch hacked) 3,61",
                         "red",
                         "red_high=3.5"};
  ::setenv("KELVARON_CHANNEL", "not ours", 1);
  ASSERT_EQ(program.Start(facts), "");
  ::unsetenv("KELVARON_CHANNEL");
  EXPECT_TRUE(CollectAll(program).empty());
  EXPECT_EQ(KelvaronLines(test::ReadFile(out)),
            (std::vector<std::string>{"KELVARON_BOUND=red_high=3.5",
                                      "KELVARON_CHANNEL=SYSTEM_PIC_V", "KELVARON_LEVEL=red",
                                      "KELVARON_RECORD=42", "KELVARON_UTC=2014-05-10T12:00:01.250Z",
                                      "KELVARON_VALUE=$(touch hacked) 3,61"}));
  // Both the folder and the working directory are checked, since a shell expanding "$(touch
  // hacked)" could create the file in either.
  EXPECT_FALSE(std::filesystem::exists(dir / "hacked"));
  EXPECT_FALSE(std::filesystem::exists("hacked"));
}

TEST(AlarmProgram, FailuresAreSaid) {
  test::TempDir dir;
  const AlarmFacts facts{1, "", "SYSTEM_PIC_V", "3.61", "red", "red_high=3.5"};
  AlarmProgram missing(dir / "no-such-program");
  EXPECT_EQ(missing.Start(facts),
            "cannot start " + (dir / "no-such-program") + ": No such file or directory");
  // A program that cannot start leaves no run to collect.
  EXPECT_EQ(missing.Running(), 0u);

  const std::string notExecutable = dir / "plain.txt";
  std::ofstream(notExecutable) << "not a program\n";
  EXPECT_EQ(AlarmProgram(notExecutable).Start(facts),
            "cannot start " + notExecutable + ": Permission denied");

  // The same recorder, ending with status 3, starts fine; the status is reported only later, by
  // Collect.
  const std::string failing = EnvironmentRecorder(dir, dir / "env.txt", 3);
  AlarmProgram program(failing);
  ASSERT_EQ(program.Start(facts), "");
  EXPECT_EQ(CollectAll(program), (std::vector<std::string>{failing + " exited with status 3"}));
}

}  // namespace
}  // namespace kelvaron
