// CD+G companions made at test time: packets of the graphics instructions with
// their fields in place, and a colour table whose 16 colours all differ.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tvx::test {

using TCdgPacket = std::array<uint8_t, 24>;

// A graphics packet (command 9) of instruction with its data bytes; the upper
// two bits of the command and instruction bytes are set, which the decoder
// must mask off.
inline TCdgPacket CdgPacket(uint8_t instruction, std::initializer_list<uint8_t> data,
                            uint8_t command = 9) {
  TCdgPacket p{};
  p[0] = static_cast<uint8_t>(command | 0xC0);
  p[1] = static_cast<uint8_t>(instruction | 0xC0);
  size_t i = 4;
  for (uint8_t d : data) p[i++] = d;
  return p;
}

inline TCdgPacket CdgMemoryPreset(uint8_t colour) { return CdgPacket(1, {colour, 0}); }
inline TCdgPacket CdgBorderPreset(uint8_t colour) { return CdgPacket(2, {colour}); }
// A tile of 6 x 12 at (column, row) in tiles; bits[i] is pixel row i, bit 5
// leftmost, set bits take colour1.
inline TCdgPacket CdgTile(uint8_t colour0, uint8_t colour1, uint8_t row, uint8_t column,
                          const std::array<uint8_t, 12>& bits, bool exclusiveOr = false) {
  TCdgPacket p = CdgPacket(exclusiveOr ? 38 : 6, {colour0, colour1, row, column});
  for (size_t i = 0; i < 12; ++i) p[8 + i] = bits[i];
  return p;
}
inline std::array<uint8_t, 12> CdgSolid() {
  std::array<uint8_t, 12> bits;
  bits.fill(0x3F);
  return bits;
}
// hCommand 1 right, 2 left; vCommand 1 down, 2 up.
inline TCdgPacket CdgScroll(bool copy, uint8_t colour, int hCommand, int hOffset, int vCommand,
                            int vOffset) {
  return CdgPacket(copy ? 24 : 20, {colour, static_cast<uint8_t>(hCommand << 4 | hOffset),
                                    static_cast<uint8_t>(vCommand << 4 | vOffset)});
}

// Colour i of the test table: red i, green 15 - i, blue 7 i mod 16 (12 bits).
inline uint16_t CdgTestColour(int i) {
  return static_cast<uint16_t>(i << 8 | (15 - i) << 4 | ((7 * i) & 15));
}
// The Load Colour Table packet (low: colours 0-7, else 8-15) for colours.
inline TCdgPacket CdgColourTable(bool high, const std::array<uint16_t, 16>& colours) {
  TCdgPacket p = CdgPacket(high ? 31 : 30, {});
  for (int i = 0; i < 8; ++i) {
    const uint16_t c = colours[(high ? 8 : 0) + i];
    const int r = c >> 8 & 15, g = c >> 4 & 15, b = c & 15;
    p[4 + 2 * i] = static_cast<uint8_t>(r << 2 | g >> 2);
    p[5 + 2 * i] = static_cast<uint8_t>((g & 3) << 4 | b);
  }
  return p;
}
inline std::array<uint16_t, 16> CdgTestColours() {
  std::array<uint16_t, 16> c{};
  for (int i = 0; i < 16; ++i) c[i] = CdgTestColour(i);
  return c;
}

inline std::vector<uint8_t> CdgBytes(const std::vector<TCdgPacket>& packets) {
  std::vector<uint8_t> bytes;
  for (const auto& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
  return bytes;
}

}  // namespace tvx::test
