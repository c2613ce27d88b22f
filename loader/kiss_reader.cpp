#include "loader/kiss_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kelvaron {

namespace {

// The first FEND or FESC in [p, end), or end. Outside an escape these are the only bytes that
// change how a frame is read; TFEND and TFESC are plain data there. Sixteen bytes are tested
// at a time, thirty-two where the processor has AVX2 (chosen once, at run time).
const std::uint8_t* FindFendOrFescPlain(const std::uint8_t* p, const std::uint8_t* end) {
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

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) const std::uint8_t* FindFendOrFescAvx2(const std::uint8_t* p,
                                                                       const std::uint8_t* end) {
  const __m256i fend = _mm256_set1_epi8(static_cast<char>(FEND));
  const __m256i fesc = _mm256_set1_epi8(static_cast<char>(FESC));
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const int mask = _mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, fend), _mm256_cmpeq_epi8(v, fesc)));
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 32;
  }
  return FindFendOrFescPlain(p, end);
}
#endif

using FindFunction = const std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*);

FindFunction ChooseFind() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();  // this runs among the static initialisers
  if (__builtin_cpu_supports("avx2")) return &FindFendOrFescAvx2;
#endif
  return &FindFendOrFescPlain;
}

const FindFunction FindFendOrFesc = ChooseFind();

}  // namespace

std::uint8_t ShiftRightOneBit(std::uint8_t value) {
  std::uint8_t result = 0;
  for (int n = 7; n >= 1; --n) {
    if ((value & (1U << n)) != 0) result = static_cast<std::uint8_t>(result | (1U << (n - 1)));
  }
  return result;
}

std::uint8_t ShiftRightBits(std::uint8_t value, std::int16_t count) {
  for (int i = 0; i < count; ++i) value = ShiftRightOneBit(value);
  return value;
}

std::size_t KissReader::Feed(std::span<const std::uint8_t> bytes, FrameSink& sink) {
  const std::uint8_t* const begin = bytes.data();
  const std::uint8_t* const end = begin + bytes.size();
  const std::uint8_t* p = begin;
  while (p != end) {
    if (state_ == State::Hunting) {
      const auto* fend =
          static_cast<const std::uint8_t*>(std::memchr(p, FEND, static_cast<std::size_t>(end - p)));
      if (fend == nullptr) return bytes.size();
      p = fend + 1;
      state_ = State::Between;
      continue;
    }
    if (state_ == State::Between) {
      if (*p == FEND) {  // delimits nothing
        ++p;
        continue;
      }
      FrameLength = 0;
      EscapePending = false;
      state_ = State::InFrame;
    }

    if (!EscapePending) {
      // A run of plain bytes is copied in one go, as far as it fits the buffer.
      const std::uint8_t* stop = FindFendOrFesc(p, end);
      const auto run = static_cast<std::size_t>(stop - p);
      if (run > 0) {
        const auto room =
            static_cast<std::size_t>(FrameSlots - std::min<int>(FrameLength, FrameSlots));
        const std::size_t copied = std::min(run, room);
        if (copied > 0) std::memcpy(&Buffer[FrameLength + 1], p, copied);
        FrameLength = static_cast<std::int16_t>(
            std::min<std::size_t>(static_cast<std::size_t>(FrameLength) + run, MaxFrameLength));
        p = stop;
        if (p == end) break;
      }
    }

    const std::uint8_t byte = *p++;
    switch (byte) {
      case FEND:
        Advance();
        WriteSlot(FEND);
        state_ = State::Between;
        if (!sink.OnKissFrame(*this, FrameEnd::Complete)) {
          return static_cast<std::size_t>(p - begin);
        }
        break;
      case FESC:
        Advance();  // the slot is reserved; the escaped byte will be written into it
        EscapePending = true;
        break;
      case TFEND:
      case TFESC:
        if (EscapePending) {
          WriteSlot(byte == TFEND ? FEND : FESC);
          EscapePending = false;
        } else {
          Advance();
          WriteSlot(byte);
        }
        break;
      default:
        Advance();
        WriteSlot(byte);
        break;
    }
  }
  return bytes.size();
}

void KissReader::Finish(FrameSink& sink) {
  const bool open = state_ == State::InFrame;
  state_ = State::Hunting;
  if (open) sink.OnKissFrame(*this, FrameEnd::Cut);
  EscapePending = false;
}

bool KissReader::DiscardFrame() {
  const bool open = state_ == State::InFrame;
  state_ = State::Hunting;
  EscapePending = false;
  return open;
}

std::size_t KissReader::SourceAddressChars(std::array<char, 9>& out) const {
  std::size_t first = 6;
  std::size_t end = 0;
  for (int slot = 9; slot <= 14; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 9);
    out[i] = static_cast<char>(Buffer[slot] >> 1);  // ShiftRightBits(byte, 1)
    if (out[i] != ' ') {
      first = std::min(first, i);
      end = i + 1;
    }
  }
  std::size_t length = 0;
  for (std::size_t i = first; i < end; ++i) out[length++] = out[i];
  const int ssid = (Buffer[15] & 0x1E) / 2;
  if (ssid > 0) {
    out[length++] = '-';
    if (ssid >= 10) out[length++] = '1';
    out[length++] = static_cast<char>('0' + ssid % 10);
  }
  return length;
}

std::string KissReader::SourceAddressText() const {
  std::array<char, 9> chars{};
  return {chars.data(), SourceAddressChars(chars)};
}

}  // namespace kelvaron
