#pragma once

// The inverse of the address reading: AX.25 UI frames as a station sends them. Each address is
// six characters shifted left one bit, padded with blanks, then an SSID byte:
//
//   bit 7     command/response (C) bit: in a command frame set in the destination, clear in
//             the source (AX.25 2.x; 1.x stations leave both clear)
//   bits 6-5  reserved, sent as 1
//   bits 4-1  the SSID, 0 to 15
//   bit 0     address extension: set on the last address of the header
//
// then control 0x03 (UI), PID 0xF0 (no layer 3) and the information field. No repeaters.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelvaron {

inline constexpr std::size_t Ax25CallsignLength = 6;
inline constexpr std::size_t Ax25AddressLength = Ax25CallsignLength + 1;
// Destination, source, control and PID: the information field starts at slot 18.
inline constexpr std::size_t Ax25HeaderLength = 2 * Ax25AddressLength + 2;
inline constexpr std::uint8_t Ax25ControlUi = 0x03;
inline constexpr std::uint8_t Ax25PidNoLayer3 = 0xF0;

// A callsign of at most six characters (longer ones are cut) and its SSID (0 to 15; only the
// low four bits are sent).
struct Ax25Station {
  std::string_view Callsign;
  int Ssid = 0;
};

enum class Ax25CommandBit : std::uint8_t { Clear, Set };
enum class Ax25LastAddress : std::uint8_t { No, Yes };

// The SSID byte of an address.
constexpr std::uint8_t Ax25SsidByte(int ssid, Ax25CommandBit command, Ax25LastAddress last) {
  return static_cast<std::uint8_t>((command == Ax25CommandBit::Set ? 0x80U : 0U) | 0x60U |
                                   ((static_cast<unsigned>(ssid) & 0x0FU) << 1U) |
                                   (last == Ax25LastAddress::Yes ? 1U : 0U));
}

// Appends one address with the SSID byte given as it is sent.
void AppendAx25Address(std::vector<std::uint8_t>& out, std::string_view callsign,
                       std::uint8_t ssidByte);

// Appends destination, source, control and PID with the SSID bytes given as they are sent,
// for frames that mimic other stations' habits.
void AppendAx25Header(std::vector<std::uint8_t>& out, std::string_view destination,
                      std::uint8_t destinationSsidByte, std::string_view source,
                      std::uint8_t sourceSsidByte);

// Appends a UI command frame from source to destination carrying info.
void AppendAx25UiFrame(std::vector<std::uint8_t>& out, Ax25Station destination, Ax25Station source,
                       std::span<const std::uint8_t> info);

std::vector<std::uint8_t> Ax25UiFrame(Ax25Station destination, Ax25Station source,
                                      std::span<const std::uint8_t> info);

}  // namespace kelvaron
