#pragma once

// Standard output as the tool writes it: never waiting. A reader that is slow or stopped (a
// pipe into a paused pager, jq behind a full buffer) must not hold the live loop, which has to
// keep receiving and recording frames and to answer a stop signal; so what the output cannot
// take yet waits in memory and goes out as the output takes it, watched by the same poll() as
// the rest. A reader that goes away (EPIPE, with SIGPIPE ignored) or a full disk ends the
// output: nothing more is written, and the run says so once.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvaron {

class DataOutput {
 public:
  virtual ~DataOutput() = default;
  // Queues text and writes what the output takes at once. Does nothing once Failed().
  virtual void Put(std::string_view text) = 0;
  // Writes what waits, as far as the output takes it without waiting.
  virtual void Pump() {}
  // Bytes still waiting.
  virtual std::size_t Waiting() const { return 0; }
  // The descriptor to watch for writing while bytes wait; -1 when there is none.
  virtual int Descriptor() const { return -1; }
  // Waits until at most limit bytes wait or the output fails; false when stopFd (and
  // extraStopFd, when given) became readable first.
  virtual bool Drain(std::size_t /*limit*/, int /*stopFd*/, int /*extraStopFd*/) { return true; }
  // Nothing more is written: the reader went away or a write failed. Problem() says why
  // ("standard output is closed", "cannot write to standard output: No space left on device").
  virtual bool Failed() const = 0;
  virtual std::string Problem() const = 0;
  // The descriptor the output is, for telling whether it is one of the run's inputs; -1 for
  // none.
  virtual int FileDescriptor() const { return -1; }
};

// Standard output in the tests: a stream, which takes everything at once.
class StreamOutput : public DataOutput {
 public:
  explicit StreamOutput(std::ostream& out) : out_(out) {}
  void Put(std::string_view text) override;
  bool Failed() const override { return !out_.good(); }
  std::string Problem() const override { return "cannot write to standard output"; }

 private:
  std::ostream& out_;
};

// A descriptor (standard output in the program), written without waiting.
class DescriptorOutput : public DataOutput {
 public:
  // More than this waiting means the reader does not keep up at all: the output fails rather
  // than let the memory grow without end.
  static constexpr std::size_t MaxWaiting = std::size_t{64} << 20;

  explicit DescriptorOutput(int fd);
  void Put(std::string_view text) override;
  void Pump() override;
  std::size_t Waiting() const override { return pending_.size() - start_; }
  int Descriptor() const override { return Waiting() > 0 && !failed_ ? fd_ : -1; }
  bool Drain(std::size_t limit, int stopFd, int extraStopFd) override;
  bool Failed() const override { return failed_; }
  std::string Problem() const override { return problem_; }
  int FileDescriptor() const override { return fd_; }

 private:
  void Fail(int error);

  int fd_;
  bool socket_ = false;
  std::size_t chunk_;  // at most this per write: what a pipe takes whole once it is writable
  std::string pending_;
  std::size_t start_ = 0;
  bool failed_ = false;
  std::string problem_;
};

}  // namespace kelvaron
