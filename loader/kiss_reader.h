#pragma once

// KISS frames as receiving software writes them: FEND, a command byte, the frame's bytes with
// FESC TFEND standing for 0xC0 and FESC TFESC for 0xDB, and a FEND.
//
// The reader is a push parser: Feed() takes the input in blocks of any size and split, Finish()
// says the source has ended. All state lives in the object, so the same frames come out
// whether a file is read in blocks, a socket delivers a byte at a time, or a growing log is
// read as it grows. Rules:
//  - every FEND ends the frame being assembled and begins the next; FENDs in a row delimit
//    nothing, and bytes before a source's first FEND are dropped;
//  - a frame begins with no escape pending; within a frame a FESC reserves a slot, and a FESC
//    followed by another byte leaves that slot as it was and the escape pending until a
//    TFEND or TFESC of the same frame writes into the last slot written or reserved;
//  - the frame buffer is never cleared, so a short frame leaves earlier bytes past its end;
//  - frames longer than 512 slots keep their first 512 while FrameLength counts on to 32767;
//  - a frame still open when the source ends is handed over as cut.

#include <cstdint>
#include <span>
#include <vector>

#include "telemetry/frame_buffer.h"

namespace kelvaron {

inline constexpr std::uint8_t FEND = 0xC0;
inline constexpr std::uint8_t FESC = 0xDB;
inline constexpr std::uint8_t TFEND = 0xDC;
inline constexpr std::uint8_t TFESC = 0xDD;

inline constexpr std::int16_t MaxFrameLength = 32767;

enum class FrameEnd : std::uint8_t {
  Complete,  // ended by a FEND
  Cut,       // the source ended first
};

class KissReader;

// Receives the frames of a reader. The frame is in the reader's Buffer() and FrameLength(); for
// a complete frame the closing FEND is in slot FrameLength(). Returning false pauses the
// reader: Feed() returns at once with the bytes consumed so far.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool OnKissFrame(const KissReader& reader, FrameEnd end) = 0;
};

class KissReader {
 public:
  // Reads bytes, handing every completed frame to sink. Returns how many bytes were consumed:
  // all of them, unless the sink paused the reader (then the rest is fed again later).
  std::size_t Feed(std::span<const std::uint8_t> bytes, FrameSink& sink);

  // The source has ended: a frame in progress is handed over as cut. The next source starts
  // by looking for its first FEND.
  void Finish(FrameSink& sink);

  // Drops the frame in progress without handing it over (a connection died); the next bytes
  // are read as the start of a new source. True when a frame was in progress.
  bool DiscardFrame();

  // True while a frame has bytes that have not been handed over.
  bool InFrame() const { return state_ == State::InFrame; }

  // Keeps each frame also as it came, escapes and all (a live session records frames so,
  // whole, whatever their length).
  static constexpr std::size_t MaxRawFrame = std::size_t{64} * 1024;
  void KeepRawFrames(bool keep) { keepRaw_ = keep; }
  // The bytes between the frame's FENDs as they came, while KeepRawFrames is on; empty when
  // the frame was longer than MaxRawFrame (RawFrameTooLong()).
  std::span<const std::uint8_t> RawFrame() const { return raw_; }
  bool RawFrameTooLong() const { return rawTooLong_; }

  // The current frame, or the frame last handed over until the next one begins.
  const FrameBuffer& Buffer() const { return buffer_; }
  // The last slot written or reserved by the current frame.
  std::int16_t FrameLength() const { return frameLength_; }
  bool EscapePending() const { return escapePending_; }

 private:
  enum class State : std::uint8_t {
    Hunting,  // before the first FEND of a source
    Between,  // after a FEND, no byte of the next frame yet
    InFrame,
  };

  void KeepRaw(const std::uint8_t* from, const std::uint8_t* to);
  // The slots from `slot` on get back what earlier frames left there.
  void RestoreFrom(int slot);
  // The frame is over: its slots become what later frames find there.
  void Settle(int length);

  // The frame in the making. Runs of plain bytes are written sixteen at a time, so the slots
  // just past the frame's end may hold bytes of what follows; `settled_` holds the slots as
  // earlier frames left them, and those bytes are put back before anyone looks.
  FrameBuffer buffer_;
  FrameBuffer settled_;
  std::int16_t frameLength_ = 0;
  bool escapePending_ = false;
  State state_ = State::Hunting;
  bool keepRaw_ = false;
  bool rawTooLong_ = false;
  std::vector<std::uint8_t> raw_;
};

}  // namespace kelvaron
