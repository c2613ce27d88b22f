#pragma once

// The mission's telemetry frame: the information field of every accepted AX.25 frame,
// starting at slot 18 of the frame buffer. Slot 19 is the unit mark; the 159 channels
// are read from big-endian fields at slots 36 to 243. Channel numbers index the record
// values, the grid rows and the columns of the exports alike.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "telemetry/frame_buffer.h"

namespace kelvaron {

inline constexpr int ChannelCount = 159;

enum class FieldKind : std::uint8_t { U8, S16BE, U16BE, U32BE };
enum class DisplayForm : std::uint8_t { Whole, TwoDecimals };

struct ChannelInfo {
  std::string_view Name;
  std::string_view Unit;  // empty for channels without a unit
  int Slot;               // first slot of the field in the frame buffer
  FieldKind Kind;
  int Bit;       // bit number for flag channels, -1 otherwise
  double Scale;  // value = Scale * raw + Offset, product rounded first
  double Offset;
  DisplayForm Display;  // exactly the scaled channels show two decimals

  bool IsScaled() const { return Display == DisplayForm::TwoDecimals; }
};

extern const std::array<ChannelInfo, ChannelCount> ChannelTable;

inline constexpr std::string_view ReadIntegerRangeMessage =
    "Start record can not be greater then End record...!";

// Little-endian integer over positions start..end of an array numbered from 1 (the byte at
// start least significant). end <= 0 stands for the last position. A bad range (start after
// end, or start below 0) calls onRangeError with ReadIntegerRangeMessage and gives -1; any
// other fault, such as a position outside the array, gives 0.
double ReadInteger(std::span<const std::uint8_t> bytes, int start, int end, bool isUnsigned,
                   void (*onRangeError)(std::string_view) = nullptr);

std::int16_t ReadS16BE(const FrameBuffer& buffer, int slot);
std::int32_t ReadU16BE(const FrameBuffer& buffer, int slot);
std::uint32_t ReadU32BE(const FrameBuffer& buffer, int slot);

// Fills all 159 values from the fixed slots of the buffer, whatever the frame's length.
void DecodeTelemetryFrame(const FrameBuffer& buffer, std::array<double, ChannelCount>& values);

// Display text of a channel value: two decimals for the scaled channels, otherwise the
// nearest whole number with halves going to the even one. No digit grouping.
std::string FormatChannelValue(int channel, double value, char decimalSeparator);

// Room that the two-decimal form of any double needs (the largest has 309 whole digits).
inline constexpr std::size_t MaxTwoDecimalsLength = 330;

// Writes the two-decimal form of value at out, which has room for MaxTwoDecimalsLength
// characters, and returns the end of what it wrote (used for every CSV field).
char* WriteTwoDecimals(char* out, double value, char decimalSeparator);
// Appends the two-decimal form of value to out.
void AppendTwoDecimals(std::string& out, double value, char decimalSeparator);
// Appends the whole-number form (halves to even).
void AppendWholeNumber(std::string& out, double value);

}  // namespace kelvaron
