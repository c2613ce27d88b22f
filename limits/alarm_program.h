#pragma once

// The program a station has started when a value turns red (kelvaron-decode --on-alarm). It
// gets no shell and no arguments: what the alarm is about is in its environment, so no value
// from a frame can change what runs. Its standard input is /dev/null and its standard output
// goes to our standard error, so a script's words never mix with an export on standard
// output. The program runs beside the session; nobody waits for it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvaron {

// What a red value is, as the variables KELVARON_RECORD, KELVARON_UTC, KELVARON_CHANNEL,
// KELVARON_VALUE, KELVARON_LEVEL and KELVARON_BOUND give it.
struct AlarmFacts {
  int Record = 0;
  std::string Utc;      // ISO 8601 UTC, as the table writes it; empty when the record has none
  std::string Channel;  // the channel's name
  std::string Value;    // as the grid shows it
  std::string Level;    // "red" (or "yellow")
  std::string Bound;    // the bound and its number, "red_high=3.5"
};

class AlarmProgram {
 public:
  explicit AlarmProgram(std::string path);
  ~AlarmProgram();
  AlarmProgram(const AlarmProgram&) = delete;
  AlarmProgram& operator=(const AlarmProgram&) = delete;

  // Starts the program for facts; "" when it started, otherwise why not ("cannot start
  // PATH: No such file or directory").
  std::string Start(const AlarmFacts& facts);
  // Collects the runs that have ended; one text for each that failed ("PATH exited with
  // status 3", "PATH was ended by signal 9").
  std::vector<std::string> Collect();
  std::size_t Running() const { return running_.size(); }

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<pid_t> running_;
};

// The environment the program gets: this process's, without KELVARON_ variables of its own,
// and the facts.
std::vector<std::string> AlarmEnvironment(const AlarmFacts& facts, char** base);

}  // namespace kelvaron
