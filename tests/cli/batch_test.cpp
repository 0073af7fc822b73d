// tonvarix-cli render --out-dir: many songs at once, each by a render of its
// own, so that a broken song is reported and the others are still written,
// and no source or earlier output is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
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

// An output folder that cannot be one is refused in plain words, and nothing
// is made in its place.
TEST(CliBatch, AnOutputFolderThatCannotBeMadeIsNamed) {
  TTempDir dir;
  WriteWav16(dir.File("one.wav"), 44100, 1, Tone16(44100, 1, 0.2));
  WriteFile(dir.File("file"), "x", 1);
  struct TCase {
    std::string folder, cause;
  };
  for (const TCase& c :
       {TCase{dir.File("file"), "not a folder"}, TCase{dir.File("file/sub"), "not a folder"}}) {
    const TCliResult r =
        RunCliLine("render --out-dir " + Quote(c.folder) + " " + Quote(dir.File("one.wav")));
    EXPECT_EQ(r.exitCode, 1) << c.folder << "\n" << r.err;
    EXPECT_EQ(r.err, "tonvarix-cli: " + c.folder + ": " + c.cause + "\n");
  }
  EXPECT_EQ(ReadFile(dir.File("file")).size(), 1u);
}

// tonvarix-cli with shellArgs, run from the folder cwd.
TCliResult RunCliIn(const std::string& cwd, const std::string& shellArgs) {
  TCliRun run;
  run.program = "/bin/sh";
  run.args = {"-c", "cd " + Quote(cwd) + " && exec " + Quote(TVX_CLI_PATH) + " " + shellArgs};
  return RunCli(run);
}

// Names a shell and the batch take apart from options: an output folder or an
// input whose name starts with '-' reaches each song's render as a file.
TEST(CliBatch, NamesThatStartWithADash) {
  struct TCase {
    std::string args, written;
  };
  for (const TCase& c : {
           TCase{"render --out-dir=-out --format wav song.wav", "-out/song.wav"},
           TCase{"render --out-dir -out --format wav -- song.wav", "-out/song.wav"},
           TCase{"render --out-dir out --format wav -- -intro.wav", "out/-intro.wav"},
           TCase{"render --out-dir=-out -- -intro.wav song.wav", "-out/-intro.mp3"},
       }) {
    SCOPED_TRACE(c.args);
    TTempDir dir;
    for (const std::string name : {"song.wav", "-intro.wav"})
      WriteWav16(dir.File(name), 22050, 1, Tone16(22050, 1, 0.2));
    const TCliResult r = RunCliIn(dir.Path().string(), c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
    EXPECT_FALSE(FfmpegDecode16(dir.File(c.written)).empty()) << r.err;
    EXPECT_EQ(r.err.find("wrote "), std::string::npos) << "the song's line names it once";
  }
}

// Control characters in a name are shown escaped in every line the batch
// writes, so that each line stays one line and names the real file.
TEST(CliBatch, EscapesControlCharactersInItsLines) {
  TTempDir dir;
  fs::create_directories(dir.Path() / "a");
  fs::create_directories(dir.Path() / "b");
  const std::string good = dir.File("a/good\nsong\x1b.wav");
  WriteWav16(good, 22050, 1, Tone16(22050, 1, 0.2));
  const std::string broken = dir.File("a/bro\tken.mp3"), text = "not audio\n";
  WriteFile(broken, text.data(), text.size());
  const std::string twin = dir.File("b/good\nsong\x1b.wav");
  WriteWav16(twin, 22050, 1, Tone16(22050, 1, 0.2));
  const std::string out = " --out-dir " + Quote(dir.File("out\rx"));
  struct TCase {
    std::string args;
    std::vector<std::string> shown;  // as the lines must show them
    int lines;
  };
  const std::string shownDir = dir.File("out\\rx");
  for (const TCase& c : {
           TCase{out + " --format wav " + Quote(good) + " " + Quote(broken),
                 {"] " + dir.File("a/good\\nsong\\x1B.wav") + " -> " + shownDir +
                      "/good\\nsong\\x1B.wav (",
                  "FAILED " + dir.File("a/bro\\tken.mp3") + ": ", "rendered into " + shownDir},
                 3},
           TCase{out + " " + Quote(good) + " " + Quote(twin),
                 {dir.File("a/good\\nsong\\x1B.wav") + "' and '" +
                  dir.File("b/good\\nsong\\x1B.wav") + "' would both be written to '" + shownDir +
                  "/good\\nsong\\x1B.mp3'"},
                 1},
       }) {
    SCOPED_TRACE(c.args);
    const TCliResult r = RunCliLine("render" + c.args);
    for (const auto& part : c.shown) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    EXPECT_TRUE(std::none_of(r.err.begin(), r.err.end(), [](char ch) {
      return ch != '\n' && std::iscntrl(ch & 0xff);
    })) << r.err;
  }
}

// Files the user did not name, the outputs in the folder they named and the
// CD+G companions beside them, are not replaced without --force: the batch
// lists each one that exists and writes nothing. With --force they are
// replaced as the single render replaces its OUT.
TEST(CliBatch, RefusesToReplaceExistingOutputsWithoutForce) {
  TTempDir dir;
  fs::create_directories(dir.Path() / "in");
  const std::string one = dir.File("in/one.wav"), two = dir.File("in/two.wav"),
                    three = dir.File("in/three.wav");
  for (const auto& in : {one, two, three}) WriteWav16(in, 22050, 1, Tone16(22050, 1, 0.2));
  const std::string cdg(24 * 4, '\0');
  WriteFile(dir.File("in/three.cdg"), cdg.data(), cdg.size());
  const std::string inputs = " " + Quote(one) + " " + Quote(two) + " " + Quote(three);
  const std::string mine = "the user's own file\n";
  struct TCase {
    std::string name;
    std::function<void(const fs::path& out)> make;  // what the folder holds first
    std::vector<std::string> listed;                // in the folder
  };
  for (const TCase& c : {
           TCase{"an output",
                 [&](const fs::path& o) {
                   WriteFile((o / "two.wav").string(), mine.data(), mine.size());
                 },
                 {"two.wav"}},
           TCase{"two outputs and a companion",
                 [&](const fs::path& o) {
                   for (const char* n : {"one.wav", "three.wav", "three.cdg"})
                     WriteFile((o / n).string(), mine.data(), mine.size());
                 },
                 {"one.wav", "three.wav", "three.cdg"}},
           TCase{"a link to nowhere",
                 [&](const fs::path& o) { fs::create_symlink("gone.wav", o / "one.wav"); },
                 {"one.wav"}},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.Path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    c.make(out);
    std::vector<std::string> before;
    for (const auto& e : fs::directory_iterator(out)) before.push_back(e.path().string());
    std::sort(before.begin(), before.end());

    const std::string args = "render --out-dir " + Quote(out.string()) + " --format wav" + inputs;
    const TCliResult r = RunCliLine(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const auto& name : c.listed)
      EXPECT_EQ(Lines(r.err, "tonvarix-cli: " + (out / name).string() + ": exists already"), 1)
          << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
              static_cast<std::ptrdiff_t>(c.listed.size() + 1))
        << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(out)) after.push_back(e.path().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    for (const auto& name : c.listed)
      if (!fs::is_symlink(out / name)) {
        EXPECT_EQ(ReadFile((out / name).string()).size(), mine.size()) << name;
      }

    const TCliResult forced = RunCliLine(args + " --force");
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    for (const char* name : {"one.wav", "two.wav", "three.wav"})
      EXPECT_FALSE(FfmpegDecode16((out / name).string()).empty()) << name;
  }
}

}  // namespace
}  // namespace tvx::test
