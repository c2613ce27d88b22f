#include "loader/frame_hashes.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvaron {

std::uint64_t FrameHash(std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
  constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
  constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
  const std::uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  auto word = [](const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  auto round = [](std::uint64_t acc, std::uint64_t w) { return std::rotl(acc + w * P2, 31) * P1; };
  std::uint64_t lanes[4] = {P1 + P2, P2, 0, 0 - P1};
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (std::size_t k = 0; k < 4; ++k) lanes[k] = round(lanes[k], word(data + i + 8 * k));
  }
  std::uint64_t h = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
                    std::rotl(lanes[3], 18) + size;
  for (; i + 8 <= size; i += 8) h = std::rotl(h ^ round(0, word(data + i)), 27) * P1 + P3;
  for (; i < size; ++i) h = std::rotl(h ^ (data[i] * P3), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  return h ^ (h >> 32);
}

namespace {

// Zeroed memory: large blocks come straight from the system, already zero, page by page as
// they are touched.
std::uint64_t* AllocateSlots(std::size_t count) {
  void* memory = std::calloc(count, sizeof(std::uint64_t));
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<std::uint64_t*>(memory);
}

}  // namespace

void FrameHashSet::Free::operator()(std::uint64_t* p) const {
  std::free(p);
}

bool FrameHashSet::Insert(std::uint64_t hash) {
  if (hash == 0) hash = 1;
  if ((count_ + 1) * 2 > size_) Grow();
  const std::size_t mask = size_ - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i] == hash) return false;
    if (slots_[i] == 0) {
      slots_[i] = hash;
      ++count_;
      return true;
    }
  }
}

void FrameHashSet::Clear() {
  if (count_ != 0) std::memset(slots_.get(), 0, size_ * sizeof(std::uint64_t));
  count_ = 0;
}

void FrameHashSet::Reserve(std::size_t count) {
  while (count * 2 > size_) Grow();
}

void FrameHashSet::Grow() {
  const std::size_t oldSize = size_;
  std::unique_ptr<std::uint64_t[], Free> old = std::move(slots_);
  size_ = oldSize == 0 ? 1024 : oldSize * 2;
  slots_.reset(AllocateSlots(size_));
  const std::size_t mask = size_ - 1;
  for (std::size_t k = 0; k < oldSize; ++k) {
    const std::uint64_t hash = old[k];
    if (hash == 0) continue;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = hash;
  }
}

}  // namespace kelvaron
