#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "support/Fixtures.h"

namespace tvx {
namespace {

// Runs "tonvarix-cli play ARGS..." in this process.
int Play(std::vector<std::string> args) {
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
  EXPECT_NE(err.find("DSerror! No sound device could be opened: "), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

TEST_F(CmdPlay, UnreadableAndRefusedFilesFailWithTheirMessage) {
  const std::string empty = FDir.File("empty.wav");
  test::WriteWav16(empty, 44100, 2, {});
  struct {
    std::string file, message;
  } cases[] = {{empty, "Audio file is empty."}, {FDir.File("missing.wav"), ""}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Play({c.file}), cli::kExitFailure) << c.file;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.file + ": "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST_F(CmdPlay, PlaysASectionItsPassesThenEnds) {
  EXPECT_EQ(Play({FWav, "--from", "0.05", "--to", "0.25", "--loop", "3", "--tempo", "-20"}),
            cli::kExitOk);
  EXPECT_EQ(Play({FWav, "--from", "0.1"}), cli::kExitOk);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Play({FWav, "--from", "5"}), cli::kExitFailure);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("beyond the end"), std::string::npos);
}

TEST_F(CmdPlay, BadUsageIsRefused) {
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
  };
  for (const auto& args : cases)
    EXPECT_THROW(Play(args), cli::EUsage) << testing::PrintToString(args);
}

}  // namespace
}  // namespace tvx
