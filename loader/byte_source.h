#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvaron {

// The bytes of one source in blocks, for the push-fed reader. A file is read with read(2)
// into one reused block; bytes in memory come as a single block. The end is known when a read
// finds no byte. A read error ends the input like the end of the file; ErrorCode() keeps the
// cause.
class ByteSource {
 public:
  static constexpr std::size_t DefaultBlockSize = std::size_t{1} << 20;

  explicit ByteSource(std::span<const std::uint8_t> bytes);
  // Reads from an open descriptor, which stays the caller's, into a block of its own.
  explicit ByteSource(int fd, std::size_t blockSize = DefaultBlockSize);
  // The same into the caller's block, which a loader keeps from file to file.
  ByteSource(int fd, std::span<std::uint8_t> block);

  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The next block; empty once the input has ended.
  std::span<const std::uint8_t> Next();

  std::uint64_t BytesRead() const { return delivered_; }
  int ErrorCode() const { return error_; }

 private:
  int fd_ = -1;
  std::span<const std::uint8_t> memory_;
  std::vector<std::uint8_t> ownBlock_;
  std::span<std::uint8_t> block_;
  std::uint64_t delivered_ = 0;
  int error_ = 0;
  bool exhausted_ = false;
};

}  // namespace kelvaron
