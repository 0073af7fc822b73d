// tonvarix-cli info: what the chain delivers, the channel's refusals as one
// line on stderr with exit 1, and bad usage with exit 2.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

#include "input/FailureCauses.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

// Runs the info command on small WAV and MP3 files and checks its exit code, stdout and stderr.
// Each test fills its own temporary folder, passes one command line to RunCliLine and reads the
// answer from a TCliResult. Fields on stdout are looked up one at a time, so their order is free,
// while a refusal's stderr is compared whole. Unusable files must give exit 1 and bad arguments
// exit 2.
TEST(CliInfo, PrintsWhatTheChainDelivers) {
  TTempDir dir;
  const auto path = dir.File("tone.wav");
  WriteWav16(path, 44100, 2, Tone16(44100, 2, 2.5));
  const TCliResult r = RunCliLine("info " + Quote(path));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The newline at the end pins the whole value: without it "channels: 2" would also match
  // "channels: 24". The 2.5 s tone gives 2500 ms.
  for (const std::string line :
       {"reader: media\n", "channels: 2\n", "rate: 44100\n", "bits: 16\n", "duration_ms: 2500\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  EXPECT_NE(r.out.find("source_format: pcm_s16le s16"), std::string::npos) << r.out;
}

TEST(CliInfo, ResampledSourcesShowBothRates) {
  TTempDir dir;
  // 24-bit too: the resampler works in the decoder's own sample type.
  const auto tone = Tone16(384000, 2, 0.5);
  std::vector<uint8_t> s24;
  // Each 16-bit sample becomes a 24-bit little-endian one, 256 times as large: a zero low byte,
  // then the old low and high bytes. 0x1234 is stored as 00 34 12, which reads back as 0x123400.
  for (int16_t v : tone) s24.insert(s24.end(), {0, uint8_t(v & 0xff), uint8_t(uint16_t(v) >> 8)});
  WriteWav(dir.File("hi.wav"), 1, 384000, 2, 24, s24.data(), s24.size());
  // The 50 Hz tone stays under half the 500 Hz rate, so the file can hold it.
  WriteWav16(dir.File("lo.wav"), 500, 1, Tone16(500, 1, 2.0, 50.0));
  for (const auto& [name, rate, format] :
       {std::tuple{"hi.wav", "rate: 192000\n",
                   "source_format: pcm_s24le s32 (24 of 32 bits), 384000 Hz resampled to 192000 "
                   "Hz, delivered as 32-bit integer"},
        std::tuple{"lo.wav", "rate: 8000\n",
                   "source_format: pcm_s16le s16, 500 Hz resampled to 8000 Hz, delivered as "
                   "16-bit integer"}}) {
    const TCliResult r = RunCliLine("info " + Quote(dir.File(name)));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(rate), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(format), std::string::npos) << r.out;
  }
}

TEST(CliInfo, DescribesWidenedAndMp3Sources) {
  TVX_REQUIRE_TOOL("lame");
  TTempDir dir;
  const auto tone = Tone16(22050, 1, 1.0);
  std::vector<uint8_t> s24;
  for (int16_t v : tone) s24.insert(s24.end(), {0, uint8_t(v & 0xff), uint8_t(uint16_t(v) >> 8)});
  WriteWav(dir.File("deep.wav"), 1, 22050, 1, 24, s24.data(), s24.size());
  TCliResult r = RunCliLine("info " + Quote(dir.File("deep.wav")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("source_format: pcm_s24le s32 (24 of 32 bits), delivered as 32-bit"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("channels: 1\n"), std::string::npos);

  WriteWav16(dir.File("a.wav"), 44100, 2, Tone16(44100, 2, 1.0));
  // Asserted, because without a.mp3 the checks below would only report a missing file.
  ASSERT_EQ(
      test::Run("lame --quiet -b 128 " + Quote(dir.File("a.wav")) + " " + Quote(dir.File("a.mp3"))),
      0);
  r = RunCliLine("info " + Quote(dir.File("a.mp3")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("reader: mp3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("duration_ms: 1000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("source_format: MPEG 1 Layer III, 128 kbit/s"), std::string::npos) << r.out;
}

TEST(CliInfo, RefusalsAreOneLineAndExitOne) {
  TTempDir dir;
  WriteWav16(dir.File("six.wav"), 44100, 6, Tone16(44100, 6, 0.5));
  WriteWav16(dir.File("empty.wav"), 44100, 2, {});
  const std::string text = "not audio\n";
  WriteFile(dir.File("text.mp3"), text.data(), text.size());
  struct TCase {
    std::string file, line;
  };
  // A missing file gives the system's cause whatever its extension. The other three exist and
  // share one cause: plain text, six channels, and a WAV with no samples.
  for (const TCase& c :
       {TCase{"missing.mp3", CauseOfErrno(ENOENT)}, TCase{"text.mp3", kNotAudioCause},
        TCase{"missing.wav", CauseOfErrno(ENOENT)}, TCase{"six.wav", kNotAudioCause},
        TCase{"empty.wav", kNotAudioCause}}) {
    const std::string path = dir.File(c.file);
    const TCliResult r = RunCliLine("info " + Quote(path));
    EXPECT_EQ(r.exitCode, 1) << c.file;
    EXPECT_EQ(r.out, "") << c.file;
    EXPECT_EQ(r.err, "tonvarix-cli: " + path + ": " + c.line + "\n");
  }
}

TEST(CliInfo, BadUsageExitsTwo) {
  TTempDir dir;
  // No file, two files, and an option info does not take. No a.wav is written here, so exit 2
  // rather than 1 shows that usage is judged before the file is opened.
  for (const std::string args : {"info", "info a.wav b.wav", "info --tempo 5 a.wav"}) {
    const TCliResult r = RunCliLine(args);
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_NE(r.err.find("; see tonvarix-cli --help\n"), std::string::npos)
        << args << ": " << r.err;
  }
}

}  // namespace
}  // namespace tvx::test
