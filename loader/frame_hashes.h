#pragma once

// The duplicate check of mission frames: a 64-bit hash of a frame's bytes and a flat set of
// such hashes. Two different frames share a hash with a chance of about 2^-64, so a hash that
// is already in the set is taken as the same frame.

#include <cstdint>
#include <memory>
#include <span>

namespace kelvaron {

// Eight independent lanes of eight bytes, so that a 240-byte frame takes a few dozen cycles.
std::uint64_t FrameHash(std::span<const std::uint8_t> bytes);

// Open addressing with linear probing in one array; constant time per frame, no allocation
// per entry.
class FrameHashSet {
 public:
  // True when hash was not in the set (it is now).
  bool Insert(std::uint64_t hash);
  bool Contains(std::uint64_t hash) const;
  // Empties the set; its room stays.
  void Clear();
  std::size_t Size() const { return count_; }

 private:
  void Grow();
  void Resize(std::size_t size);

  struct Free {
    void operator()(std::uint64_t* p) const;
  };
  // A power of two of slots; 0 marks an empty slot, and hash 0 is stored as 1.
  std::unique_ptr<std::uint64_t[], Free> slots_;
  std::size_t size_ = 0;
  std::size_t count_ = 0;
};

}  // namespace kelvaron
