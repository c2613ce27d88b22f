#include "loader/byte_source.h"

#include <cerrno>
#include <cstring>

namespace kelvaron {

ByteSource::ByteSource(std::span<const std::uint8_t> bytes)
    : pos_(bytes.data()),
      end_(bytes.data() + bytes.size()),
      delivered_(bytes.size()),
      exhausted_(true) {}

ByteSource::ByteSource(std::FILE* file, std::size_t blockSize) : file_(file), block_(blockSize) {
  pos_ = end_ = block_.data();
}

bool ByteSource::Refill() {
  if (exhausted_ || file_ == nullptr) return false;
  errno = 0;
  const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
  if (got == 0) {
    if (std::ferror(file_) != 0) error_ = errno != 0 ? errno : EIO;
    exhausted_ = true;
    return false;
  }
  pos_ = block_.data();
  end_ = pos_ + got;
  delivered_ += got;
  return true;
}

bool ByteSource::SkipPast(std::uint8_t byte) {
  for (;;) {
    if (pos_ == end_ && !Refill()) return false;
    const auto* hit = static_cast<const std::uint8_t*>(
        std::memchr(pos_, byte, static_cast<std::size_t>(end_ - pos_)));
    if (hit != nullptr) {
      pos_ = hit + 1;
      return true;
    }
    pos_ = end_;
  }
}

std::span<const std::uint8_t> ByteSource::Peek() {
  if (pos_ == end_) Refill();
  return {pos_, static_cast<std::size_t>(end_ - pos_)};
}

}  // namespace kelvaron
