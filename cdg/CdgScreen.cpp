#include "cdg/CdgScreen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tvx {

namespace {

// Where a packet's 16 data bytes start: after the command, the instruction
// and two bytes of parity.
constexpr size_t kDataOffset = 4;

uint8_t Command(const uint8_t* packet) { return packet[0] & 0x3F; }
uint8_t Instruction(const uint8_t* packet) { return packet[1] & 0x3F; }
bool IsGraphics(const uint8_t* packet) { return Command(packet) == TCdgScreen::kGraphicsCommand; }

std::runtime_error FileError(const std::string& what, const std::string& name) {
  return std::runtime_error(what + " \"" + name + "\". " + std::strerror(errno));
}

}  // namespace

TCdgPackets::TCdgPackets(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {
  FTrailing = FBytes.size() % kPacketBytes;
  FBytes.erase(FBytes.end() - static_cast<std::ptrdiff_t>(FTrailing), FBytes.end());
}

TCdgPackets TCdgPackets::Load(const std::string& fileName) {
  TCdgFile file(fileName);
  std::vector<uint8_t> bytes;
  bytes.reserve(file.Count() * kPacketBytes);
  for (size_t i = 0; i < file.Count(); i += TCdgFile::kPiecePackets) {
    const uint8_t* piece = file.Packet(i);
    bytes.insert(bytes.end(), piece,
                 piece + std::min(TCdgFile::kPiecePackets, file.Count() - i) * kPacketBytes);
  }
  TCdgPackets packets(std::move(bytes));
  packets.FTrailing = file.TrailingBytes();
  return packets;
}

size_t TCdgPackets::CountAtMs(double ms) {
  if (!(ms >= 0)) return 0;
  const double index = std::floor(ms * kPacketsPerSecond / 1000.0);
  // 2^63 converts exactly and is far beyond any file's packets.
  if (!(index < 0x1p63)) return SIZE_MAX;
  return static_cast<size_t>(index) + 1;
}

TCdgFile::TCdgFile(const std::string& fileName) : FName(fileName) {
  // Non-blocking: opening a pipe for reading would wait for a writer.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileError("Cannot open file", fileName);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    throw FileError("Cannot open file", fileName);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a named pipe"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                                              : "not a file";
    throw std::runtime_error(std::string("Not a regular file (") + kind + ").");
  }
  FFile.reset(::fdopen(fd, "rb"));
  if (!FFile) {
    const int error = errno;
    ::close(fd);
    errno = error;
    throw FileError("Cannot open file", fileName);
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size == 0) throw std::runtime_error("The CD+G file is empty.");
  if (size < TCdgPackets::kPacketBytes)
    throw std::runtime_error("The CD+G file holds no whole packet of 24 bytes.");
  FCount = static_cast<size_t>(size / TCdgPackets::kPacketBytes);
  FTrailing = static_cast<size_t>(size % TCdgPackets::kPacketBytes);
}

const uint8_t* TCdgFile::Packet(size_t index) {
  constexpr size_t kP = TCdgPackets::kPacketBytes;
  if (index < FFirst || index >= FFirst + FPiece.size() / kP) {
    const size_t first = index - index % kPiecePackets;
    const size_t count = std::min(kPiecePackets, FCount - first);
    FPiece.resize(count * kP);
    errno = 0;
    if (fseeko(FFile.get(), static_cast<off_t>(first * kP), SEEK_SET) != 0 ||
        std::fread(FPiece.data(), 1, FPiece.size(), FFile.get()) != FPiece.size()) {
      FPiece.clear();
      if (errno == 0) errno = EIO;  // the file got shorter since it was opened
      throw FileError("Cannot read file", FName);
    }
    FFirst = first;
  }
  return FPiece.data() + (index - FFirst) * kP;
}

TCdgScreen::TCdgScreen() : FMemory(kWidth * kHeight) {}

void TCdgScreen::Reset() {
  std::fill(FMemory.begin(), FMemory.end(), 0);
  FColours.fill(0);
  FOriginX = FOriginY = 0;
  FHOffset = FVOffset = 0;
  FTransparent = kNoTransparent;
  FPosition = 0;
}

uint8_t& TCdgScreen::Cell(int x, int y) {
  return FMemory[((y + FOriginY) % kHeight) * kWidth + (x + FOriginX) % kWidth];
}

uint8_t TCdgScreen::Cell(int x, int y) const {
  return FMemory[((y + FOriginY) % kHeight) * kWidth + (x + FOriginX) % kWidth];
}

void TCdgScreen::Fill(int x, int y, int width, int height, uint8_t colour) {
  // A row of the area is at most two runs of cells: up to the torus' right
  // edge and on from its left.
  const int start = (x + FOriginX) % kWidth;
  const int first = std::min(width, kWidth - start);
  for (int row = y; row < y + height; ++row) {
    uint8_t* line = FMemory.data() + ((row + FOriginY) % kHeight) * kWidth;
    std::memset(line + start, colour, first);
    if (first < width) std::memset(line, colour, width - first);
  }
}

void TCdgScreen::Apply(const uint8_t* packet) {
  ++FPosition;
  if (!IsGraphics(packet)) return;
  const uint8_t* data = packet + kDataOffset;
  switch (Instruction(packet)) {
    case ciMemoryPreset:
      // The repeat count in data[1] only says how often the packet is sent.
      std::fill(FMemory.begin(), FMemory.end(), data[0] & 0x0F);
      break;
    case ciBorderPreset: {
      const uint8_t c = data[0] & 0x0F;
      Fill(0, 0, kWidth, kBorderY, c);
      Fill(0, kHeight - kBorderY, kWidth, kBorderY, c);
      Fill(0, kBorderY, kBorderX, kHeight - 2 * kBorderY, c);
      Fill(kWidth - kBorderX, kBorderY, kBorderX, kHeight - 2 * kBorderY, c);
      break;
    }
    case ciTileBlock:
      Tile(data, false);
      break;
    case ciTileBlockXor:
      Tile(data, true);
      break;
    case ciScrollPreset:
      Scroll(data, false);
      break;
    case ciScrollCopy:
      Scroll(data, true);
      break;
    case ciTransparent:
      FTransparent = data[0] & 0x0F;
      break;
    case ciColoursLow:
      LoadColours(data, 0);
      break;
    case ciColoursHigh:
      LoadColours(data, 8);
      break;
    default:
      break;
  }
}

namespace {

// For each 6-bit row of a tile, the bytes whose pixel is set (leftmost first,
// little-endian) as 0xFF: a row is then colour0 with (colour0 ^ colour1) put
// in under this mask, six pixels in one step.
struct TSpread {
  uint64_t masks[64];
  constexpr TSpread() : masks() {
    for (int bits = 0; bits < 64; ++bits)
      for (int j = 0; j < TCdgScreen::kTileWidth; ++j)
        if (bits >> (TCdgScreen::kTileWidth - 1 - j) & 1) masks[bits] |= uint64_t{0xFF} << (8 * j);
  }
};
constexpr TSpread kSpread;
// The six bytes a row is copied with are the low ones of the value.
static_assert(std::endian::native == std::endian::little);

uint64_t Repeat(uint8_t colour) { return colour * uint64_t{0x0000010101010101}; }

}  // namespace

void TCdgScreen::Tile(const uint8_t* data, bool exclusiveOr) {
  const uint8_t colour0 = data[0] & 0x0F;
  const uint8_t colour1 = data[1] & 0x0F;
  const int row = data[2] & 0x1F;
  const int column = data[3] & 0x3F;
  if (row >= kRows || column >= kColumns) return;
  // Scrolls move the origin by whole tiles, so a tile never straddles the
  // torus' edges: its six columns and twelve rows are contiguous.
  const int x = (column * kTileWidth + FOriginX) % kWidth;
  const int y = (row * kTileHeight + FOriginY) % kHeight;
  const uint64_t base = Repeat(colour0);
  const uint64_t change = Repeat(colour0 ^ colour1);
  const uint8_t* pixels = data + 4;
  for (int i = 0; i < kTileHeight; ++i) {
    uint8_t* cells = FMemory.data() + (y + i) * kWidth + x;
    uint64_t value = base ^ (change & kSpread.masks[pixels[i] & 0x3F]);
    if (exclusiveOr) {
      uint64_t old = 0;
      std::memcpy(&old, cells, kTileWidth);
      value ^= old;
    }
    std::memcpy(cells, &value, kTileWidth);
  }
}

void TCdgScreen::Scroll(const uint8_t* data, bool copy) {
  const uint8_t colour = data[0] & 0x0F;
  const int hCommand = (data[1] & 0x30) >> 4;  // 1: 6 pixels right, 2: 6 pixels left
  const int vCommand = (data[2] & 0x30) >> 4;  // 1: 12 pixels down, 2: 12 pixels up
  FHOffset = std::min(data[1] & 0x07, kBorderX - 1);
  FVOffset = std::min(data[2] & 0x0F, kBorderY - 1);
  // Scroll Copy wraps what leaves one side in at the other, which the torus
  // does by itself; Scroll Preset paints the strip that came in.
  if (hCommand == 1) {
    FOriginX = (FOriginX + kWidth - kTileWidth) % kWidth;
    if (!copy) Fill(0, 0, kTileWidth, kHeight, colour);
  } else if (hCommand == 2) {
    FOriginX = (FOriginX + kTileWidth) % kWidth;
    if (!copy) Fill(kWidth - kTileWidth, 0, kTileWidth, kHeight, colour);
  }
  if (vCommand == 1) {
    FOriginY = (FOriginY + kHeight - kTileHeight) % kHeight;
    if (!copy) Fill(0, 0, kWidth, kTileHeight, colour);
  } else if (vCommand == 2) {
    FOriginY = (FOriginY + kTileHeight) % kHeight;
    if (!copy) Fill(0, kHeight - kTileHeight, kWidth, kTileHeight, colour);
  }
}

void TCdgScreen::LoadColours(const uint8_t* data, int first) {
  // Each colour is two bytes of 6 bits: red 4, green 2 + 2, blue 4.
  for (int i = 0; i < 8; ++i) {
    const uint8_t high = data[2 * i] & 0x3F;
    const uint8_t low = data[2 * i + 1] & 0x3F;
    const uint16_t red = (high >> 2) & 0x0F;
    const uint16_t green = static_cast<uint16_t>(((high & 0x03) << 2) | ((low >> 4) & 0x03));
    const uint16_t blue = low & 0x0F;
    FColours[first + i] = static_cast<uint16_t>(red << 8 | green << 4 | blue);
  }
}

void TCdgScreen::StepTo(const TCdgPackets& packets, size_t count) {
  const size_t index = std::min(count, packets.Count());
  if (index < FPosition) {
    Rebuild(packets, index);
    return;
  }
  while (FPosition < index) Apply(packets.Packet(FPosition));
}

void TCdgScreen::Rebuild(const TCdgPackets& packets, size_t count) { RebuildFrom(packets, count); }

void TCdgScreen::Rebuild(TCdgFile& packets, size_t count) { RebuildFrom(packets, count); }

template <class TSource>
void TCdgScreen::RebuildFrom(TSource& packets, size_t count) {
  const size_t index = std::min(count, packets.Count());
  Reset();
  // The last Memory Preset paints every cell, so nothing drawn before it can
  // show; only the colour table, the transparent colour and the offset carry
  // over it.
  size_t clear = index;
  while (clear > 0) {
    const uint8_t* p = packets.Packet(clear - 1);
    if (IsGraphics(p) && Instruction(p) == ciMemoryPreset) break;
    --clear;
  }
  if (clear > 0) {
    for (size_t i = 0; i + 1 < clear; ++i) {
      const uint8_t* p = packets.Packet(i);
      if (!IsGraphics(p)) continue;
      switch (Instruction(p)) {
        case ciScrollPreset:
        case ciScrollCopy:
          FHOffset = std::min(p[kDataOffset + 1] & 0x07, kBorderX - 1);
          FVOffset = std::min(p[kDataOffset + 2] & 0x0F, kBorderY - 1);
          break;
        case ciTransparent:
        case ciColoursLow:
        case ciColoursHigh:
          Apply(p);
          break;
        default:
          break;
      }
    }
    FPosition = clear - 1;
  }
  while (FPosition < index) Apply(packets.Packet(FPosition));
}

uint8_t TCdgScreen::IndexAt(int x, int y) const {
  const bool inside =
      x >= kBorderX && x < kWidth - kBorderX && y >= kBorderY && y < kHeight - kBorderY;
  return inside ? Cell(x + FHOffset, y + FVOffset) : Cell(x, y);
}

void TCdgScreen::Render(std::span<uint32_t> pixels) const {
  uint32_t argb[16];
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = FColours[i];
    const uint32_t r = ((c >> 8) & 0x0F) * 17, g = ((c >> 4) & 0x0F) * 17, b = (c & 0x0F) * 17;
    const uint32_t a = i == FTransparent ? 0 : 255;
    argb[i] = a << 24 | r << 16 | g << 8 | b;
  }
  // IndexAt with the torus' columns worked out once per picture.
  int border[kWidth], inside[kWidth];
  for (int x = 0; x < kWidth; ++x) {
    border[x] = (x + FOriginX) % kWidth;
    inside[x] = (x + FHOffset + FOriginX) % kWidth;
  }
  for (int y = 0; y < kHeight; ++y) {
    uint32_t* line = pixels.data() + static_cast<size_t>(y) * kWidth;
    const bool rowInside = y >= kBorderY && y < kHeight - kBorderY;
    const uint8_t* cells =
        FMemory.data() + ((y + (rowInside ? FVOffset : 0) + FOriginY) % kHeight) * kWidth;
    const uint8_t* plain = FMemory.data() + ((y + FOriginY) % kHeight) * kWidth;
    if (!rowInside) {
      for (int x = 0; x < kWidth; ++x) line[x] = argb[plain[border[x]]];
      continue;
    }
    for (int x = 0; x < kBorderX; ++x) line[x] = argb[plain[border[x]]];
    for (int x = kBorderX; x < kWidth - kBorderX; ++x) line[x] = argb[cells[inside[x]]];
    for (int x = kWidth - kBorderX; x < kWidth; ++x) line[x] = argb[plain[border[x]]];
  }
}

std::vector<uint32_t> TCdgScreen::Render() const {
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  Render(pixels);
  return pixels;
}

TCdgTimeline::TCdgTimeline(TCdgPackets packets) : FPackets(std::move(packets)) {
  FScreen.Reset();
  for (size_t at = 0;; at += kSnapshotPackets) {
    FScreen.StepTo(FPackets, at);
    FSnapshots.push_back(FScreen);
    if (at >= FPackets.Count()) break;
  }
  FScreen = FSnapshots.front();
}

const TCdgScreen& TCdgTimeline::ScreenAt(size_t count) {
  count = std::min(count, FPackets.Count());
  const size_t pos = FScreen.Position();
  // Within one interval ahead stepping is cheaper than a snapshot's copy.
  if (count < pos || count - pos > kSnapshotPackets) {
    const size_t k = std::min(count / kSnapshotPackets, FSnapshots.size() - 1);
    FScreen = FSnapshots[k];
  }
  FScreen.StepTo(FPackets, count);
  return FScreen;
}

}  // namespace tvx
