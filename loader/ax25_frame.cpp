/*
 * Builds AX.25 UI frames byte by byte: one address, a header of two addresses plus control and
 * PID, then a whole UI command frame with its information field. Each function appends to the
 * caller's vector and never clears it, so a frame may follow earlier bytes.
 */
#include "loader/ax25_frame.h"

namespace kelvaron {

void AppendAx25Address(std::vector<std::uint8_t>& out, std::string_view callsign,
                       std::uint8_t ssidByte) {
  for (std::size_t i = 0; i < Ax25CallsignLength; ++i) {
    // Always six characters: "AB1" goes out as "AB1" and three blanks, and a longer callsign is
    // cut after six.
    const char c = i < callsign.size() ? callsign[i] : ' ';
    out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) << 1U));
  }
  out.push_back(ssidByte);
}

void AppendAx25Header(std::vector<std::uint8_t>& out, std::string_view destination,
                      std::uint8_t destinationSsidByte, std::string_view source,
                      std::uint8_t sourceSsidByte) {
  AppendAx25Address(out, destination, destinationSsidByte);
  AppendAx25Address(out, source, sourceSsidByte);
  out.push_back(Ax25ControlUi);
  out.push_back(Ax25PidNoLayer3);
}

void AppendAx25UiFrame(std::vector<std::uint8_t>& out, Ax25Station destination, Ax25Station source,
                       std::span<const std::uint8_t> info) {
  // The destination has the command bit set, and the source ends the address field: source SSID 5
  // gives 0x60 | 0x0A | 0x01 = 0x6B.
  AppendAx25Header(out, destination.Callsign,
                   Ax25SsidByte(destination.Ssid, Ax25CommandBit::Set, Ax25LastAddress::No),
                   source.Callsign,
                   Ax25SsidByte(source.Ssid, Ax25CommandBit::Clear, Ax25LastAddress::Yes));
  out.insert(out.end(), info.begin(), info.end());
}

std::vector<std::uint8_t> Ax25UiFrame(Ax25Station destination, Ax25Station source,
                                      std::span<const std::uint8_t> info) {
  std::vector<std::uint8_t> frame;
  frame.reserve(Ax25HeaderLength + info.size());
  AppendAx25UiFrame(frame, destination, source, info);
  return frame;
}

}  // namespace kelvaron
