// tonvarix-cli render --out-dir: many songs at once, each by a render of its
// own, so that a broken song is reported and the others are still written,
// and no source or earlier output is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;

int Lines(const std::string& text, const std::string& part) {
  int n = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find(part) != std::string::npos) ++n;
    start = end + 1;
  }
  return n;
}

// Five songs, one of them text named .mp3: four outputs, one failure line
// naming the broken song, exit 1, every source byte for byte as it was.
TEST(CliBatch, BrokenSongIsReportedAndTheOthersAreWritten) {
  TTempDir dir;
  fs::create_directory(dir.Path() / "in");
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) {
    inputs.push_back(dir.File("in/song" + std::to_string(i) + ".wav"));
    WriteWav16(inputs.back(), 44100, 2, Tone16(44100, 2, 0.5, 330.0 + 110 * i));
  }
  const std::string text = "not audio\n";
  inputs.insert(inputs.begin() + 2, dir.File("in/broken.mp3"));
  WriteFile(inputs[2], text.data(), text.size());
  std::vector<std::vector<uint8_t>> before;
  std::string args = "render --out-dir " + Quote(dir.File("out")) + " --tempo 10 --jobs 3";
  for (const auto& in : inputs) {
    before.push_back(ReadFile(in));
    args += " " + Quote(in);
  }

  for (const std::string format : {"wav", "mp3"}) {
    SCOPED_TRACE(format);
    fs::remove_all(dir.Path() / "out");
    const TCliResult r = RunCliLine(args + " --format " + format);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Lines(r.err, "FAILED"), 1) << r.err;
    EXPECT_EQ(Lines(r.err, "FAILED " + inputs[2] + ": "), 1) << r.err;
    EXPECT_NE(r.err.find("4 of 5 rendered"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 failed"), std::string::npos) << r.err;
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir.Path() / "out"))
      written.push_back(e.path().filename().string());
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) expected.push_back("song" + std::to_string(i) + "." + format);
    EXPECT_EQ(written, expected);
    for (const auto& name : expected) {
      const auto decoded = FfmpegDecode16(dir.File("out/" + name));
      // 0.5 s at tempo +10 %: about 0.45 s of stereo.
      EXPECT_NEAR(static_cast<double>(decoded.size()) / 2 / 44100, 0.45, 0.06) << name;
    }
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(ReadFile(inputs[i]), before[i]) << i;
  }
}

// Rendering every song into the folder it came from, under its own name: the
// single render's rule that a source is never written holds for each song.
TEST(CliBatch, NeverWritesASource) {
  TTempDir dir;
  const std::string a = dir.File("a.wav"), b = dir.File("b.wav");
  WriteWav16(a, 44100, 1, Tone16(44100, 1, 0.3));
  WriteWav16(b, 22050, 2, Tone16(22050, 2, 0.3));
  const auto aBefore = ReadFile(a);
  const TCliResult r =
      RunCliLine("render --out-dir " + Quote(dir.Path().string()) + " --format wav --jobs 2 " +
                 Quote(a) + " " + Quote(b) + " --bass 50");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Lines(r.err, "FAILED"), 2) << r.err;
  EXPECT_EQ(ReadFile(a), aBefore);
}

// On a terminal (here the pseudo-terminal of script(1)) each song being
// rendered has a line with its progress, redrawn in place, above which the
// finished songs' lines stay.
TEST(CliBatch, ShowsEachRunningSongsProgressOnATerminal) {
  TVX_REQUIRE_TOOL("script");
  TTempDir dir;
  std::string inputs;
  for (const std::string name : {"first", "second"}) {
    WriteWav16(dir.File(name + ".wav"), 44100, 2, Tone16(44100, 2, 20.0));
    inputs += " " + Quote(dir.File(name + ".wav"));
  }
  const std::string command = Quote(TVX_CLI_PATH) + " render --out-dir " + Quote(dir.File("out")) +
                              " --jobs 2 --pitch 1" + inputs;
  const std::string typescript = dir.File("typescript");
  ASSERT_EQ(test::Run("script -qec " + Quote(command) + " " + Quote(typescript)), 0);
  const auto bytes = ReadFile(typescript);
  const std::string shown(bytes.begin(), bytes.end());
  for (const std::string name : {"first", "second"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(shown.find("% [" + std::string(20, '.') + "] " + dir.File(name + ".wav")),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(dir.File(name + ".wav") + " -> " + dir.File("out/" + name + ".mp3")),
              std::string::npos)
        << shown;
  }
  // The progress lines are taken back (cursor up, clear below) before the
  // summary; the child's own bar is not passed through.
  EXPECT_NE(shown.find("\033[J"), std::string::npos);
  EXPECT_NE(shown.find("2 of 2 rendered"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(" [" + std::string(30, '.') + "]"), std::string::npos) << shown;
}

// Usage errors are found before any song is rendered: exit 2, nothing written.
TEST(CliBatch, RefusesBeforeStarting) {
  TTempDir dir;
  fs::create_directories(dir.Path() / "x");
  fs::create_directories(dir.Path() / "y");
  WriteWav16(dir.File("x/same.wav"), 44100, 1, Tone16(44100, 1, 0.2));
  WriteWav16(dir.File("y/same.mp3"), 44100, 1, Tone16(44100, 1, 0.2));
  WriteWav16(dir.File("one.wav"), 44100, 1, Tone16(44100, 1, 0.2));
  const std::string out = " --out-dir " + Quote(dir.File("out"));
  struct TCase {
    std::string args, message;
  };
  for (const TCase& c : {
           TCase{out + " " + Quote(dir.File("x/same.wav")) + " " + Quote(dir.File("y/same.mp3")),
                 "would both be written to"},
           TCase{out, "one or more input files"},
           TCase{out + " --format ogg " + Quote(dir.File("one.wav")), "--format"},
           TCase{out + " --bitrate 100 " + Quote(dir.File("one.wav")), "--bitrate"},
           TCase{out + " --format wav --bitrate 128 " + Quote(dir.File("one.wav")), "--bitrate"},
           TCase{out + " --jobs 0 " + Quote(dir.File("one.wav")), "--jobs"},
           TCase{out + " --jobs x " + Quote(dir.File("one.wav")), "--jobs"},
           TCase{out + " --speed 200 " + Quote(dir.File("one.wav")), "--speed"},
       }) {
    const TCliResult r = RunCliLine("render" + c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "out")) << c.args;
  }
}

}  // namespace
}  // namespace tvx::test
