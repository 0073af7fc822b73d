/*
 * Runs the WAV and MP3 writers against real files in temporary folders and reads the results back
 * byte by byte. A test builds a format, feeds PCM blocks to a writer, ends it with Close or by
 * leaving its scope, and then inspects what stands at the output name. Failure paths get the same
 * treatment: a discarded writer, a size limit, a full disk in a child process and formats that are
 * refused. The MP3 tests also parse the frames and decode the output to check its length and rate.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "render/Mp3Writer.h"
#include "render/WavWriter.h"
#include "support/Fixtures.h"
#include "support/Mp3Frames.h"

namespace tvx {
namespace {

using test::PartialFiles;
using test::ReadFile;
using test::TTempDir;

// Derives the dependent fields from the three arguments: 44100 Hz, 2 channels and 16 bits give a
// block of 4 bytes and 176400 bytes a second. The bits must be a multiple of 8, because bits / 8
// is an integer division.
WAVEFORMATEX Pcm16(uint32_t rate, uint16_t channels, uint16_t bits = 16) {
  WAVEFORMATEX f;
  f.wFormatTag = 1;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<uint16_t>(bits / 8 * channels);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
  // Little-endian, lowest byte first. The top byte is made unsigned before its shift, since a
  // value of 0x80 or more moved up 24 places does not fit a signed int. Nothing checks the range,
  // so at + 3 must lie inside the file.
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint16_t Get16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}

TEST(WAVwriter, HeaderForNoAudioAndForOneSecond) {
  TTempDir dir;
  const WAVEFORMATEX fmt = Pcm16(44100, 2);
  {
    // The inner scope ends the writer before the file is read.
    WAVwriter w(dir.File("empty"), fmt);
    EXPECT_TRUE(w.Close());
  }
  const auto empty = ReadFile(dir.File("empty.wav"));
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(std::string(empty.begin(), empty.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 8 leading bytes, so a bare 44-byte header says 36, and the
  // audio size at byte 40 says 0.
  EXPECT_EQ(Get32(empty, 4), 36u);
  EXPECT_EQ(Get32(empty, 40), 0u);

  const auto tone = test::Tone16(44100, 2, 1.0);
  ASSERT_EQ(tone.size() * 2, 176400u);
  {
    WAVwriter w(dir.File("one"), fmt);
    // In reader-sized blocks, the last one short.
    const auto* p = reinterpret_cast<const uint8_t*>(tone.data());
    // 176400 bytes make 21 full blocks of 8192 and a last one of 4368.
    for (size_t at = 0; at < 176400; at += 8192) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(8192, 176400 - at));
      ASSERT_EQ(w.Write(p + at, n), n);
    }
    EXPECT_EQ(w.DataSize(), 176400u);
    EXPECT_TRUE(w.Close());
  }
  const auto one = ReadFile(dir.File("one.wav"));
  ASSERT_EQ(one.size(), 176444u);
  // The numbers are little-endian: 0x0002B134 is 176436, the file size less 8, 0xAC44 is 44100 and
  // 0x0002B110 is 176400 bytes a second. Bytes 36 to 43, the data chunk's name and size, are
  // checked separately below.
  const uint8_t expect[36] = {'R',  'I',  'F', 'F', 0x34, 0xB1, 0x02, 0x00, 'W', 'A', 'V', 'E',
                              'f',  'm',  't', ' ', 16,   0,    0,    0,    1,   0,   2,   0,
                              0x44, 0xAC, 0,   0,   0x10, 0xB1, 0x02, 0x00, 4,   0,   16,  0};
  EXPECT_EQ(std::memcmp(one.data(), expect, 36), 0);
  EXPECT_EQ(Get32(one, 4), 176436u);
  EXPECT_EQ(Get16(one, 32), 4u);
  EXPECT_EQ(std::string(one.begin() + 36, one.begin() + 40), "data");
  EXPECT_EQ(Get32(one, 40), 176400u);
  EXPECT_EQ(std::memcmp(one.data() + 44, tone.data(), 176400), 0);
}

// Tags go after the audio, which still starts at byte 44; every chunk and
// text has an even size and the RIFF size covers them. A mono 8-bit file has
// odd audio sizes.
TEST(WAVwriter, TagsFollowTheAudioInAnInfoList) {
  TTempDir dir;
  TMediaTags tags;
  tags.title = "Ode";    // 4 bytes with its 0
  tags.artist = "Tone";  // 5: padded to 6
  tags.year = "2019";
  tags.cover = {1, 2, 3};  // a WAV holds no picture
  const uint8_t audio[3] = {10, 20, 30};
  {
    WAVwriter w(dir.File("t"), Pcm16(8000, 1, 8), WAVwriter::kMaxDataSize, tags);
    ASSERT_EQ(w.Write(audio, 3), 3);
    EXPECT_TRUE(w.Close());
  }
  const auto f = ReadFile(dir.File("t.wav"));
  // The chunk size counts the 3 audio bytes without the pad byte, so the tag list starts at 48 and
  // not at 47.
  EXPECT_EQ(Get32(f, 40), 3u);
  EXPECT_EQ(std::memcmp(f.data() + 44, audio, 3), 0);
  EXPECT_EQ(f[47], 0) << "the pad byte after odd audio";
  const std::string list(f.begin() + 48, f.end());
  // The lengths are passed because the texts hold zero bytes, where a plain conversion would stop.
  // 0x2c is 44: 4 for INFO, 12 for the title and 14 each for the artist and the year. An entry's
  // own size counts the closing 0 but not the padding. The year stands in a literal of its own
  // because its digits would otherwise be read as part of the octal escape before them.
  const std::string expect = std::string("LIST\x2c\0\0\0INFO", 12) +
                             std::string("INAM\4\0\0\0Ode\0", 12) +
                             std::string("IART\5\0\0\0Tone\0\0", 14) +
                             std::string(
                                 "ICRD\5\0\0\0"
                                 "2019\0\0",
                                 14);
  EXPECT_EQ(list, expect);
  EXPECT_EQ(Get32(f, 4), f.size() - 8);
  EXPECT_TRUE(WAVwriter::InfoChunk(TMediaTags{}).empty());
}

TEST(WAVwriter, BlockAlignIsComputedNotCopied) {
  TTempDir dir;
  WAVEFORMATEX fmt = Pcm16(22050, 1);
  fmt.nBlockAlign = 7;  // a wrong value must not reach the file
  { WAVwriter w(dir.File("m"), fmt); }
  // No Close was called here: leaving the scope was enough to finish the header and put the file
  // at its name.
  const auto f = ReadFile(dir.File("m.wav"));
  ASSERT_EQ(f.size(), 44u);
  EXPECT_EQ(Get16(f, 22), 1u);
  EXPECT_EQ(Get32(f, 24), 22050u);
  // 22050 Hz times the computed block of 2 bytes; the 7 would have given 154350.
  EXPECT_EQ(Get32(f, 28), 44100u);
  EXPECT_EQ(Get16(f, 32), 2u);
}

TEST(Writers, OutputNamesTakeTheWritersExtension) {
  TTempDir dir;
  const WAVEFORMATEX fmt = Pcm16(44100, 2);
  // The folder's dot must not be taken for the start of an extension, so a.b/out gets one
  // appended. In song.tar.gz just the last extension is replaced.
  std::filesystem::create_directory(dir.Path() / "a.b");
  struct {
    std::string given, wav, mp3;
  } cases[] = {
      // The user's spelling of the kind's extension is kept: out.WAV is the
      // file named, not a neighbouring out.wav of the user's.
      {"out.WAV", "out.WAV", "out.mp3"},
      {"out.Mp3", "out.wav", "out.Mp3"},
      {"out.mp3", "out.wav", "out.mp3"},
      {"out", "out.wav", "out.mp3"},
      {"x.wav", "x.wav", "x.mp3"},
      {"a.b/out", "a.b/out.wav", "a.b/out.mp3"},
      {"song.tar.gz", "song.tar.wav", "song.tar.mp3"},
  };
  // Both writers take the same given name and are alive together, then leave their files behind
  // when the iteration ends. That is why files can be expected on disk after the loop although
  // Close is never called.
  for (const auto& c : cases) {
    WAVwriter w(dir.File(c.given), fmt);
    EXPECT_EQ(w.FileName, dir.File(c.wav)) << c.given;
    MP3writer m(dir.File(c.given), fmt, 128);
    EXPECT_EQ(m.FileName, dir.File(c.mp3)) << c.given;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.File("out.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("out.WAV")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
  // A partial file left by one of the writers above would show up in this list.
  EXPECT_EQ(PartialFiles(dir.Path().string()), std::vector<std::string>{});
}

// Until Close the output is a partial file beside it; Close puts it in place
// with its permission bits, through a link to the link's target, and a
// discarded or failed writer leaves the name as it was.
TEST(Writers, OutputIsPutInPlaceOnlyByASuccessfulClose) {
  TTempDir dir;
  const WAVEFORMATEX fmt = Pcm16(44100, 2);
  const std::string folder = dir.Path().string();
  const std::vector<uint8_t> old(100, 7);
  const std::vector<uint8_t> block(4096, 1);
  for (int kind : {1, 2}) {
    const std::string name = dir.File(kind == 1 ? "keep.mp3" : "keep.wav");
    // The old content has to differ from what either writer could produce, as the checks below
    // tell a replaced file from an untouched one by comparing bytes.
    test::WriteFile(name, old.data(), old.size());
    ::chmod(name.c_str(), 0640);
    // Both kinds are driven through the base class, so the same steps hold for MP3 and WAV.
    auto make = [&](const std::string& at) -> std::unique_ptr<Writer> {
      if (kind == 1) return std::make_unique<MP3writer>(at, fmt, 128);
      return std::make_unique<WAVwriter>(at, fmt);
    };
    {
      auto w = make(name);
      ASSERT_EQ(PartialFiles(folder).size(), 1u);
      // At least 0 instead of 4096: the MP3 writer returns the bytes of output it added, and an
      // encoder may hold back its first input.
      EXPECT_GE(w->Write(block.data(), 4096), 0);
      EXPECT_EQ(ReadFile(name), old) << "untouched while the writer runs";
      w->Discard();
      // Close after Discard must report failure, since nothing was put in place.
      EXPECT_FALSE(w->Close());
    }
    EXPECT_EQ(ReadFile(name), old) << name;
    EXPECT_TRUE(PartialFiles(folder).empty());
    {
      auto w = make(name);
      w->Write(block.data(), 4096);
      EXPECT_TRUE(w->Close());
    }
    EXPECT_NE(ReadFile(name), old);
    EXPECT_TRUE(PartialFiles(folder).empty());
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries. 0640
    // was set on the old file above, so a new file with default permissions would normally fail
    // here.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permission bits";

    // A link at the name: the file it points to is replaced, the link stays.
    const std::string target = dir.File(kind == 1 ? "real.mp3" : "real.wav");
    const std::string link = dir.File(kind == 1 ? "link.mp3" : "link.wav");
    test::WriteFile(target, old.data(), old.size());
    std::filesystem::create_symlink(target, link);
    // The temporary writer is destroyed at the end of the statement, so the link and its target
    // are examined after its cleanup.
    make(link)->Discard();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), old);
    // No audio is written, yet the target changes: a Close without data still puts a finished file
    // in place of the old bytes.
    EXPECT_TRUE(make(link)->Close());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadFile(target), old);
    EXPECT_TRUE(PartialFiles(folder).empty());
  }
}

TEST(Writers, UncreatableFileThrows) {
  const WAVEFORMATEX fmt = Pcm16(44100, 2);
  // The folder does not exist, so creating the output fails inside the constructor and the caller
  // gets an exception instead of a writer in a failed state.
  EXPECT_THROW(WAVwriter("/nonexistent-dir/x", fmt), EFCreateError);
  EXPECT_THROW(MP3writer("/nonexistent-dir/x", fmt, 128), EFCreateError);
}

TEST(WAVwriter, StopsBeforeTheSizeLimitWithAHeaderForWhatItHolds) {
  TTempDir dir;
  const WAVEFORMATEX fmt = Pcm16(44100, 2);
  std::vector<uint8_t> block(8192, 0x11);
  {
    // With a limit of 20000, two blocks make 16384 bytes and a third would reach 24576. The block
    // is refused whole, not cut to fit.
    WAVwriter w(dir.File("big"), fmt, 20000);
    EXPECT_EQ(w.Write(block.data(), 8192), 8192);
    EXPECT_EQ(w.Write(block.data(), 8192), 8192);
    EXPECT_EQ(w.Write(block.data(), 8192), -1);
    EXPECT_FALSE(w.Error().empty());
    // Four more bytes would still fit below 20000, so this shows that the refusal is remembered
    // and not worked out again for each call.
    EXPECT_EQ(w.Write(block.data(), 4), -1) << "a stopped writer stays stopped";
    EXPECT_FALSE(w.Close());
  }
  // Close returned false, but the file is at its name and its header matches the 16384 bytes kept.
  // Reaching the limit therefore differs from a failed disk write, which leaves the name as it
  // was.
  const auto f = ReadFile(dir.File("big.wav"));
  ASSERT_EQ(f.size(), 44u + 16384u);
  EXPECT_EQ(Get32(f, 40), 16384u);
  EXPECT_EQ(Get32(f, 4), 16384u + 36u);
  // The real limit keeps both 32-bit fields from wrapping.
  EXPECT_EQ(uint64_t{WAVwriter::kMaxDataSize} + 36, uint64_t{0xFFFFFFFF});
}

// In a forked child: a file-size limit turns the disk full under the writer.
template <typename Fn>
void WithFileSizeLimit(rlim_t bytes, Fn fn) {
  // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write call fail with EFBIG, so the writer sees an ordinary error.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{bytes, bytes};
  // Code 3 tells a limit that could not be set from code 1, a check in fn that failed.
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
  // The limit cannot be lifted again for an ordinary process, so this must run in a child that
  // ends here. fn has returned by then, so its writer is already destroyed and has cleaned up,
  // while _exit skips the exit handlers inherited from the parent.
  _exit(fn() ? 0 : 1);
}

TEST(WAVwriter, FailedDiskWriteIsReportedAndLeavesTheNameAsItWas) {
  TTempDir dir;
  const std::string name = dir.File("full.wav");
  const std::vector<uint8_t> old(1000, 5);
  test::WriteFile(name, old.data(), old.size());
  const WAVEFORMATEX fmt = Pcm16(44100, 2);
  // The header and six blocks take 44 + 6 * 8192 = 49196 bytes. The seventh would end at 57388,
  // past the limit of 50001, so it is the one that fails.
  EXPECT_EXIT(WithFileSizeLimit(50'001,
                                [&] {
                                  std::vector<uint8_t> block(8192, 0x22);
                                  WAVwriter w(name, fmt);
                                  int32_t r = 0;
                                  int blocks = 0;
                                  while ((r = w.Write(block.data(), 8192)) == 8192) ++blocks;
                                  // One exit code carries the whole verdict: the failing call
                                  // gives -1, the system's reason is kept as the detail, later
                                  // writes are refused and Close reports failure.
                                  return r == -1 && blocks == 6 &&
                                         w.Error() == "Data write error!" &&
                                         w.ErrorDetail() == std::strerror(EFBIG) &&
                                         w.Write(block.data(), 8192) == -1 && !w.Close();
                                }),
              ::testing::ExitedWithCode(0), "");
  // Checked in the parent after the child has ended, so this sees what really remains on disk.
  EXPECT_EQ(ReadFile(name), old);
  EXPECT_TRUE(PartialFiles(dir.Path().string()).empty());
}

TEST(MP3writer, FailedDiskWriteIsReportedAndReleasesTheEncoder) {
  TTempDir dir;
  const std::string name = dir.File("full.mp3");
  const std::vector<uint8_t> old(1000, 5);
  test::WriteFile(name, old.data(), old.size());
  const WAVEFORMATEX fmt = Pcm16(44100, 2);
  // Ten seconds at 320 kbit/s would make about 400,000 bytes of MP3, far over the limit of 20,000,
  // so the failure comes while blocks are still being fed.
  const auto tone = test::Tone16(44100, 2, 10.0);
  EXPECT_EXIT(WithFileSizeLimit(20'000,
                                [&] {
                                  MP3writer w(name, fmt, 320);
                                  const auto* p = reinterpret_cast<const uint8_t*>(tone.data());
                                  int32_t r = 0;
                                  size_t at = 0;
                                  for (; at + 8192 <= tone.size() * 2; at += 8192)
                                    if ((r = w.Write(p + at, 8192)) < 0) break;
                                  return r == -1 && at < tone.size() * 2 &&
                                         w.Error() == "Data write error!" &&
                                         w.Write(p, 8192) == -1 && !w.Close();
                                }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(name), old);
  EXPECT_TRUE(PartialFiles(dir.Path().string()).empty());
}

// One input format with what the encoder is expected to make of it. expectMode is the channel mode
// code of the MP3 frame header: 0 for stereo and 3 for mono.
struct TMp3Case {
  uint32_t rate;
  uint16_t channels;
  int32_t bitrate;
  int expectMode;
  uint32_t expectRate;  // LAME picks the output rate; at 96 kbit/s stereo it resamples
};

class MP3writerFormats : public ::testing::TestWithParam<TMp3Case> {};

TEST_P(MP3writerFormats, DecodesToTheRightLengthRateAndModeAtConstantBitrate) {
  TVX_REQUIRE_TOOL("ffprobe");
  const TMp3Case c = GetParam();
  TTempDir dir;
  const WAVEFORMATEX fmt = Pcm16(c.rate, c.channels);
  const auto tone = test::Tone16(c.rate, c.channels, 3.0, 330.0);
  int64_t reported = 0;
  int32_t used = 0, outRate = 0;
  {
    // The given name ends in .wav, but the output read below is t.mp3.
    MP3writer w(dir.File("t.wav"), fmt, c.bitrate);
    used = w.BitrateUsed();
    outRate = w.OutSampleRate();
    const auto* p = reinterpret_cast<const uint8_t*>(tone.data());
    const size_t bytes = tone.size() * 2;
    for (size_t at = 0; at < bytes; at += 8192) {
      const int32_t r = w.Write(p + at, static_cast<int32_t>(std::min<size_t>(8192, bytes - at)));
      ASSERT_GE(r, 0);
      // The sum may stay below the file size, because Close still flushes what the encoder held
      // back.
      reported += r;
    }
    EXPECT_TRUE(w.Close());
  }
  EXPECT_EQ(outRate, static_cast<int32_t>(c.expectRate));
  // Below 32000 Hz the allowed bitrates are lower, so the one used may differ from the one asked,
  // as in the case of 22050 Hz stereo at 320.
  if (c.rate >= 32000) {
    EXPECT_EQ(used, c.bitrate);
  }

  const auto f = ReadFile(dir.File("t.mp3"));
  EXPECT_LE(reported, static_cast<int64_t>(f.size())) << "Write reports the bytes it added";
  size_t end = 0;
  const auto frames = test::Mp3Frames(f, &end);
  ASSERT_GT(frames.size(), 10u);
  // The walk over the frames must stop exactly at the end of the file; a tag before, between or
  // after them would break the equality.
  EXPECT_EQ(end, f.size()) << "nothing but frames: no tag";
  for (const auto& fr : frames) {
    ASSERT_EQ(fr.bitrate, used) << "constant bitrate";
    ASSERT_EQ(fr.mode, c.expectMode);
    ASSERT_EQ(fr.rate, outRate);
  }
  // Skips the 4-byte header of the first frame. An encoder's information frame would carry one of
  // these two marks near its start.
  const std::string first(f.begin() + 4, f.begin() + std::min<size_t>(f.size(), 200));
  EXPECT_EQ(first.find("Xing"), std::string::npos);
  EXPECT_EQ(first.find("Info"), std::string::npos);

  const auto pcm = test::FfmpegDecode16(dir.File("t.mp3"));
  // The decoded samples of all channels are counted together, so the count is divided by the
  // channels and by the output rate, which need not be the input's.
  const double seconds = static_cast<double>(pcm.size()) / c.channels / outRate;
  // Untagged: the decoder keeps the encoder's delay and padding (< 0.1 s here).
  EXPECT_GE(seconds, 3.0);
  // Allows three frames of 1152 samples for delay and padding, 0.078 s at 44100 Hz.
  EXPECT_LE(seconds, 3.0 + 3 * 1152.0 / outRate);
  const std::string probe = dir.File("probe.txt");
  ASSERT_EQ(test::Run("ffprobe -v error -show_entries stream=sample_rate,channels,bit_rate -of "
                      "default=nw=1 " +
                      test::Quote(dir.File("t.mp3")) + " > " + test::Quote(probe)),
            0);
  const auto text = ReadFile(probe);
  const std::string info(text.begin(), text.end());
  EXPECT_NE(info.find("sample_rate=" + std::to_string(outRate)), std::string::npos) << info;
  EXPECT_NE(info.find("channels=" + std::to_string(c.channels)), std::string::npos) << info;
  // ffprobe prints bits a second, so 192 kbit/s is looked for as 192000.
  EXPECT_NE(info.find("bit_rate=" + std::to_string(used * 1000)), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MP3writerFormats,
    ::testing::Values(TMp3Case{44100, 2, 192, 0, 44100}, TMp3Case{44100, 2, 96, 0, 32000},
                      TMp3Case{48000, 2, 320, 0, 48000}, TMp3Case{44100, 1, 128, 3, 44100},
                      TMp3Case{22050, 1, 128, 3, 22050}, TMp3Case{11025, 1, 128, 3, 11025},
                      TMp3Case{22050, 2, 320, 0, 22050}));

TEST(MP3writer, ReachesTheNearestBitrateWhereTheAskedOneIsNotAllowed) {
  TTempDir dir;
  MP3writer w(dir.File("low"), Pcm16(22050, 2), 320);
  EXPECT_EQ(w.BitrateAsked(), 320);
  EXPECT_EQ(w.BitrateUsed(), 160) << "MPEG-2 tops at 160 kbit/s";
}

TEST(MP3writer, BlockSizesDoNotChangeTheOutput) {
  TTempDir dir;
  const WAVEFORMATEX fmt = Pcm16(44100, 2);
  const auto tone = test::Tone16(44100, 2, 1.5);
  const auto* p = reinterpret_cast<const uint8_t*>(tone.data());
  const size_t bytes = tone.size() * 2;
  {
    // Each writer here is finished by leaving its scope, before the three files are compared.
    MP3writer w(dir.File("whole"), fmt, 128);
    ASSERT_GE(w.Write(p, static_cast<int32_t>(bytes)), 0);  // a block larger than a LAME chunk
  }
  {
    // A stereo frame is 4 bytes, so the writer has to carry 2 bytes over to the next call;
    // dropping them would shift the channels from there on.
    MP3writer w(dir.File("odd"), fmt, 128);
    // 6 bytes: a frame and a half; the half waits for the next call.
    for (size_t at = 0; at < bytes; at += 6)
      ASSERT_GE(w.Write(p + at, static_cast<int32_t>(std::min<size_t>(6, bytes - at))), 0);
  }
  {
    // Starting one byte into the buffer puts the 16-bit samples at odd addresses, so the writer
    // may not rely on the caller's alignment.
    MP3writer w(dir.File("unaligned"), fmt, 128);
    std::vector<uint8_t> shifted(bytes + 1);
    std::memcpy(shifted.data() + 1, p, bytes);
    ASSERT_GE(w.Write(shifted.data() + 1, static_cast<int32_t>(bytes)), 0);
  }
  const auto whole = ReadFile(dir.File("whole.mp3"));
  // 1.5 s at 128 kbit/s is about 24,000 bytes. The bound keeps three equally empty files from
  // passing.
  EXPECT_GT(whole.size(), 20'000u);
  EXPECT_EQ(ReadFile(dir.File("odd.mp3")), whole);
  EXPECT_EQ(ReadFile(dir.File("unaligned.mp3")), whole);
}

// Below 8 kHz LAME upsamples, so one chunk of input makes several chunks' worth
// of MP3: a block of many seconds in one Write must still fit.
TEST(MP3writer, LowRatesAreEncodedFromLargeBlocks) {
  TVX_REQUIRE_TOOL("ffmpeg");
  for (const auto& [rate, channels] : {std::pair{1000u, uint16_t{2}}, std::pair{2500u, uint16_t{1}},
                                       std::pair{4000u, uint16_t{2}}}) {
    TTempDir dir;
    // The tone lies at an eighth of the sample rate, 125 Hz for 1000 Hz, well below the half that
    // the rate can carry.
    const auto tone = test::Tone16(rate, channels, 10.0, rate / 8.0);
    {
      MP3writer w(dir.File("low"), Pcm16(rate, channels), 128);
      EXPECT_EQ(w.OutSampleRate(), 8000);
      // The whole ten seconds go in with one call. More than 0 is required, so the encoder must
      // deliver output during that call and not just at Close.
      EXPECT_GT(w.Write(tone.data(), static_cast<int32_t>(tone.size() * 2)), 0) << rate << " Hz";
      EXPECT_TRUE(w.Close()) << rate << " Hz";
    }
    const auto pcm = test::FfmpegDecode16(dir.File("low.mp3"));
    EXPECT_NEAR(static_cast<double>(pcm.size()) / channels / 8000, 10.0, 0.2) << rate << " Hz";
  }
  // Lower rates never come out of the reader chain: refused, and no file made.
  TTempDir dir;
  EXPECT_THROW(MP3writer(dir.File("c"), Pcm16(500, 2), 128), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.File("c.mp3")));
}

TEST(MP3writer, RefusesWhatItCannotEncode) {
  TTempDir dir;
  EXPECT_THROW(MP3writer(dir.File("a"), Pcm16(44100, 6), 128), std::runtime_error);
  try {
    MP3writer(dir.File("b"), Pcm16(44100, 2, 24), 128);
    // Reached if the constructor does not throw. FAIL records the failure and returns; it does not
    // throw, so the handler below cannot swallow it.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error opening encoding stream");
  }
  // A refused format must leave nothing at the output name, which is why both names are looked up
  // after the exceptions.
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.mp3")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("b.mp3")));
}

}  // namespace
}  // namespace tvx
