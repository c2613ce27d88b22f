#include "loader/kiss_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kelvaron {

namespace {

constexpr std::array<bool, 256> MakeSpecialTable() {
  std::array<bool, 256> table{};
  table[FEND] = table[FESC] = table[TFEND] = table[TFESC] = true;
  return table;
}

// Bytes that end a run of plain frame bytes.
constexpr std::array<bool, 256> IsSpecial = MakeSpecialTable();

// Length of the run of plain bytes at the start of bytes[0, limit). Eight bytes are tested at a
// time: the lowest flagged byte of each equality test is exact, so the lowest flag of all four
// is the first special byte.
std::size_t PlainRun(const std::uint8_t* bytes, std::size_t limit) {
  std::size_t run = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    auto zeroBytes = [](std::uint64_t v) { return (v - Ones) & ~v & Highs; };
    for (; run + 8 <= limit; run += 8) {
      std::uint64_t x = 0;
      std::memcpy(&x, bytes + run, sizeof x);
      const std::uint64_t found = zeroBytes(x ^ (Ones * FEND)) | zeroBytes(x ^ (Ones * FESC)) |
                                  zeroBytes(x ^ (Ones * TFEND)) | zeroBytes(x ^ (Ones * TFESC));
      if (found != 0) return run + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
  while (run < limit && !IsSpecial[bytes[run]]) ++run;
  return run;
}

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

FrameEnd KissReader::ReadKissFrame(ByteSource& in) {
  FrameLength = 0;
  for (;;) {
    // Fast path: a run of ordinary bytes that fits the buffer is copied in one go.
    if (FrameLength < FrameSlots) {
      const auto block = in.Peek();
      const std::size_t room = static_cast<std::size_t>(FrameSlots - FrameLength);
      const std::size_t limit = std::min(block.size(), room);
      const std::size_t run = PlainRun(block.data(), limit);
      if (run > 0) {
        std::memcpy(&Buffer[FrameLength + 1], block.data(), run);
        FrameLength = static_cast<std::int16_t>(FrameLength + static_cast<std::int16_t>(run));
        in.Consume(run);
      }
    }

    const int byte = in.ReadByte();
    if (byte < 0) return FrameEnd::Cut;
    switch (byte) {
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
          WriteSlot(static_cast<std::uint8_t>(byte));
        }
        break;
      case FEND:
        Advance();
        WriteSlot(FEND);
        return FrameEnd::Complete;
      default:
        Advance();
        WriteSlot(static_cast<std::uint8_t>(byte));
        break;
    }
  }
}

std::string KissReader::SourceAddressText() const {
  std::string text;
  text.reserve(9);
  for (int slot = 9; slot <= 14; ++slot) {
    text.push_back(static_cast<char>(ShiftRightBits(Buffer[slot], 1)));
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
  } else {
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
  }
  const int ssid = (Buffer[15] & 0x1E) / 2;
  if (ssid > 0) {
    text.push_back('-');
    text += std::to_string(ssid);
  }
  return text;
}

}  // namespace kelvaron
