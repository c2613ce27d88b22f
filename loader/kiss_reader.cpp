#include "loader/kiss_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvaron {

namespace {

// Outside an escape only FEND and FESC change how a frame is read; TFEND and TFESC are plain
// data there. The first of them in [p, end), or end.
const std::uint8_t* FindFendOrFesc(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
  const __m128i fend = _mm_set1_epi8(static_cast<char>(FEND));
  const __m128i fesc = _mm_set1_epi8(static_cast<char>(FESC));
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, fend), _mm_cmpeq_epi8(v, fesc)));
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p != end && *p != FEND && *p != FESC) ++p;
  return p;
}

}  // namespace

std::size_t KissReader::Feed(std::span<const std::uint8_t> bytes, FrameSink& sink) {
  const std::uint8_t* const begin = bytes.data();
  const std::uint8_t* const end = begin + bytes.size();
  const std::uint8_t* p = begin;
  // The state in locals, so that the loop keeps it in registers; written back before a frame
  // is handed over and at the end.
  std::uint8_t* const slots = buffer_.SlotData(0);
  int length = frameLength_;
  bool escape = escapePending_;
  State state = state_;
  const auto writeBack = [&] {
    frameLength_ = static_cast<std::int16_t>(length);
    escapePending_ = escape;
    state_ = state;
  };
  const auto advance = [&length] {
    if (length < MaxFrameLength) ++length;
  };
  const auto write = [&length, slots](std::uint8_t byte) {
    if (FrameBuffer::IsSlot(length)) slots[length] = byte;
  };
  // Where the current frame's bytes began in this block, while raw frames are kept.
  const std::uint8_t* rawFrom = keepRaw_ && state == State::InFrame ? p : nullptr;

  while (p != end) {
    if (state == State::Hunting) {
      const auto* fend =
          static_cast<const std::uint8_t*>(std::memchr(p, FEND, static_cast<std::size_t>(end - p)));
      if (fend == nullptr) break;
      p = fend + 1;
      state = State::Between;
      continue;
    }
    if (state == State::Between) {
      if (*p == FEND) {  // delimits nothing
        ++p;
        continue;
      }
      length = 0;
      escape = false;
      state = State::InFrame;
      if (keepRaw_) {
        raw_.clear();
        rawTooLong_ = false;
        rawFrom = p;
      }
    }

    if (!escape) {
#if defined(__SSE2__)
      // A run of plain bytes goes 32 bytes at a time, copied into the slots as it is tested.
      // The bytes past a FEND or FESC land in slots beyond the frame's end for a moment; they
      // are put back before the frame is handed over or the slot is reserved.
      const __m128i fend = _mm_set1_epi8(static_cast<char>(FEND));
      const __m128i fesc = _mm_set1_epi8(static_cast<char>(FESC));
      bool stopped = false;
      while (end - p >= 32 && length <= FrameSlots - 32) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(slots + length + 1), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(slots + length + 17), v1);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                                  _mm_cmpeq_epi8(v0, fend), _mm_cmpeq_epi8(v0, fesc)))) |
                              (static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                                   _mm_cmpeq_epi8(v1, fend), _mm_cmpeq_epi8(v1, fesc))))
                               << 16U);
        if (mask == 0) {
          length += 32;
          p += 32;
          continue;
        }
        const int k = std::countr_zero(mask);
        length += k;
        p += k;
        // A well-formed escape is read here and the run goes on: its byte takes the slot the
        // FESC reserves.
        if (*p == FESC && end - p >= 2 && (p[1] == TFEND || p[1] == TFESC)) {
          slots[++length] = p[1] == TFEND ? FEND : FESC;
          p += 2;
          continue;
        }
        stopped = true;
        break;
      }
      if (!stopped)
#endif
      {
        // Near the buffer's end, past it, or at the end of the block.
        const std::uint8_t* stop = FindFendOrFesc(p, end);
        const auto run = static_cast<std::size_t>(stop - p);
        if (run > 0) {
          const auto room =
              static_cast<std::size_t>(FrameSlots - std::min<int>(length, FrameSlots));
          const std::size_t copied = std::min(run, room);
          if (copied > 0) std::memcpy(slots + length + 1, p, copied);
          length = static_cast<int>(
              std::min<std::size_t>(static_cast<std::size_t>(length) + run, MaxFrameLength));
          p = stop;
        }
      }
      if (p == end) break;
    }

    const std::uint8_t byte = *p++;
    switch (byte) {
      case FEND:
        advance();
        write(FEND);
        Settle(length);
        state = State::Between;
        if (rawFrom != nullptr) {
          KeepRaw(rawFrom, p - 1);
          rawFrom = nullptr;
        }
        writeBack();
        if (!sink.OnKissFrame(*this, FrameEnd::Complete))
          return static_cast<std::size_t>(p - begin);
        break;
      case FESC:
        advance();  // the slot is reserved; the escaped byte will be written into it
        if (FrameBuffer::IsSlot(length)) slots[length] = settled_[length];
        escape = true;
        break;
      case TFEND:
      case TFESC:
        if (escape) {
          write(byte == TFEND ? FEND : FESC);
          escape = false;
        } else {
          advance();
          write(byte);
        }
        break;
      default:
        advance();
        write(byte);
        break;
    }
  }
  if (state == State::InFrame) {
    if (rawFrom != nullptr) KeepRaw(rawFrom, end);
    RestoreFrom(length + 1);
  }
  writeBack();
  return bytes.size();
}

void KissReader::RestoreFrom(int slot) {
  if (slot < 1 || slot > FrameSlots) return;
  std::memcpy(buffer_.SlotData(slot), settled_.SlotData(slot), FrameBuffer::Spill);
}

void KissReader::Settle(int length) {
  const int last = std::min(length, FrameSlots);
  RestoreFrom(last + 1);
  // Past the frame's end both buffers already agree, so copying slots beyond it changes
  // nothing: the first 256 slots (every frame of a telemetry log fits) go in one copy of fixed
  // size, which costs less than a copy of any length; the rest of a longer frame in blocks.
  constexpr int Head = 256;
  std::memcpy(settled_.SlotData(1), buffer_.SlotData(1), Head);
  for (int slot = Head + 1; slot <= last; slot += FrameBuffer::Spill) {
    std::memcpy(settled_.SlotData(slot), buffer_.SlotData(slot), FrameBuffer::Spill);
  }
}

void KissReader::KeepRaw(const std::uint8_t* from, const std::uint8_t* to) {
  if (rawTooLong_) return;
  if (raw_.size() + static_cast<std::size_t>(to - from) > MaxRawFrame) {
    rawTooLong_ = true;
    raw_.clear();
    return;
  }
  raw_.insert(raw_.end(), from, to);
}

void KissReader::Finish(FrameSink& sink) {
  const bool open = state_ == State::InFrame;
  state_ = State::Hunting;
  if (open) Settle(frameLength_);
  if (open) sink.OnKissFrame(*this, FrameEnd::Cut);
  escapePending_ = false;
}

bool KissReader::DiscardFrame() {
  const bool open = state_ == State::InFrame;
  // The bytes of a dropped frame stay in its slots, as those of any frame do.
  if (open) Settle(frameLength_);
  state_ = State::Hunting;
  raw_.clear();
  rawTooLong_ = false;
  escapePending_ = false;
  return open;
}

}  // namespace kelvaron
