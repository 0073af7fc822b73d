/*
 * Tests the play command by calling cli::CmdPlay inside the test process, with SDL's driver chosen
 * through environment variables. The dummy driver serves the tests that need only an exit code, a
 * driver name that does not exist brings out the device error, and the disk driver records the
 * stream to compare it with a rendered file. The fixture writes a 0.3 s tone and resets the driver
 * before each test. Failures come back as exit codes with a line on stderr, bad usage as an
 * exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "input/FailureCauses.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx {
namespace {

// Runs "tonvarix-cli play ARGS..." in this process.
int Play(std::vector<std::string> args) {
  // The two leading words go in before any pointer is taken, since inserting later could move the
  // strings and leave argv dangling.
  args.insert(args.begin(), {"tonvarix-cli", "play"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return cli::CmdPlay(static_cast<int>(argv.size()), argv.data());
}

class CmdPlay : public testing::Test {
 protected:
  void SetUp() override {
    FWav = FDir.File("tone.wav");
    test::WriteWav16(FWav, 44100, 2, test::Tone16(44100, 2, 0.3));
    // Set anew for each test, because some tests below leave another driver behind.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  test::TTempDir FDir;
  std::string FWav;
};

TEST_F(CmdPlay, PlaysToTheEndWithEveryEffect) {
  EXPECT_EQ(Play({FWav, "--speed", "10", "--tempo", "20", "--pitch", "-2", "--treble", "50",
                  "--bass", "50", "--volume", "-6"}),
            cli::kExitOk);
}

TEST_F(CmdPlay, NoSoundDeviceIsOneClearLineAndExitOne) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  testing::internal::CaptureStderr();
  const int code = Play({FWav});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, cli::kExitFailure);
  // Only the start is compared, as the text after "(SDL: " is SDL's own.
  EXPECT_EQ(err.rfind("tonvarix-cli: " + FWav + ": no sound device could be opened (SDL: ", 0), 0u)
      << err;
  // The first newline must be the last character.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

TEST_F(CmdPlay, UnreadableAndRefusedFilesFailWithTheirMessage) {
  const std::string empty = FDir.File("empty.wav");
  test::WriteWav16(empty, 44100, 2, {});
  struct {
    std::string file, message;
  } cases[] = {{empty, kNotAudioCause}, {FDir.File("missing.wav"), CauseOfErrno(ENOENT)}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Play({c.file}), cli::kExitFailure) << c.file;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tonvarix-cli: " + c.file + ": " + c.message + "\n");
  }
}

TEST_F(CmdPlay, PlaysASectionItsPassesThenEnds) {
  // The section lasts 0.2 s. At tempo -20 a pass takes 0.2 / 0.8 = 0.25 s, so three take about
  // 0.75 s, and play must then return by itself.
  EXPECT_EQ(Play({FWav, "--from", "0.05", "--to", "0.25", "--loop", "3", "--tempo", "-20"}),
            cli::kExitOk);
  EXPECT_EQ(Play({FWav, "--from", "0.1"}), cli::kExitOk);
  testing::internal::CaptureStderr();
  // The tone ends at 0.3 s. That is known only once the file is open, so this is a failure and not
  // bad usage.
  EXPECT_EQ(Play({FWav, "--from", "5"}), cli::kExitFailure);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("beyond the end"), std::string::npos);
}

// What reaches the device is what a save writes, byte for byte, with either
// engine: SDL's disk driver writes exactly what the callback hands it. It is
// paced at a third of real time (a callback's 23 ms every 70 ms), so that the
// channel's refills keep up on a loaded machine and under sanitizers.
TEST_F(CmdPlay, TheDeviceGetsTheBytesARenderWrites) {
  const std::string wav = FDir.File("long.wav");
  test::WriteWav16(wav, 44100, 2, test::Tone16(44100, 2, 0.8, 440.0, 0.8));
  const std::vector<std::vector<std::string>> cases = {
      {"--engine", "fast", "--tempo", "-30", "--pitch", "1"},
      {"--engine", "fine", "--tempo", "-30", "--pitch", "1"},
      {"--engine", "fine", "--speed", "20", "--bass", "60", "--no-clip"},
  };
  for (const auto& effects : cases) {
    SCOPED_TRACE(testing::PrintToString(effects));
    const std::string heardFile = FDir.File("heard.raw"), saved = FDir.File("saved.wav");
    // A recording left by the case before could otherwise be taken for this one's.
    std::filesystem::remove(heardFile);
    std::filesystem::remove(saved);
    std::vector<std::string> render = {"render", wav, saved};
    render.insert(render.end(), effects.begin(), effects.end());
    test::TCliRun run;
    run.args = render;
    ASSERT_EQ(test::RunCli(run).exitCode, 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", heardFile.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "70", 1);
    std::vector<std::string> play = {wav};
    play.insert(play.end(), effects.begin(), effects.end());
    ASSERT_EQ(Play(play), cli::kExitOk);
    // The driver itself stays on "disk" until the next SetUp.
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    const std::vector<uint8_t> heard = test::ReadFile(heardFile);
    const std::vector<uint8_t> file = test::ReadFile(saved);
    // 44 bytes of header and half a second of 16-bit stereo. The shortest case, speed 20, gives
    // about 0.8 / 1.2 = 0.67 s.
    ASSERT_GT(file.size(), 44u + 44100 * 2);
    const std::vector<uint8_t> data(file.begin() + 44, file.end());
    // Silence while the device starts and after the end, the data between.
    const std::ptrdiff_t start = test::FindStream(heard, data);
    ASSERT_GE(start, 0) << "the save's start is never heard";
    const auto at = heard.begin() + start;
    EXPECT_TRUE(std::all_of(heard.begin(), at, [](uint8_t b) { return b == 0; }));
    // std::equal below reads data.size() bytes from this point, so the recording must be long
    // enough first.
    ASSERT_GE(heard.end() - at, static_cast<std::ptrdiff_t>(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), at));
  }
}

TEST_F(CmdPlay, BadUsageIsRefused) {
  // Each list breaks one rule: --tempo is one above its limit, --bitrate belongs to render, the
  // lone --engine lacks its value, and --no-clip takes none.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {FWav, FWav},
      {FWav, "--tempo", "101"},
      {FWav, "--pitch", "0.25"},
      {FWav, "--volume", "3"},
      {FWav, "--bitrate", "128"},
      {FWav, "--from", "-1"},
      {FWav, "--from", "0.2", "--to", "0.1"},
      {FWav, "--loop", "-1"},
      {FWav, "--loop", "1.5"},
      {FWav, "--engine", "finer"},
      {FWav, "--engine"},
      {FWav, "--no-clip=1"},
  };
  // Called directly, CmdPlay reports bad usage by throwing, where the whole program exits with 2.
  for (const auto& args : cases)
    EXPECT_THROW(Play(args), cli::EUsage) << testing::PrintToString(args);
}

}  // namespace
}  // namespace tvx
