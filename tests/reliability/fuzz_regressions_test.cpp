// Inputs the fuzzers found, kept as regression cases: each once cost the
// reader chain a fault, and each must now give the result written here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/ReaderChain.h"
#include "input/WaveFormat.h"
#include "support/Fixtures.h"

namespace tvx::test {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Opens path, seeks to the middle of what it claims to hold and reads on to
// the end, as the position slider and playback do; returns the duration in ms.
int64_t OpenSeekAndRead(const std::string& path) {
  TBufferedReader reader(path);
  std::vector<uint8_t> block(8192);
  reader.ReadProcessed(block.data(), 8192);
  reader.Seek(reader.GetDuration() / 2);
  while (reader.ReadProcessed(block.data(), 8192) == 8192) {
  }
  reader.Seek(0);
  return reader.GetDuration() / kUnitsPerMs;
}

// A 1.3 KB MPEG file (fuzz_reader, minimised) whose info tag claims 4.2
// thousand million frames: the length came out as 3.5 years, and a seek to
// its middle kept the decoder busy for 10 s. The length is now the frames'.
constexpr const char kClaimsYears[] =
    "fffb9044000000000000000000000000000000000000000000000000000000000000000058696e670000000f"
    "faffff02000007be00888888888888888888888888888888888888888888888888888888888888888888aaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffff000000324c414d45332e31303004aa000000002e57000035"
    "202402a34d0001c2000007bee0a7bbd400000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000fffffffffffffffa0000000000000000000000000000"
    "000000000000000000000000000000000000000000fffbd0000002ab08d4d53c00084dc12acaa780010c78ad"
    "63f9b69041c815acff62707f820e9ce09bf139ce5dfc31cbf9c0c41004c1f3e2707c10040100401307c3e270"
    "f820084400307df2600001177ed6d087a1e879ce699a6a35e108002c03b0c325ea37efffe348c40000000000"
    "00000000496e666f0000000f00000005000006c0003333333333333333333333333333333333333366666666"
    "666666666666666666666666666666669999999999999999999999999999999999999999cccccccccccccccc"
    "ccccccccccccccccccccccccffffffffffffffffffffffffffffffffffffffff000000394c414d45332e3130"
    "300128000000002e430000142024045022000020000006c0fffffffffa000000000000000000000000000000"
    "0000000000000000000000000000000000000000fffbd044000002ab08d4d53c00084dc12acaa780010c78ad"
    "63f9b69041c815acff36d240000008bbf59680d58878e35b2e80d800d00802c085abd3ea357b3bf8e0e02008"
    "020000383e0fbe50100c62707f820e9ce09bf139ce5dfc31cbf9c0c41004c1f3e2707c10040100401307c3e2"
    "70f820084400307df2600001177ed6d087a1e879ce699a6a35e108002c03b0c325ea37efdfdc10040100c191"
    "383e1fc10043583e7f281894e503fc1c398801fd60e0630401f7cb83818c1007cfcb810319007df810e70f80"
    "0000376a702702706028180a0000000512301daa82a511430f2c362176543479b0d64a13432031d1e0c7a919"
    "97873ee08e821264f81ea27c2348a2dc2ec3b4614615257e27c234234488c2ffe3d4c8bc4918977ffc7a9917"
    "8bc625d2eff503425090344be000b767a078096180a060281400005410c2c7179982030b0199e01183aa00c5"
    "8c44b4d94005495e23512a3151833c3f008019808a5d04d415d13e21e0ac89f099174c5b85a8768c28c2a4a7"
    "47c4f84682ec3b4617ff1ea645e248c4bbffe3d4c8bc5e312edfdc10040100c191383e1fc10043583e7f2818"
    "94e503fc1c398801fd60e0630401f7cb83818c1007cfcb810319007df810e70f800000376a70270270602818"
    "0a0000000512301daa82a511430f2c362176543479b0d64a13432031d1e0c7a91997873ee08e821264f81ea2"
    "7c2348a2dc2ec3b4614615257e27c234234488c2ffe3178bc625d29995000000c430820016989a01b98de809"
    "81405c30158c17caa4400b867ccc1e610a0ce604803a984608";

TEST(FuzzRegression, AnMp3WhoseInfoTagClaimsYearsHasTheLengthOfItsFrames) {
  TTempDir dir;
  const auto bytes = FromHex(kClaimsYears);
  ASSERT_EQ(bytes.size(), 1301u);
  WriteFile(dir.File("years.mp3"), bytes.data(), bytes.size());
  EXPECT_LT(OpenSeekAndRead(dir.File("years.mp3")), 1000);
}

// The same fault made by hand: a real 1 s file whose tag's frame count is
// rewritten to 0x7FFFFFF0.
TEST(FuzzRegression, AnInfoTagThatClaimsMoreThanTheFileHoldsIsNotBelieved) {
  TVX_REQUIRE_TOOL("lame");
  TTempDir dir;
  WriteWav16(dir.File("one.wav"), 44100, 2, Tone16(44100, 2, 1.0));
  ASSERT_EQ(test::Run("lame --quiet -b 128 " + Quote(dir.File("one.wav")) + " " +
                      Quote(dir.File("one.mp3"))),
            0);
  auto mp3 = ReadFile(dir.File("one.mp3"));
  const std::string text(mp3.begin(), mp3.end());
  size_t tag = text.find("Info");
  if (tag == std::string::npos) tag = text.find("Xing");
  ASSERT_NE(tag, std::string::npos);
  ASSERT_TRUE(mp3[tag + 7] & 1) << "the tag carries a frame count";
  for (int i = 0; i < 4; ++i) mp3[tag + 8 + i] = i == 0 ? 0x7F : i == 3 ? 0xF0 : 0xFF;
  WriteFile(dir.File("liar.mp3"), mp3.data(), mp3.size());
  EXPECT_NEAR(OpenSeekAndRead(dir.File("liar.mp3")), 1000, 100);
  // A tag that tells the truth is still believed (and the length is exact).
  EXPECT_EQ(OpenSeekAndRead(dir.File("one.mp3")), 1000);
}

}  // namespace
}  // namespace tvx::test
