// --labels FILE --section NAME: a named section renders the bytes --from and
// --to of its times render, a marker's section runs to the next label, play
// plays it; an unknown name, a section past the end, a bad line and a missing
// file are one error line, and the options without each other bad usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

class CliLabels : public testing::Test {
 protected:
  void SetUp() override {
    In = Dir.File("song.wav");
    WriteWav16(In, 44100, 2, Tone16(44100, 2, 6.0, 330.0));
    Labels = Dir.File("song.txt");
    const std::string text =
        "0.500000\t0.500000\tintro\n"
        "1.250000\t2.750000\tphrase one\n"
        "3.000000\t3.000000\tverse\n"
        "9.000000\t10.000000\tlate\n";
    WriteFile(Labels, text.data(), text.size());
  }
  std::vector<uint8_t> Render(const std::string& args, const std::string& name) {
    const std::string out = Dir.File(name);
    const auto r = RunCliLine("render -q " + Quote(In) + " " + Quote(out) + " " + args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFile(out);
  }

  TTempDir Dir;
  std::string In, Labels;
};

TEST_F(CliLabels, ANamedSectionRendersAsItsTimesDo) {
  const struct {
    const char* section;
    const char* times;
  } cases[] = {
      {"'phrase one'", "--from 1.25 --to 2.75"},
      // A marker: up to the next label's start.
      {"intro", "--from 0.5 --to 1.25"},
      {"verse", "--from 3 --to 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    const auto named = Render("--labels " + Quote(Labels) + " --section " + c.section, "named.wav");
    const auto timed = Render(c.times, "timed.wav");
    ASSERT_GT(named.size(), 44u);
    EXPECT_EQ(named, timed);
  }
}

TEST_F(CliLabels, PlayPlaysTheNamedSection) {
  const auto r =
      RunCliLine("play " + Quote(In) + " --labels " + Quote(Labels) + " --section intro");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(CliLabels, FailuresAreOneLineAndUsageIsExitTwo) {
  const std::string bad = Dir.File("bad.txt");
  const std::string text = "1\t2\tok\n3\tsoon\tbroken\n";
  WriteFile(bad, text.data(), text.size());
  const std::string labels = " --labels " + Quote(Labels);
  const struct {
    std::string args;
    int exit;
    std::string err;
  } cases[] = {
      {labels + " --section bridge", 1,
       "tonvarix-cli: " + Labels + ": no section or marker named 'bridge'\n"},
      {labels + " --section late", 1,
       "tonvarix-cli: " + In + ": the section 'late' lies beyond the end of the file\n"},
      {" --labels " + Quote(bad) + " --section ok", 1,
       "tonvarix-cli: " + bad + ": line 2: the end time 'soon' is not a number of seconds\n"},
      {" --labels " + Quote(Dir.File("none.txt")) + " --section ok", 1,
       "tonvarix-cli: " + Dir.File("none.txt") + ": no such file\n"},
      {" --section intro", 2, "tonvarix-cli: --section needs --labels FILE"},
      {labels, 2, "tonvarix-cli: --labels needs --section NAME"},
      {labels + " --section intro --from 1", 2,
       "tonvarix-cli: --section takes the place of --from and --to"},
  };
  for (const std::string command : {"render", "play"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(command + c.args);
      const std::string out = command == "render" ? " " + Quote(Dir.File("out.wav")) : "";
      const auto r = RunCliLine(command + " " + Quote(In) + out + c.args);
      EXPECT_EQ(r.exitCode, c.exit);
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
  }
  EXPECT_TRUE(PartialFiles(Dir.Path().string()).empty());
}

}  // namespace
}  // namespace tvx::test
