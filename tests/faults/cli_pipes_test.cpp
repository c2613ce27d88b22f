// kelvaron-decode between other programs: logs from standard input, exports to standard output,
// JSON Lines read back, a reader that goes away, a writer that never ends, and standard output
// pointed at an input. The tool runs as a child process with pipes the test holds.

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "tests/faults/fault_support.h"
#include "tests/support/child_process.h"

namespace kelvaron::faults {
namespace {

using test::ChildProcess;
using test::Pipe;

const std::string Tool = KELVARON_DECODE;
const std::string Sample = std::string(KELVARON_SAMPLES) + "/pass1.kss";

// The test writes into pipes whose reader may be gone: that is an error to see, not a death.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() { previous_ = ::signal(SIGPIPE, SIG_IGN); }
  ~IgnoreSigpipe() { ::signal(SIGPIPE, previous_); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  void (*previous_)(int) = nullptr;
};

// `cat LOG | kelvaron-decode ARGS`: the log's bytes through a pipe, standard output to a file.
ToolRun RunWithLogOnStdin(const std::vector<std::string>& args, const std::string& log,
                          const TempDir& dir) {
  IgnoreSigpipe ignore;
  Pipe in;
  ChildProcess tool(Tool, args, {{in.Read(), {}}, {-1, dir / "out"}, {-1, dir / "err"}});
  in.CloseRead();
  const std::string bytes = ReadFile(log);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(in.Write(), bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  in.CloseWrite();
  ToolRun run;
  run.Status = tool.Wait();
  run.Out = ReadFile(dir / "out");
  run.Err = ReadFile(dir / "err");
  return run;
}

TEST(CliPipes, TableFromStandardInputIsTheTableBesideTheLog) {
  TempDir dir;
  fs::copy_file(Sample, dir / "pass1.kss");
  const ToolRun beside = RunTool(Tool, {"--table", dir / "pass1.kss"}, dir);
  ASSERT_EQ(beside.Status, 0) << beside.Err;
  const std::string table = ReadFile(dir / "pass1_table.csv");
  ASSERT_GT(table.size(), 10000u);
  for (const std::string dash : {"-", "/dev/stdin"}) {
    const ToolRun piped = RunWithLogOnStdin({"--table=-", dash}, dir / "pass1.kss", dir);
    EXPECT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_EQ(piped.Err, "");
    EXPECT_TRUE(piped.Out == table) << dash;
  }
  // Standard input from a file, the export named in the output folder.
  fs::create_directory(dir / "out.d");
  ChildProcess redirected(Tool, {"--table", "--output-dir", dir / "out.d", "-"},
                          {{-1, dir / "pass1.kss"}, {-1, dir / "out"}, {-1, dir / "err"}});
  EXPECT_EQ(redirected.Wait(), 0) << ReadFile(dir / "err");
  EXPECT_TRUE(ReadFile(dir / "out.d/stdin_table.csv") == table);
}

// The fields of one CSV line of the table, or the members of a JSON line, by name.
using Fields = std::map<std::string, std::string>;

std::vector<std::string> SplitText(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (auto at = text.find(separator); at != std::string::npos;
       start = at + separator.size(), at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

// The JSON Lines' members as text: "record", "utc", "unit" and each value under its channel's
// name. The lines are of the one shape the tool writes: no escapes, no nesting beyond "values".
Fields JsonFields(const std::string& line) {
  Fields fields;
  std::size_t i = 0;
  auto expect = [&](char c) {
    EXPECT_EQ(line[i], c) << line.substr(0, 80) << " at " << i;
    ++i;
  };
  auto string = [&] {
    expect('"');
    const std::size_t end = line.find('"', i);
    std::string text = line.substr(i, end - i);
    i = end + 1;
    return text;
  };
  auto scalar = [&] {
    if (line[i] == '"') return string();
    const std::size_t end = line.find_first_of(",}", i);
    std::string text = line.substr(i, end - i);
    i = end;
    return text;
  };
  expect('{');
  while (i < line.size() && line[i] != '}') {
    const std::string name = string();
    expect(':');
    if (name == "values") {
      expect('{');
      while (line[i] != '}') {
        const std::string channel = string();
        expect(':');
        fields[channel] = scalar();
        if (line[i] == ',') ++i;
      }
      expect('}');
    } else {
      fields[name] = scalar();
    }
    if (line[i] == ',') ++i;
  }
  expect('}');
  EXPECT_EQ(i, line.size());
  return fields;
}

// JSON Lines read back give the table's values bit for bit, with its numbers, times and units.
TEST(CliPipes, JsonLinesReadBackAreTheTablesValuesExactly) {
  TempDir dir;
  const ToolRun json = RunTool(Tool, {"--jsonl=-", Sample}, dir);
  const ToolRun table = RunTool(Tool, {"--table=-", Sample}, dir);
  ASSERT_EQ(json.Status, 0) << json.Err;
  ASSERT_EQ(table.Status, 0) << table.Err;
  const std::vector<std::string> jsonLines = SplitText(json.Out, "\n");
  std::vector<std::string> rows = SplitText(table.Out, "\r\n");
  const std::vector<std::string> header = SplitText(rows.front(), ",");
  rows.erase(rows.begin());
  ASSERT_EQ(jsonLines.size(), rows.size());
  ASSERT_GT(rows.size(), 100u);
  std::size_t values = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Fields object = JsonFields(jsonLines[r]);
    const std::vector<std::string> row = SplitText(rows[r] + ",", ",");
    ASSERT_EQ(row.size(), header.size());
    ASSERT_EQ(object.size(), header.size());
    EXPECT_EQ(object.at("record"), row[0]);
    EXPECT_EQ(object.at("utc"), row[1].empty() ? "null" : row[1]);
    EXPECT_EQ(object.at("unit"), row[2].empty() ? "" : row[2].substr(5));  // "UNIT A" gives "A"
    for (std::size_t c = 3; c < header.size(); ++c) {
      const double fromJson = std::strtod(object.at(header[c]).c_str(), nullptr);
      const double fromTable = std::strtod(row[c].c_str(), nullptr);
      ASSERT_EQ(std::memcmp(&fromJson, &fromTable, sizeof fromJson), 0)
          << header[c] << " of record " << row[0];
      ++values;
    }
  }
  EXPECT_EQ(values, rows.size() * 159);
}

// A writer that sends nothing and never ends: a stop signal still ends the run at once, and
// what was not read whole is not exported.
TEST(CliPipes, StopWhileStandardInputWaits) {
  TempDir dir;
  Pipe in;
  ChildProcess tool(Tool, {"--csv=" + (dir / "out.csv"), "-"},
                    {{in.Read(), {}}, {-1, dir / "out"}, {-1, dir / "err"}});
  in.CloseRead();
  const std::string part = ReadFile(Sample).substr(0, 5000);
  ASSERT_EQ(::write(in.Write(), part.data(), part.size()), static_cast<ssize_t>(part.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(tool.Stop(SIGTERM, std::chrono::seconds(3)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(ReadFile(dir / "err"),
            "kelvaron-decode: stopped by SIGTERM before the logs were read to their end; nothing "
            "is exported\n");
  EXPECT_FALSE(fs::exists(dir / "out.csv"));
}

// A reader that goes away (`| head -c 100`) under an export: said once, status 1.
TEST(CliPipes, ReaderGoneUnderAnExport) {
  TempDir dir;
  Pipe out;
  ChildProcess tool(Tool, {"--jsonl=-", Sample},
                    {{-1, "/dev/null"}, {out.Write(), {}}, {-1, dir / "err"}});
  out.CloseWrite();
  char head[100];
  ASSERT_EQ(::read(out.Read(), head, sizeof head), static_cast<ssize_t>(sizeof head));
  out.CloseRead();
  EXPECT_EQ(tool.Wait(), 1);
  EXPECT_EQ(ReadFile(dir / "err"),
            "kelvaron-decode: --jsonl=-: standard output is closed; the export is not written "
            "whole\n");
}

// Standard output appended to a log of the run would write the export into its own input.
TEST(CliPipes, StandardOutputOntoAnInput) {
  TempDir dir;
  fs::copy_file(Sample, dir / "pass1.kss");
  const std::string before = ReadFile(dir / "pass1.kss");
  const int fd = ::open((dir / "pass1.kss").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChildProcess tool(Tool, {"--table=-", dir / "pass1.kss"},
                    {{-1, "/dev/null"}, {fd, {}}, {-1, dir / "err"}});
  ::close(fd);
  EXPECT_EQ(tool.Wait(), 1);
  EXPECT_NE(ReadFile(dir / "err").find("standard output is an input of this run"),
            std::string::npos)
      << ReadFile(dir / "err");
  EXPECT_TRUE(ReadFile(dir / "pass1.kss") == before);
}

}  // namespace
}  // namespace kelvaron::faults
