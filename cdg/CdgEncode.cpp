#include "cdg/CdgEncode.h"

#include <algorithm>
#include <array>

namespace tvx {

namespace {

using S = TCdgScreen;
constexpr size_t kP = TCdgPackets::kPacketBytes;

// Appends a graphics packet of instruction with data bytes from offset 4 on;
// the parity bytes stay 0, as a decoder ignores them.
uint8_t* Append(std::vector<uint8_t>& out, uint8_t instruction) {
  out.resize(out.size() + kP, 0);
  uint8_t* p = out.data() + out.size() - kP;
  p[0] = S::kGraphicsCommand;
  p[1] = instruction;
  return p + 4;
}

bool InFrame(int row, int column) {
  return row == 0 || row == S::kRows - 1 || column == 0 || column == S::kColumns - 1;
}

// The most common colour of counts; the lowest index among equals.
int MostCommon(const std::array<int, 16>& counts) {
  return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

}  // namespace

std::vector<uint8_t> EncodeScreen(const TCdgScreen& screen) {
  std::vector<uint8_t> out;
  for (int half = 0; half < 2; ++half) {
    bool loaded = false;
    for (int i = 0; i < 8; ++i) loaded |= screen.Colour(8 * half + i) != 0;
    if (!loaded) continue;  // a fresh screen's colours are black already
    uint8_t* d = Append(out, half ? S::ciColoursHigh : S::ciColoursLow);
    for (int i = 0; i < 8; ++i) {
      const int c = screen.Colour(8 * half + i);
      const int r = c >> 8 & 15, g = c >> 4 & 15, b = c & 15;
      d[2 * i] = static_cast<uint8_t>(r << 2 | g >> 2);
      d[2 * i + 1] = static_cast<uint8_t>((g & 3) << 4 | b);
    }
  }
  if (screen.TransparentColour() != S::kNoTransparent)
    Append(out, S::ciTransparent)[0] = static_cast<uint8_t>(screen.TransparentColour());
  if (screen.HOffset() != 0 || screen.VOffset() != 0) {
    // Scroll Copy without a move sets the offset alone.
    uint8_t* d = Append(out, S::ciScrollCopy);
    d[1] = static_cast<uint8_t>(screen.HOffset());
    d[2] = static_cast<uint8_t>(screen.VOffset());
  }

  std::array<int, 16> all{}, frame{};
  for (int y = 0; y < S::kHeight; ++y)
    for (int x = 0; x < S::kWidth; ++x) {
      const uint8_t c = screen.MemoryAt(x, y);
      ++all[c];
      if (InFrame(y / S::kTileHeight, x / S::kTileWidth)) ++frame[c];
    }
  const int background = MostCommon(all);
  if (background != 0) Append(out, S::ciMemoryPreset)[0] = static_cast<uint8_t>(background);
  const int border = MostCommon(frame);
  if (border != background) Append(out, S::ciBorderPreset)[0] = static_cast<uint8_t>(border);

  for (int row = 0; row < S::kRows; ++row)
    for (int column = 0; column < S::kColumns; ++column) {
      const int under = InFrame(row, column) ? border : background;
      uint8_t pixels[S::kTileHeight][S::kTileWidth];
      std::array<int, 16> counts{};
      for (int y = 0; y < S::kTileHeight; ++y)
        for (int x = 0; x < S::kTileWidth; ++x) {
          pixels[y][x] = screen.MemoryAt(column * S::kTileWidth + x, row * S::kTileHeight + y);
          ++counts[pixels[y][x]];
        }
      if (counts[under] == S::kTileWidth * S::kTileHeight) continue;
      // Colours by how many pixels they hold, most first.
      std::array<int, 16> order;
      for (int i = 0; i < 16; ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](int a, int b) { return counts[a] > counts[b]; });
      const int colour0 = order[0];
      const int colour1 = counts[order[1]] > 0 ? order[1] : colour0;
      // The first packet sets every pixel; each further one turns the pixels
      // of its colour from colour0 to it: colour0 ^ (colour0 ^ c) = c.
      for (int k = 1; k == 1 || (k < 16 && counts[order[k]] > 0); ++k) {
        const int c = k == 1 ? colour1 : order[k];
        uint8_t* d = Append(out, k == 1 ? S::ciTileBlock : S::ciTileBlockXor);
        d[0] = static_cast<uint8_t>(k == 1 ? colour0 : 0);
        d[1] = static_cast<uint8_t>(k == 1 ? colour1 : colour0 ^ c);
        d[2] = static_cast<uint8_t>(row);
        d[3] = static_cast<uint8_t>(column);
        for (int y = 0; y < S::kTileHeight; ++y) {
          uint8_t bits = 0;
          if (c != colour0)
            for (int x = 0; x < S::kTileWidth; ++x)
              if (pixels[y][x] == c) bits |= static_cast<uint8_t>(1 << (S::kTileWidth - 1 - x));
          d[4 + y] = bits;
        }
      }
    }
  return out;
}

}  // namespace tvx
