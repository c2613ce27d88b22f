#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace kelvaron {

// Bytes of one log, read in large blocks but handed out one at a time. The end of the
// input is known only when a read finds no byte. A read error ends the input like the
// end of the file; ErrorCode() keeps the cause.
class ByteSource {
 public:
  static constexpr std::size_t DefaultBlockSize = std::size_t{1} << 20;

  explicit ByteSource(std::span<const std::uint8_t> bytes);
  explicit ByteSource(std::FILE* file, std::size_t blockSize = DefaultBlockSize);

  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The next byte, or -1 when none can be read.
  int ReadByte() {
    if (pos_ == end_ && !Refill()) return -1;
    return *pos_++;
  }

  // Drops bytes up to and including the next `byte`; false when the input ended first.
  bool SkipPast(std::uint8_t byte);

  // The bytes already buffered, without consuming them; refills first when none are.
  std::span<const std::uint8_t> Peek();
  void Consume(std::size_t count) { pos_ += count; }

  std::uint64_t BytesRead() const { return delivered_ - static_cast<std::uint64_t>(end_ - pos_); }
  int ErrorCode() const { return error_; }

 private:
  bool Refill();

  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> block_;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t delivered_ = 0;  // bytes placed in the block so far
  int error_ = 0;
  bool exhausted_ = false;
};

}  // namespace kelvaron
