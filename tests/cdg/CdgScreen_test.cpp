// The CD+G instruction set: generated companions, each screen compared pixel
// for pixel with the picture its instructions describe, through tonvarix-cli
// cdg (its PNG read back with libpng); the decoder's rebuild after a jump
// against packet-by-packet decoding; the companion's refusals.
#include "cdg/CdgScreen.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "cdg/CdgEncode.h"
#include "cdg/CdgPng.h"
#include "support/CdgFixtures.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

constexpr int W = TCdgScreen::kWidth;
constexpr int H = TCdgScreen::kHeight;

bool InsideBorder(int x, int y) { return x >= 6 && x < W - 6 && y >= 12 && y < H - 12; }

// The pixels of a PNG file as 0xAARRGGBB; empty when it is not a 300 x 216 PNG.
std::vector<uint32_t> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  if (image.width != W || image.height != H) {
    png_image_free(&image);
    return {};
  }
  image.format = PNG_FORMAT_BGRA;  // little-endian bytes of 0xAARRGGBB
  std::vector<uint32_t> pixels(W * H);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), W * 4, nullptr)) return {};
  return pixels;
}

uint32_t Argb(uint16_t colour, bool transparent) {
  const uint32_t r = (colour >> 8 & 15) * 17, g = (colour >> 4 & 15) * 17, b = (colour & 15) * 17;
  return (transparent ? 0u : 0xFF000000u) | r << 16 | g << 8 | b;
}

TCliResult Cli(const std::vector<std::string>& args) {
  TCliRun run;
  run.args = args;
  return RunCli(run);
}

// A case: the packets after the test colour table, and the colour index the
// picture must show at each pixel.
struct TCase {
  const char* name;
  std::vector<TCdgPacket> packets;
  std::function<int(int x, int y)> expected;
  int transparent = -1;
};

// A tile whose pixel (i, j) is set when (i + 2 j) mod 3 == 0: no row or column
// repeats its neighbour, so any shift shows.
std::array<uint8_t, 12> Pattern() {
  std::array<uint8_t, 12> bits{};
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 6; ++i)
      if ((i + 2 * j) % 3 == 0) bits[j] |= static_cast<uint8_t>(1 << (5 - i));
  return bits;
}
bool PatternBit(int i, int j) { return (i + 2 * j) % 3 == 0; }

// In tile (column, row) of memory coordinates: the pixel inside it, or false.
bool InTile(int x, int y, int column, int row, int* i, int* j) {
  if (x < column * 6 || x >= column * 6 + 6 || y < row * 12 || y >= row * 12 + 12) return false;
  *i = x - column * 6;
  *j = y - row * 12;
  return true;
}

// What the picture shows at (x, y) for screen memory mem, with the offset.
int Shown(const std::function<int(int, int)>& mem, int h, int v, int x, int y) {
  return InsideBorder(x, y) ? mem(x + h, y + v) : mem(x, y);
}

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  cases.push_back({"MemoryPreset", {CdgMemoryPreset(3)}, [](int, int) { return 3; }});
  cases.push_back({"BorderPreset", {CdgMemoryPreset(1), CdgBorderPreset(4)}, [](int x, int y) {
                     return InsideBorder(x, y) ? 1 : 4;
                   }});
  cases.push_back(
      {"TileBlock", {CdgMemoryPreset(0), CdgTile(2, 7, 3, 11, Pattern())}, [](int x, int y) {
         int i, j;
         if (!InTile(x, y, 11, 3, &i, &j)) return 0;
         return PatternBit(i, j) ? 7 : 2;
       }});
  // A tile outside the 50 x 18 grid draws nothing.
  cases.push_back(
      {"TileBlockOutsideTheGrid",
       {CdgMemoryPreset(5), CdgTile(1, 2, 18, 3, CdgSolid()), CdgTile(1, 2, 4, 50, CdgSolid())},
       [](int, int) { return 5; }});
  // XOR over a preset of 5 (0101): set bits XOR 10 give 15, clear ones
  // XOR 3 give 6; a second XOR with colour0 0 and colour1 15 inverts set bits.
  cases.push_back({"TileBlockXor",
                   {CdgMemoryPreset(5), CdgTile(3, 10, 17, 49, Pattern(), true),
                    CdgTile(0, 15, 0, 0, CdgSolid(), true)},
                   [](int x, int y) {
                     int i, j;
                     if (InTile(x, y, 49, 17, &i, &j)) return PatternBit(i, j) ? 15 : 6;
                     if (InTile(x, y, 0, 0, &i, &j)) return 10;
                     return 5;
                   }});
  // Left and up: the tile at (10, 5) moves to (9, 4); the strips that come in
  // at the right and the bottom take the preset's colour 6; the inside is
  // shown moved by offsets 3 and 5.
  {
    auto mem = [](int x, int y) {
      int i, j;
      if (x >= W - 6 || y >= H - 12) return 6;
      if (InTile(x, y, 9, 4, &i, &j)) return PatternBit(i, j) ? 9 : 1;
      return 0;
    };
    cases.push_back(
        {"ScrollPresetLeftUpWithOffsets",
         {CdgMemoryPreset(0), CdgTile(1, 9, 5, 10, Pattern()), CdgScroll(false, 6, 2, 3, 2, 5)},
         [mem](int x, int y) { return Shown(mem, 3, 5, x, y); }});
  }
  // Right and down: the strips that come in at the left and the top.
  {
    auto mem = [](int x, int y) {
      int i, j;
      if (x < 6 || y < 12) return 8;
      if (InTile(x, y, 11, 6, &i, &j)) return PatternBit(i, j) ? 9 : 1;
      return 0;
    };
    cases.push_back(
        {"ScrollPresetRightDown",
         {CdgMemoryPreset(0), CdgTile(1, 9, 5, 10, Pattern()), CdgScroll(false, 8, 1, 0, 1, 0)},
         [mem](int x, int y) { return Shown(mem, 0, 0, x, y); }});
  }
  // Copy wraps: the tile in the bottom-right corner comes round to the top
  // left, the one at the top left goes to (1, 1); offsets 5 and 11 (the
  // largest) move the inside; a larger offset field is held at the largest.
  {
    auto mem = [](int x, int y) {
      int i, j;
      if (InTile(x, y, 0, 0, &i, &j)) return PatternBit(i, j) ? 9 : 1;
      if (InTile(x, y, 1, 1, &i, &j)) return 12;
      return 0;
    };
    cases.push_back({"ScrollCopyRightDownWraps",
                     {CdgMemoryPreset(0), CdgTile(1, 9, 17, 49, Pattern()),
                      CdgTile(12, 12, 0, 0, CdgSolid()), CdgScroll(true, 6, 1, 5, 1, 11)},
                     [mem](int x, int y) { return Shown(mem, 5, 11, x, y); }});
    cases.push_back({"ScrollOffsetsHeldAtTheLargest",
                     {CdgMemoryPreset(0), CdgTile(1, 9, 17, 49, Pattern()),
                      CdgTile(12, 12, 0, 0, CdgSolid()), CdgScroll(true, 6, 1, 7, 1, 15)},
                     [mem](int x, int y) { return Shown(mem, 5, 11, x, y); }});
  }
  {
    // Left and up by copy, twice, then a scroll with no move that only sets
    // the offset: what left at the left and top comes in at the right and
    // bottom.
    auto mem = [](int x, int y) {
      int i, j;
      if (InTile(x, y, 48, 16, &i, &j)) return PatternBit(i, j) ? 9 : 1;
      return 0;
    };
    cases.push_back(
        {"ScrollCopyLeftUpWraps",
         {CdgMemoryPreset(0), CdgTile(1, 9, 0, 0, Pattern()), CdgScroll(true, 6, 2, 0, 2, 0),
          CdgScroll(true, 6, 2, 0, 2, 0), CdgScroll(true, 6, 0, 2, 0, 4)},
         [mem](int x, int y) { return Shown(mem, 2, 4, x, y); }});
  }
  cases.push_back({"TransparentColour",
                   {CdgMemoryPreset(4), CdgTile(4, 13, 8, 20, Pattern()), CdgPacket(28, {4})},
                   [](int x, int y) {
                     int i, j;
                     return InTile(x, y, 20, 8, &i, &j) && PatternBit(i, j) ? 13 : 4;
                   },
                   4});
  // Every colour of both tables shows: tile i of row 2 in colour i.
  {
    TCase c{"BothColourTables", {CdgMemoryPreset(0)}, [](int x, int y) {
              return y >= 24 && y < 36 && x < 96 ? x / 6 : 0;
            }};
    for (uint8_t i = 0; i < 16; ++i) c.packets.push_back(CdgTile(i, i, 2, i, CdgSolid()));
    cases.push_back(c);
  }
  // Packets of other commands, and instructions outside the set, change nothing.
  cases.push_back({"OtherCommandsIgnored",
                   {CdgMemoryPreset(2), CdgPacket(1, {9, 0}, 8), CdgPacket(1, {9, 0}, 0),
                    CdgPacket(3, {9, 9, 9, 9}), CdgPacket(2, {9}, 0x0A)},
                   [](int, int) { return 2; }});
  return cases;
}

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class CdgInstructions : public ::testing::TestWithParam<TCase> {};

TEST_P(CdgInstructions, ScreenAndPngShowWhatThePacketsDescribe) {
  const TCase& c = GetParam();
  std::vector<TCdgPacket> packets = {CdgColourTable(false, CdgTestColours()),
                                     CdgColourTable(true, CdgTestColours())};
  packets.insert(packets.end(), c.packets.begin(), c.packets.end());

  TCdgScreen screen;
  screen.Rebuild(TCdgPackets(CdgBytes(packets)), packets.size());
  int wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (screen.IndexAt(x, y) != c.expected(x, y) && ++wrong <= 5)
        ADD_FAILURE() << "(" << x << ", " << y << "): " << int(screen.IndexAt(x, y))
                      << ", expected " << c.expected(x, y);
  EXPECT_EQ(wrong, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(screen.Colour(i), CdgTestColour(i)) << i;
  EXPECT_EQ(screen.TransparentColour(), c.transparent);

  TTempDir dir;
  WriteFile(dir.File("song.cdg"), CdgBytes(packets).data(), packets.size() * 24);
  const auto r = Cli({"cdg", dir.File("song.cdg"), "--at", "10", dir.File("screen.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<uint32_t> png = ReadPng(dir.File("screen.png"));
  ASSERT_EQ(png.size(), size_t(W * H)) << "not a 300 x 216 PNG";
  wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int index = c.expected(x, y);
      const uint32_t want = Argb(CdgTestColour(index), index == c.transparent);
      // A transparent pixel's colour is not kept by every reader: its alpha is.
      const uint32_t got = want >> 24 ? png[y * W + x] : png[y * W + x] & 0xFF000000u;
      if (got != (want >> 24 ? want : 0u) && ++wrong <= 5)
        ADD_FAILURE() << "PNG (" << x << ", " << y << "): " << std::hex << png[y * W + x]
                      << ", expected " << want;
    }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CdgInstructions, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& p) {
                           return std::string(p.param.name);
                         });

// --at picks the packet playing then: packet floor(t x 300), itself included.
TEST(CdgCli, AtPicksThePacketPlayingThen) {
  std::vector<TCdgPacket> packets(600);
  packets[0] = CdgColourTable(false, CdgTestColours());
  packets[1] = CdgMemoryPreset(1);
  packets[300] = CdgMemoryPreset(2);  // plays from 1.000 s
  TTempDir dir;
  WriteFile(dir.File("a.cdg"), CdgBytes(packets).data(), packets.size() * 24);
  for (const auto& [at, colour] : std::vector<std::pair<std::string, int>>{
           {"0.5", 1}, {"0.998", 1}, {"1.0", 2}, {"1.5", 2}, {"3600", 2}}) {
    const auto r = Cli({"cdg", dir.File("a.cdg"), "--at", at, dir.File("a.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto png = ReadPng(dir.File("a.png"));
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(png[150 * W + 150], Argb(CdgTestColour(colour), false)) << "--at " << at;
  }
}

// A companion cut in the middle of a packet: its whole packets count, the
// piece after them is dropped.
TEST(CdgCli, CompanionCutMidPacketKeepsItsWholePackets) {
  std::vector<TCdgPacket> packets = {CdgColourTable(false, CdgTestColours()), CdgMemoryPreset(3),
                                     CdgMemoryPreset(6)};
  std::vector<uint8_t> bytes = CdgBytes(packets);
  bytes.resize(bytes.size() - 10);
  TTempDir dir;
  WriteFile(dir.File("cut.cdg"), bytes.data(), bytes.size());
  const auto r = Cli({"cdg", dir.File("cut.cdg"), "--at", "1", dir.File("cut.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto png = ReadPng(dir.File("cut.png"));
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(png[100 * W + 100], Argb(CdgTestColour(3), false));
  EXPECT_EQ(TCdgPackets(bytes).Count(), 2u);
  EXPECT_EQ(TCdgPackets(bytes).TrailingBytes(), 14u);
}

TEST(CdgCli, RefusalsAreOneLineAndWriteNothing) {
  TTempDir dir;
  WriteFile(dir.File("empty.cdg"), "", 0);
  WriteFile(dir.File("short.cdg"), "\x09\x01\0\0\x05", 5);
  struct TRefusal {
    std::string in, message;
  };
  for (const TRefusal& t : std::vector<TRefusal>{
           // The causes in the words of every command's error line.
           {dir.File("none.cdg"), "no such file"},
           {dir.File("empty.cdg"), "the CD+G file is empty"},
           {dir.File("short.cdg"), "the CD+G file holds no whole packet of 24 bytes"},
           {dir.Path().string(), "a folder"}}) {
    const auto r = Cli({"cdg", t.in, "--at", "0", dir.File("out.png")});
    EXPECT_EQ(r.exitCode, 1) << t.in;
    EXPECT_TRUE(r.OneErrorLine()) << r.err;
    if (!t.message.empty()) {
      EXPECT_EQ(r.err, "tonvarix-cli: " + t.in + ": " + t.message + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
  }
  EXPECT_TRUE(PartialFiles(dir.Path().string()).empty());

  const std::string ok = dir.File("ok.cdg");
  WriteFile(ok, CdgBytes({CdgMemoryPreset(1)}).data(), 24);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"cdg", ok, dir.File("out.png")},
                                             {"cdg", ok, "--at", "-1", dir.File("out.png")},
                                             {"cdg", ok, "--at", "x", dir.File("out.png")},
                                             {"cdg", ok, "--at", "1"},
                                             {"cdg", ok, "--at", "1", ok}}) {
    const auto r = Cli(args);
    EXPECT_EQ(r.exitCode, 2) << args.size() << " " << r.err;
  }
  EXPECT_EQ(ReadFile(ok).size(), 24u);
  // An output folder that does not exist: one line, exit 1.
  const auto r = Cli({"cdg", ok, "--at", "0", dir.File("no/such/out.png")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.OneErrorLine()) << r.err;
}

// A random companion of every instruction, with clears now and then: the
// screen rebuilt at any count, stepped to it from anywhere, or taken up from
// the timeline's snapshots, equals the one decoded packet by packet from the
// start.
std::vector<uint8_t> RandomCompanion(unsigned seed) {
  std::mt19937 random(seed);
  const uint8_t instructions[] = {1, 2, 6, 20, 24, 28, 30, 31, 38, 6, 38, 6, 38, 6, 38, 3};
  std::vector<uint8_t> bytes;
  for (int n = 0; n < 6000; ++n) {
    TCdgPacket p{};
    for (auto& b : p) b = static_cast<uint8_t>(random());
    p[0] = random() % 8 == 0 ? static_cast<uint8_t>(random()) : 9;
    p[1] = instructions[random() % 16];
    // Clears are rare, so that much is drawn between them.
    if (p[1] == 1 && random() % 20 != 0) p[1] = 6;
    bytes.insert(bytes.end(), p.begin(), p.end());
  }
  return bytes;
}

TEST(CdgScreen, RebuildAndStepEqualDecodingFromTheStart) {
  const TCdgPackets packets(RandomCompanion(16));
  TCdgScreen plain, rebuilt, stepped;
  TCdgTimeline timeline(packets);
  size_t counts[] = {0, 1, 2, 57, 1000, 3001, 2999, 3000, 4500, 200, 5999, 6000, 6001, 10, 6000};
  for (size_t count : counts) {
    plain.Reset();
    for (size_t i = 0; i < std::min(count, packets.Count()); ++i) plain.Apply(packets.Packet(i));
    rebuilt.Rebuild(packets, count);
    stepped.StepTo(packets, count);
    EXPECT_EQ(rebuilt.Render(), plain.Render()) << "rebuilt at " << count;
    EXPECT_EQ(stepped.Render(), plain.Render()) << "stepped to " << count;
    EXPECT_EQ(stepped.Position(), std::min(count, packets.Count()));
    EXPECT_EQ(timeline.ScreenAt(count).Render(), plain.Render()) << "timeline at " << count;
  }
}

TEST(CdgPng, RoundTripKeepsEveryPixel) {
  std::vector<uint32_t> pixels(W * H);
  std::mt19937 random(3);
  for (auto& p : pixels) p = random() % 2 ? random() | 0xFF000000u : random() & 0x00FFFFFFu;
  const std::vector<uint8_t> png = EncodePng(pixels, W, H);
  TTempDir dir;
  WriteFile(dir.File("p.png"), png.data(), png.size());
  const auto back = ReadPng(dir.File("p.png"));
  ASSERT_EQ(back.size(), pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i)
    ASSERT_EQ(pixels[i] >> 24 ? back[i] : back[i] & 0xFF000000u, pixels[i] >> 24 ? pixels[i] : 0u)
        << i;
}

// The packets that draw a screen anew give a fresh decoder the same picture,
// memory (scrolls, offsets and exclusive-or tiles of many colours included)
// and state, so that what comes after draws on it as on the original.
TEST(CdgEncode, DrawsTheSameScreenOnAFreshDecoder) {
  const TCdgPackets packets(RandomCompanion(21));
  TCdgScreen fresh;
  EXPECT_TRUE(EncodeScreen(fresh).empty()) << "a screen as Reset leaves it needs nothing";
  for (size_t count :
       {size_t{1}, size_t{40}, size_t{777}, size_t{2500}, size_t{4100}, size_t{6000}}) {
    TCdgScreen screen;
    screen.Rebuild(packets, count);
    const std::vector<uint8_t> encoded = EncodeScreen(screen);
    ASSERT_EQ(encoded.size() % 24, 0u);
    TCdgScreen redrawn;
    for (size_t at = 0; at < encoded.size(); at += 24) {
      EXPECT_EQ(encoded[at] & 0x3F, 9) << "graphics packets only";
      redrawn.Apply(&encoded[at]);
    }
    EXPECT_EQ(redrawn.Render(), screen.Render()) << count;
    EXPECT_EQ(redrawn.TransparentColour(), screen.TransparentColour()) << count;
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) wrong += redrawn.MemoryAt(x, y) != screen.MemoryAt(x, y);
    EXPECT_EQ(wrong, 0) << count;
    // The packets after it draw the same on both.
    for (size_t i = count; i < std::min(count + 300, packets.Count()); ++i) {
      screen.Apply(packets.Packet(i));
      redrawn.Apply(packets.Packet(i));
    }
    EXPECT_EQ(redrawn.Render(), screen.Render()) << "after " << count;
  }
}

TEST(CdgEncode, TwoColouredTilesTakeOnePacketEach) {
  std::vector<TCdgPacket> packets = {CdgColourTable(false, CdgTestColours()),
                                     CdgColourTable(true, CdgTestColours()), CdgMemoryPreset(2),
                                     CdgBorderPreset(5)};
  std::array<uint8_t, 12> letter{};
  for (int i = 0; i < 12; ++i) letter[i] = static_cast<uint8_t>(0x21 << (i % 3));
  for (uint8_t column = 10; column < 30; ++column)
    packets.push_back(CdgTile(2, 7, 8, column, letter));
  TCdgScreen screen;
  screen.Rebuild(TCdgPackets(CdgBytes(packets)), packets.size());
  // Two colour tables, the Memory Preset, the Border Preset, 20 tiles.
  EXPECT_EQ(EncodeScreen(screen).size(), 24u * 24);
}

// A time of any size is a count of packets, never a conversion out of range:
// past any companion's end it counts them all.
TEST(CdgPackets, CountAtMsOfHugeTimesCountsEverything) {
  struct TTime {
    double ms;
    size_t count;
  };
  for (const TTime& c : std::vector<TTime>{{0, 1},
                                           {3.34, 2},
                                           {-5, 0},
                                           {1e23, SIZE_MAX},
                                           {1e300, SIZE_MAX},
                                           {HUGE_VAL, SIZE_MAX},
                                           {std::nan(""), 0}})
    EXPECT_EQ(TCdgPackets::CountAtMs(c.ms), c.count) << c.ms;
}

// The file read piece by piece gives the packets read whole, across pieces
// and back again.
TEST(CdgFile, ReadsPieceByPieceWhatLoadReadsWhole) {
  std::vector<uint8_t> bytes = RandomCompanion(5);
  bytes.resize(bytes.size() + 9, 0x5A);
  TTempDir dir;
  WriteFile(dir.File("a.cdg"), bytes.data(), bytes.size());
  const TCdgPackets whole = TCdgPackets::Load(dir.File("a.cdg"));
  TCdgFile file(dir.File("a.cdg"));
  ASSERT_EQ(file.Count(), whole.Count());
  EXPECT_EQ(file.TrailingBytes(), 9u);
  EXPECT_EQ(whole.TrailingBytes(), 9u);
  for (size_t i : {size_t{0}, size_t{2729}, size_t{2730}, size_t{5999}, size_t{1}, size_t{2731}})
    EXPECT_EQ(std::memcmp(file.Packet(i), whole.Packet(i), 24), 0) << i;
  for (size_t count : {size_t{0}, size_t{2730}, size_t{4444}, size_t{6000}, SIZE_MAX}) {
    TCdgScreen a, b;
    a.Rebuild(whole, count);
    b.Rebuild(file, count);
    EXPECT_EQ(a.Render(), b.Render()) << count;
  }
}

TEST(CdgCli, RefusesAPipeAndAnOutputThatIsNoPng) {
  TTempDir dir;
  const std::string ok = dir.File("ok.cdg");
  WriteFile(ok, CdgBytes({CdgMemoryPreset(1)}).data(), 24);
  // Nobody writes to the pipe: reading it would wait for ever.
  ASSERT_EQ(mkfifo(dir.File("pipe.cdg").c_str(), 0600), 0);
  TCliRun run;
  run.args = {"cdg", dir.File("pipe.cdg"), "--at", "1", dir.File("out.png")};
  run.limit = std::chrono::seconds(20);
  const auto pipe = RunCli(run);
  EXPECT_FALSE(pipe.hung);
  EXPECT_EQ(pipe.exitCode, 1);
  EXPECT_EQ(pipe.err,
            "tonvarix-cli: " + dir.File("pipe.cdg") + ": not a regular file (a named pipe)\n");

  // OUT must say it is a PNG, so that no other file of the user's is replaced.
  const std::string mine = dir.File("mine.wav");
  WriteFile(mine, "RIFF", 4);
  for (const std::string& out : {mine, dir.File("x"), dir.File("x.png.txt"), dir.File(".png")}) {
    const auto r = Cli({"cdg", ok, "--at", "1", out});
    EXPECT_EQ(r.exitCode, 2) << out;
    EXPECT_TRUE(r.OneErrorLine()) << r.err;
    EXPECT_NE(r.err.find("the output must end in .png"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(mine).size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
  for (const char* name : {"a.png", "b.PNG", "c.Png"}) {
    const auto r = Cli({"cdg", ok, "--at", "1", dir.File(name)});
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_FALSE(ReadPng(dir.File(name)).empty()) << name;
  }
}

// Times far past the end, in as many digits as a user types, show the last
// screen (the count of packets would overflow if converted as it stands).
TEST(CdgCli, HugeTimesShowTheLastScreen) {
  std::vector<TCdgPacket> packets(30);
  packets[0] = CdgColourTable(false, CdgTestColours());
  packets[29] = CdgMemoryPreset(4);
  TTempDir dir;
  WriteFile(dir.File("a.cdg"), CdgBytes(packets).data(), packets.size() * 24);
  for (const std::string& at : {std::string("100000000000000000000"), std::string(400, '9'),
                                std::string("18446744073709551616.5")}) {
    const auto r = Cli({"cdg", dir.File("a.cdg"), "--at", at, dir.File("a.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto png = ReadPng(dir.File("a.png"));
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(png[150 * W + 150], Argb(CdgTestColour(4), false)) << at.size() << " digits";
  }
}

}  // namespace
}  // namespace tvx::test
