#include "loader/frame_hashes.h"

#include <sys/mman.h>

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
  auto round = [](std::uint64_t lane, std::uint64_t w) { return std::rotl((lane ^ w) * P1, 29); };
  std::uint64_t h = size * P2;
  if (size >= 64) {
    // Eight independent lanes, one multiply per word (the rotation carries the high bits of a
    // product into the low bits of the next); the last block is the input's last 64 bytes,
    // overlapping the one before, so no word is left to a serial tail.
    std::uint64_t lanes[8];
    for (std::size_t k = 0; k < 8; ++k) lanes[k] = P3 * (k + 1);
    for (std::size_t i = 0;; i += 64) {
      const std::uint8_t* block = i + 64 <= size ? data + i : data + size - 64;
      for (std::size_t k = 0; k < 8; ++k) lanes[k] = round(lanes[k], word(block + 8 * k));
      if (i + 64 >= size) break;
    }
    const std::uint64_t a = (std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7)) ^
                            (std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18));
    const std::uint64_t b = (std::rotl(lanes[4], 23) + std::rotl(lanes[5], 31)) ^
                            (std::rotl(lanes[6], 41) + std::rotl(lanes[7], 53));
    h ^= a * P2 + b;
  } else {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) h = round(h, word(data + i)) + P3;
    for (; i < size; ++i) h = round(h, data[i]) + P2;
  }
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  return h ^ (h >> 32);
}

namespace {

// Large sets live in 2 MiB pages where the system offers them: the checks touch the set at
// random, and with small pages nearly every one would miss the address cache as well.
constexpr std::size_t HugePage = std::size_t{2} << 20;

std::uint64_t* AllocateSlots(std::size_t count) {
  const std::size_t bytes = count * sizeof(std::uint64_t);
  void* memory = nullptr;
  if (bytes >= HugePage) {
    memory = std::aligned_alloc(HugePage, bytes);  // bytes is a power of two, so a multiple
    if (memory != nullptr) ::madvise(memory, bytes, MADV_HUGEPAGE);
  } else {
    memory = std::malloc(bytes);
  }
  if (memory == nullptr) throw std::bad_alloc();
  std::memset(memory, 0, bytes);
  return static_cast<std::uint64_t*>(memory);
}

}  // namespace

void FrameHashSet::Free::operator()(std::uint64_t* p) const {
  std::free(p);
}

bool FrameHashSet::Insert(std::uint64_t hash) {
  if (hash == 0) hash = 1;
  if ((count_ + 1) * 4 > size_ * 3) Grow();  // at most three quarters full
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

bool FrameHashSet::Contains(std::uint64_t hash) const {
  if (count_ == 0) return false;
  if (hash == 0) hash = 1;
  const std::size_t mask = size_ - 1;
  for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
    if (slots_[i] == hash) return true;
  }
  return false;
}

void FrameHashSet::Clear() {
  if (count_ != 0) std::memset(slots_.get(), 0, size_ * sizeof(std::uint64_t));
  count_ = 0;
}

void FrameHashSet::Grow() {
  Resize(size_ == 0 ? 1024 : size_ * 2);
}

void FrameHashSet::Resize(std::size_t size) {
  const std::size_t oldSize = size_;
  std::unique_ptr<std::uint64_t[], Free> old = std::move(slots_);
  size_ = size;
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
