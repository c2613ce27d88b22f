/*
 * Hands out a source's bytes block by block: bytes in memory in one call, a descriptor through
 * read(2) into a reused block.
 */
#include "loader/byte_source.h"

#include <unistd.h>

#include <cerrno>

namespace kelvaron {

ByteSource::ByteSource(std::span<const std::uint8_t> bytes) : memory_(bytes) {}

ByteSource::ByteSource(int fd, std::size_t blockSize)
    : fd_(fd), ownBlock_(blockSize), block_(ownBlock_) {}

ByteSource::ByteSource(int fd, std::span<std::uint8_t> block) : fd_(fd), block_(block) {}

std::span<const std::uint8_t> ByteSource::Next() {
  if (exhausted_) return {};
  // Bytes in memory come as the whole span once; every later call returns empty.
  if (fd_ < 0) {
    exhausted_ = true;
    delivered_ = memory_.size();
    return memory_;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, block_.data(), block_.size());
    if (got > 0) {
      delivered_ += static_cast<std::uint64_t>(got);
      return {block_.data(), static_cast<std::size_t>(got)};
    }
    if (got < 0 && errno == EINTR) continue;
    // Either a read of zero bytes or a failure ends the input, but only a failure records its
    // errno.
    if (got < 0) error_ = errno;
    exhausted_ = true;
    return {};
  }
}

}  // namespace kelvaron
