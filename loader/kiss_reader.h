#pragma once

// KISS frames as the receiving software logs them: FEND, a command byte, the frame's bytes
// with FESC TFEND standing for 0xC0 and FESC TFESC for 0xDB, and a closing FEND of its own.
//
// The reader is deliberately literal, because logs recorded this way are decoded the same
// way by every station and the records must agree byte for byte:
//  - a frame begins only at a FEND read by the step loop; the closing FEND is consumed by
//    the frame, so frames that share FENDs are read every other one;
//  - the frame buffer is never cleared, so a short frame leaves earlier bytes past its end;
//  - a FESC reserves a slot, and the escape stays pending across frames until a TFEND or
//    TFESC completes it, which then writes into the last slot written or reserved;
//  - frames longer than 512 slots keep their first 512 while FrameLength counts on.

#include <cstdint>
#include <string>

#include "loader/byte_source.h"
#include "telemetry/frame_buffer.h"

namespace kelvaron {

inline constexpr std::uint8_t FEND = 0xC0;
inline constexpr std::uint8_t FESC = 0xDB;
inline constexpr std::uint8_t TFEND = 0xDC;
inline constexpr std::uint8_t TFESC = 0xDD;

inline constexpr std::int16_t MaxFrameLength = 32767;

enum class FrameEnd : std::uint8_t {
  Complete,  // ended with a FEND that was read
  Cut,       // the input ended first
};

std::uint8_t ShiftRightOneBit(std::uint8_t value);
std::uint8_t ShiftRightBits(std::uint8_t value, std::int16_t count);

class KissReader {
 public:
  // Reader state; it lives as long as its owner and carries over from file to file.
  FrameBuffer Buffer;
  std::int16_t FrameLength = 0;  // last slot written or reserved by the current frame
  bool EscapePending = false;

  // Called right after an opening FEND was consumed.
  FrameEnd ReadKissFrame(ByteSource& in);

  // Called after a byte other than FEND was read where a frame should begin: drops bytes up
  // to and including the next FEND. False when the input ended first.
  static bool SkipToFend(ByteSource& in) { return in.SkipPast(FEND); }

  // Source address in slots 9 to 15, e.g. "Q7ZXV-1", whatever FrameLength is.
  std::string SourceAddressText() const;

  // The step loop over one input. onFrame(FrameEnd) receives every complete frame and every
  // cut frame that holds at least one slot; onStep() runs after every step (the yield) and
  // returns false to end the loop early.
  template <class OnFrame, class OnStep>
  void RunStepLoop(ByteSource& in, OnFrame&& onFrame, OnStep&& onStep) {
    for (;;) {
      const int byte = in.ReadByte();
      bool ended = byte < 0;
      if (!ended) {
        if (byte == FEND) {
          const FrameEnd end = ReadKissFrame(in);
          if (end == FrameEnd::Complete || FrameLength != 0) onFrame(end);
          ended = end == FrameEnd::Cut;
        } else {
          ended = !SkipToFend(in);
        }
      }
      if (!onStep() || ended) return;
    }
  }

 private:
  void Advance() {
    if (FrameLength < MaxFrameLength) ++FrameLength;
  }
  void WriteSlot(std::uint8_t byte) {
    if (FrameBuffer::IsSlot(FrameLength)) Buffer[FrameLength] = byte;
  }
};

}  // namespace kelvaron
