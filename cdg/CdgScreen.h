// The CD+G decoder: the karaoke graphics carried in a companion's 24-byte
// subcode packets, 300 per second of the original timeline, turned into the
// screen they describe. Plain C++, no threads of its own: the lyrics window
// steps it on the UI thread, tonvarix-cli cdg on its main thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tvx {

// The companion's packets, read whole into memory (a 10-minute companion is
// 4.3 MB). A trailing part of a packet is dropped, as the save drops it.
class TCdgPackets {
 public:
  static constexpr size_t kPacketBytes = 24;
  static constexpr uint32_t kPacketsPerSecond = 300;

  TCdgPackets() = default;
  explicit TCdgPackets(std::vector<uint8_t> bytes);
  // Reads fileName. Throws std::runtime_error with one line: the file cannot
  // be opened or read, is empty, or holds less than one whole packet.
  static TCdgPackets Load(const std::string& fileName);

  size_t Count() const { return FBytes.size() / kPacketBytes; }
  const uint8_t* Packet(size_t index) const { return FBytes.data() + index * kPacketBytes; }
  // Bytes after the last whole packet (a companion cut mid-packet); 0 normally.
  size_t TrailingBytes() const { return FTrailing; }

  // How many packets are shown at a time of the original timeline: those up
  // to and including the one playing then, packet floor(ms x 300 / 1000).
  // Negative times give 0; times past what a size_t counts (any companion's
  // end) give SIZE_MAX, so they show the last screen.
  static size_t CountAtMs(double ms);

 private:
  std::vector<uint8_t> FBytes;  // whole packets only
  size_t FTrailing = 0;
};

// A companion read from its file piece by piece as its packets are asked for,
// so that memory stays the same whatever the file's size (tonvarix-cli cdg, the
// section companion of a save). One thread at a time.
class TCdgFile {
 public:
  static constexpr size_t kPiecePackets = 2730;  // 65,520 bytes a read

  // Opens fileName. Throws std::runtime_error with one line: the file cannot
  // be opened, is not a regular file (a pipe would block the read), is empty,
  // or holds less than one whole packet.
  explicit TCdgFile(const std::string& fileName);

  size_t Count() const { return FCount; }
  size_t TrailingBytes() const { return FTrailing; }
  // Packet index (< Count()); valid until the next call. Throws
  // std::runtime_error when the file cannot be read there.
  const uint8_t* Packet(size_t index);

 private:
  struct TCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string FName;
  std::unique_ptr<std::FILE, TCloser> FFile;
  size_t FCount = 0;
  size_t FTrailing = 0;
  std::vector<uint8_t> FPiece;  // packets FFirst ... FFirst + FPiece.size() / 24 - 1
  size_t FFirst = 0;
};

// The screen after a number of packets. Screen memory is 300 x 216 colour
// indices; the picture shown is the memory with its 6-pixel border left and
// right and 12-pixel border top and bottom, and the area inside the border
// taken from the memory moved by the scroll offset: picture (x, y) inside the
// border = memory (x + hOffset, y + vOffset), hOffset 0..5, vOffset 0..11.
class TCdgScreen {
 public:
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 216;
  static constexpr int kBorderX = 6;   // pixels left and right
  static constexpr int kBorderY = 12;  // pixels top and bottom
  static constexpr int kTileWidth = 6;
  static constexpr int kTileHeight = 12;
  static constexpr int kColumns = kWidth / kTileWidth;  // 50
  static constexpr int kRows = kHeight / kTileHeight;   // 18
  static constexpr uint8_t kGraphicsCommand = 9;        // of the first byte & 0x3F
  static constexpr int kNoTransparent = -1;

  // The graphics instructions (the second byte & 0x3F); others are ignored.
  enum TInstruction : uint8_t {
    ciMemoryPreset = 1,
    ciBorderPreset = 2,
    ciTileBlock = 6,
    ciScrollPreset = 20,
    ciScrollCopy = 24,
    ciTransparent = 28,
    ciColoursLow = 30,
    ciColoursHigh = 31,
    ciTileBlockXor = 38,
  };

  TCdgScreen();

  // Back to the state before the first packet: every pixel colour 0, every
  // colour black, no offset, no transparent colour.
  void Reset();
  // Applies one packet of 24 bytes.
  void Apply(const uint8_t* packet);
  // Applies packets until count have been applied since Reset (at most every
  // packet); a count below Position() rebuilds from the start.
  void StepTo(const TCdgPackets& packets, size_t count);
  // The screen after the first count packets, built from the start. Only the
  // packets from the last Memory Preset among them on are drawn, so the cost
  // follows the drawing since the last clear, not the companion's length.
  void Rebuild(const TCdgPackets& packets, size_t count);
  // The same from a file read piece by piece.
  void Rebuild(TCdgFile& packets, size_t count);
  // Packets applied since Reset.
  size_t Position() const { return FPosition; }

  // The colour index shown at (x, y) of the picture, 0 <= x < 300, 0 <= y < 216.
  uint8_t IndexAt(int x, int y) const;
  // The colour index of screen memory at (x, y) as the instructions address
  // it (tile column x / 6, row y / 12), scrolls taken into account.
  uint8_t MemoryAt(int x, int y) const { return Cell(x, y); }
  // A colour of the table as 12 bits: red << 8 | green << 4 | blue.
  uint16_t Colour(int index) const { return FColours[index]; }
  int TransparentColour() const { return FTransparent; }
  int HOffset() const { return FHOffset; }
  int VOffset() const { return FVOffset; }

  // The picture as 300 x 216 pixels, rows top to bottom, each pixel 0xAARRGGBB
  // (each 4-bit component times 17; alpha 0 for the transparent colour, else
  // 255): the layout of a 32-bit ARGB image.
  void Render(std::span<uint32_t> pixels) const;
  std::vector<uint32_t> Render() const;

 private:
  // Memory is a torus with its origin at (FOriginX, FOriginY), so that a
  // scroll moves the origin and redraws only the strip it uncovers.
  uint8_t& Cell(int x, int y);
  uint8_t Cell(int x, int y) const;
  void Fill(int x, int y, int width, int height, uint8_t colour);
  void Tile(const uint8_t* data, bool exclusiveOr);
  void Scroll(const uint8_t* data, bool copy);
  void LoadColours(const uint8_t* data, int first);
  template <class TSource>
  void RebuildFrom(TSource& packets, size_t count);

  std::vector<uint8_t> FMemory;  // kWidth x kHeight, row-major in torus cells
  std::array<uint16_t, 16> FColours{};
  int FOriginX = 0;
  int FOriginY = 0;
  int FHOffset = 0;
  int FVOffset = 0;
  int FTransparent = kNoTransparent;
  size_t FPosition = 0;
};

// A companion and the screen the lyrics window shows from it: stepped forward
// while playing, and after a jump taken up from the nearest of the snapshots
// made once at the start, so that any jump costs at most one snapshot's
// interval of packets whatever the companion draws. One thread at a time.
class TCdgTimeline {
 public:
  static constexpr size_t kSnapshotPackets = 10 * TCdgPackets::kPacketsPerSecond;

  // Decodes the whole companion once for the snapshots (a 10-minute one holds
  // 60 of about 65 KB).
  explicit TCdgTimeline(TCdgPackets packets);

  // The screen with count packets applied (at most all of them).
  const TCdgScreen& ScreenAt(size_t count);
  const TCdgScreen& Screen() const { return FScreen; }
  const TCdgPackets& Packets() const { return FPackets; }

 private:
  TCdgPackets FPackets;
  TCdgScreen FScreen;
  std::vector<TCdgScreen> FSnapshots;  // [k]: after k x kSnapshotPackets packets
};

}  // namespace tvx
