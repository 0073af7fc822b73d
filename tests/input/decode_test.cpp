// Real files through the whole chain, compared sample by sample with ffmpeg's
// own decode: exact for PCM and FLAC, within a small tolerance for lossy
// formats. Durations and the described source formats come along.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/InputFixtures.h"
#include "input/MediaReader.h"
#include "input/Mp3Reader.h"
#include "input/ReaderChain.h"

namespace tvx {
namespace {

using namespace test;

struct TPcmCase {
  const char* name;
  uint16_t tag, bits, channels;
  bool lowBits;  // detail below 16 bits, which ffmpeg truncates and we round
  float gain;    // float files: above 1 the converter clips
  uint16_t deliveredTag, deliveredBits;
};

class PcmDecode : public testing::TestWithParam<TPcmCase> {};

TEST_P(PcmDecode, EqualsFfmpegAndDescribesTheBytesTruly) {
  TVX_REQUIRE_TOOL("ffmpeg");
  const TPcmCase c = GetParam();
  TTempDir dir;
  const double seconds = 2.5;
  const std::string path = MakeWav(dir, std::string(c.name) + ".wav", c.tag, c.bits, c.channels,
                                   seconds, 44100, c.lowBits, c.gain);
  TBufferedReader r(path);
  ASSERT_NE(dynamic_cast<TcbAudioFileReader*>(r.Inner.get()), nullptr);
  const WAVEFORMATEX source = r.GetSourceFormat();
  EXPECT_EQ(source.wFormatTag, c.deliveredTag);
  EXPECT_EQ(source.wBitsPerSample, c.deliveredBits);
  EXPECT_EQ(source.nChannels, c.channels);
  EXPECT_EQ(r.OutputFormat, MakeWaveFormat(c.deliveredTag, 44100, c.channels, 16));
  EXPECT_EQ(r.GetDuration(), FramesToUnits(110'250, 44100));

  const auto ours = ReadAllConverted(r);
  const auto ref = FfmpegDecode16(path);
  ASSERT_EQ(ours.size(), ref.size());
  ASSERT_EQ(ours.size(), 110'250u * c.channels);
  EXPECT_LE(MaxAbsDiff(ours, ref, 0, ours.size()), c.lowBits ? 1 : 0);
  EXPECT_EQ(r.GetPosition(), r.GetDuration());
}

INSTANTIATE_TEST_SUITE_P(Wav, PcmDecode,
                         testing::Values(TPcmCase{"u8_mono", 1, 8, 1, false, 1, 1, 8},
                                         TPcmCase{"u8_stereo", 1, 8, 2, false, 1, 1, 8},
                                         TPcmCase{"s16_mono", 1, 16, 1, false, 1, 1, 16},
                                         TPcmCase{"s16_stereo", 1, 16, 2, false, 1, 1, 16},
                                         // The decoder widens 24-bit to 32: delivered as 32-bit.
                                         TPcmCase{"s24_mono", 1, 24, 1, false, 1, 1, 32},
                                         TPcmCase{"s24_stereo", 1, 24, 2, false, 1, 1, 32},
                                         TPcmCase{"s24_detail", 1, 24, 2, true, 1, 1, 32},
                                         TPcmCase{"s32_mono", 1, 32, 1, false, 1, 1, 32},
                                         TPcmCase{"s32_detail", 1, 32, 2, true, 1, 1, 32},
                                         TPcmCase{"f32_mono", 3, 32, 1, false, 1, 3, 32},
                                         TPcmCase{"f32_stereo", 3, 32, 2, false, 1, 3, 32},
                                         TPcmCase{"f32_clipping", 3, 32, 2, false, 1.8f, 3, 32}),
                         [](const auto& p) { return std::string(p.param.name); });

// Lossy decoders may differ from ffmpeg's by rounding and, for MP3, by which
// decoder trims the encoder delay: the best alignment within a frame is
// compared.
void ExpectCloseToFfmpeg(const std::string& path, int tolerance, size_t maxLengthDiff) {
  TBufferedReader r(path);
  const auto ours = ReadAllConverted(r);
  const auto ref = FfmpegDecode16(path);
  ASSERT_FALSE(ref.empty());
  const size_t ch = r.OutputFormat.nChannels;
  EXPECT_NEAR(double(ours.size()), double(ref.size()), double(maxLengthDiff * ch));
  int best = INT32_MAX;
  long bestLag = 0;
  for (long lag = -1152; lag <= 1152; ++lag) {
    const size_t a = lag > 0 ? size_t(lag) * ch : 0, b = lag < 0 ? size_t(-lag) * ch : 0;
    const size_t n = std::min(ours.size() - a, ref.size() - b) - 2000 * ch;
    int worst = 0;
    for (size_t i = 2000 * ch; i < n && worst < best; ++i)
      worst = std::max(worst, std::abs(int(ours[a + i]) - int(ref[b + i])));
    if (worst < best) best = worst, bestLag = lag;
  }
  EXPECT_LE(best, tolerance) << "at lag " << bestLag;
  EXPECT_EQ(bestLag, 0);
}

// A generated tone encoded by a tool at test time, then read through the
// chain: which decoder took it, the format it describes, its length, and how
// its samples compare with ffmpeg's decode of the same file.
struct TEncodedCase {
  const char* name;
  const char* encoder;  // the tool that makes the file
  const char* command;  // {in} and {out} are the WAV and the encoded file
  const char* ext;
  int rate;
  uint16_t channels;
  double seconds;
  bool mp3Decoder;  // taken by the MP3 decoder, else by the media decoder
  uint16_t sourceTag, sourceBits;
  int64_t frames;  // length decoded and stated; -1 not checked
  int tolerance;   // against ffmpeg: -1 not compared, 0 equal, else lossy
  bool isTheTone;  // lossless: the decode is the very tone encoded
};

class EncodedDecode : public testing::TestWithParam<TEncodedCase> {};

TEST_P(EncodedDecode, DescribesTheFileAndDecodesAsFfmpegDoes) {
  const TEncodedCase c = GetParam();
  TVX_REQUIRE_TOOL(c.encoder);
  if (c.tolerance >= 0) {
    TVX_REQUIRE_TOOL("ffmpeg");
  }
  TTempDir dir;
  const auto wav = MakeWav(dir, "in.wav", 1, 16, c.channels, c.seconds, c.rate);
  const auto path = dir.File(std::string("enc.") + c.ext);
  ASSERT_TRUE(Encode(c.command, wav, path));
  TBufferedReader r(path);
  if (c.mp3Decoder) {
    EXPECT_NE(dynamic_cast<const TcbMP3FileReader*>(&r.Decoder()), nullptr);
  } else {
    EXPECT_NE(dynamic_cast<const TcbAudioFileReader*>(&r.Decoder()), nullptr);
  }
  EXPECT_EQ(r.GetSourceFormat(), MakeWaveFormat(c.sourceTag, c.rate, c.channels, c.sourceBits));
  const auto ours = ReadAllConverted(r);
  if (c.frames >= 0) {
    EXPECT_EQ(r.GetDuration(), FramesToUnits(c.frames, c.rate));
    EXPECT_EQ(ours.size(), size_t(c.frames) * c.channels);
  }
  if (c.tolerance == 0) {
    EXPECT_EQ(ours, FfmpegDecode16(path));
  } else if (c.tolerance > 0) {
    ExpectCloseToFfmpeg(path, c.tolerance, 0);
  }
  if (c.isTheTone) {
    EXPECT_EQ(ours, Tone16(c.rate, c.channels, c.seconds, 440.0, 0.6));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, EncodedDecode,
    testing::Values(
        // Gapless: the tagged file decodes to exactly what was encoded.
        TEncodedCase{"mp3_lame", "lame", "lame --quiet -b 192 {in} {out}", "mp3", 44100, 2, 3.0,
                     true, 1, 16, 3 * 44100, 8, false},
        // The MP3 decoder is picked by the name whatever its case.
        TEncodedCase{"mp3_mono", "lame", "lame --quiet -m m {in} {out}", "MP3", 44100, 1, 1.0, true,
                     1, 16, 44100, -1, false},
        // wmav2 decodes to planar float, delivered interleaved.
        TEncodedCase{"wma", "ffmpeg", "ffmpeg -v error -nostdin -i {in} -c:a wmav2 -b:a 128k {out}",
                     "wma", 44100, 2, 3.0, false, 3, 32, -1, 1, false},
        TEncodedCase{"flac_mono", "ffmpeg", "ffmpeg -v error -nostdin -i {in} {out}", "flac", 48000,
                     1, 2.0, false, 1, 16, 2 * 48000, 0, true},
        TEncodedCase{"flac_stereo", "ffmpeg", "ffmpeg -v error -nostdin -i {in} {out}", "flac",
                     48000, 2, 2.0, false, 1, 16, 2 * 48000, 0, true},
        // Doubles are delivered as float.
        TEncodedCase{"f64", "ffmpeg", "ffmpeg -v error -nostdin -i {in} -c:a pcm_f64le {out}",
                     "wav", 44100, 2, 1.0, false, 3, 32, 44100, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MediaDecode, LengthNotStatedIsCountedByDecoding) {
  TVX_REQUIRE_TOOL("ffmpeg");
  TTempDir dir;
  // Raw ADTS AAC states no length; FFmpeg only guesses one from the bit rate.
  const auto wav = MakeWav(dir, "in.wav", 1, 16, 2, 3.3);
  const auto aac = dir.File("in.aac");
  ASSERT_TRUE(Encode("ffmpeg -v error -nostdin -i {in} -c:a aac -b:a 96k {out}", wav, aac));
  TBufferedReader r(aac);
  const auto all = ReadAllConverted(r);
  EXPECT_EQ(r.GetDuration(), FramesToUnits(int64_t(all.size() / 2), 44100));
  EXPECT_EQ(all.size(), FfmpegDecode16(aac).size());
}

TEST(MediaDecode, MoreThanTwoChannelsAreDeliveredAsTheyAre) {
  TTempDir dir;
  const auto path = MakeWav(dir, "six.wav", 1, 16, 6, 0.5);
  TBufferedReader r(path);
  EXPECT_EQ(r.OutputFormat.nChannels, 6);
  EXPECT_EQ(ReadAllConverted(r), Tone16(44100, 6, 0.5, 440.0, 0.6));
  try {
    CheckPlayable(r);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid number of channels.");
  }
}

TEST(MediaDecode, ReadOfZeroBytesIsRefused) {
  TTempDir dir;
  TcbAudioFileReader r(MakeWav(dir, "a.wav", 1, 16, 2, 0.1));
  uint8_t b[4];
  try {
    r.Read(b, 0);
    FAIL();
  } catch (const EAudioReadError& e) {
    EXPECT_EQ(e.ErrorCode, 0x08000001u);
    EXPECT_STREQ(e.what(), "Invalid buffer size. at InvalidSize");
  }
}

}  // namespace
}  // namespace tvx
