// Every bad input through every tonvarix-cli command, as separate processes:
// each run ends with a valid result or one clear error line and exit 1, never
// a crash, a hang, a sanitizer report, or a render output without a valid
// header. Under ./test's sanitizer stages the program run is the sanitized one.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

#include "reliability/BadInputs.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

using namespace std::chrono_literals;

enum class TCommand { cInfo, cPlay, cRenderWav, cRenderMp3, cBpm };

const char* CommandName(TCommand c) {
  switch (c) {
    case TCommand::cInfo:
      return "info";
    case TCommand::cPlay:
      return "play";
    case TCommand::cRenderWav:
      return "render_wav";
    case TCommand::cRenderMp3:
      return "render_mp3";
    case TCommand::cBpm:
      return "bpm";
  }
  return "?";
}

void PrintTo(TCommand c, std::ostream* os) { *os << CommandName(c); }

// What a succeeded command must have produced.
void CheckResult(const TBadInput& input, TCommand command, const TCliResult& r,
                 const std::string& output) {
  switch (command) {
    case TCommand::cInfo:
      if (input.channels) {
        EXPECT_NE(r.out.find("channels: " + std::to_string(input.channels) + "\n"),
                  std::string::npos)
            << r.out;
      }
      if (input.rate) {
        EXPECT_NE(r.out.find("rate: " + std::to_string(input.rate) + "\n"), std::string::npos)
            << r.out;
      }
      EXPECT_EQ(r.err, "");
      break;
    case TCommand::cPlay:
      // Stopped by the interrupt, or at its end before it.
      EXPECT_TRUE(r.interrupted || r.exitCode == 0) << r.How();
      break;
    case TCommand::cRenderWav: {
      uint32_t channels = 0, rate = 0;
      uint64_t frames = 0;
      ASSERT_EQ(CheckWavFile(output, &channels, &rate, &frames), "");
      if (input.channels) {
        EXPECT_EQ(channels, input.channels);
      }
      if (input.rate) {
        EXPECT_EQ(rate, input.rate);
      }
      if (input.contentMs >= 0 && rate > 0) {
        EXPECT_NEAR(frames * 1000.0 / rate, input.contentMs, 50 + input.contentMs / 100.0);
      }
      break;
    }
    case TCommand::cRenderMp3: {
      const auto pcm = FfmpegDecode16(output);
      ASSERT_FALSE(pcm.empty()) << output << " does not decode";
      if (input.contentMs >= 0 && input.channels && input.rate) {
        // An MP3 carries the encoder's delay and padding (a frame or two).
        EXPECT_NEAR(pcm.size() * 1000.0 / input.channels / input.rate, input.contentMs,
                    120 + input.contentMs / 100.0);
      }
      break;
    }
    case TCommand::cBpm: {
      char* end = nullptr;
      const double bpm = std::strtod(r.out.c_str(), &end);
      EXPECT_TRUE(end != r.out.c_str() && bpm >= 0 && bpm < 1000) << r.out;
      break;
    }
  }
}

class BadInputCli : public ::testing::TestWithParam<std::tuple<size_t, TCommand>> {};

TEST_P(BadInputCli, GivesAResultOrOneErrorLine) {
  const TBadInput& input = BadInputs()[std::get<0>(GetParam())];
  const TCommand command = std::get<1>(GetParam());
  if (input.tool) TVX_REQUIRE_TOOL(input.tool);
  if (command == TCommand::cRenderMp3) TVX_REQUIRE_TOOL("ffmpeg");
  TTempDir dir;
  const std::string path = MakeBadInput(input, dir.Path().string());

  TCliRun run;
  std::string output;
  switch (command) {
    case TCommand::cInfo:
      run.args = {"info", path};
      break;
    case TCommand::cPlay:
      run.args = {"play", path};
      run.interruptAfter = 3s;
      run.limit = 60s;
      break;
    case TCommand::cRenderWav:
    case TCommand::cRenderMp3:
      output = dir.File(command == TCommand::cRenderWav ? "out \xC3\xB1.wav" : "out \xC3\xB1.mp3");
      run.args = {"render", path, output};
      run.limit = 300s;
      break;
    case TCommand::cBpm:
      run.args = {"bpm", path};
      run.limit = 300s;
      break;
  }
  const TCliResult r = RunCli(run);
  ASSERT_TRUE(r.Clean()) << input.fileName << ": " << r.How() << "\n" << r.err;

  // The outcome, for the log: what each bad input came to.
  std::printf("outcome: %s %s: %s%s%s", input.id.c_str(), CommandName(command), r.How().c_str(),
              r.err.empty() ? "\n" : ": ", r.err.c_str());

  // Interrupted outside play's own handler (still starting on a busy machine,
  // or already ending): clean, but it says nothing about the file.
  if (r.signal == SIGINT) return;
  // play stopped by the interrupt says so by exiting 128 + SIGINT.
  const bool succeeded = r.exitCode == 0 || r.StoppedByInterrupt();
  if (succeeded) {
    EXPECT_NE(input.verdict, TVerdict::vRefused) << input.fileName << " was accepted";
    CheckResult(input, command, r, output);
  } else {
    EXPECT_EQ(r.exitCode, 1) << input.fileName << ": " << r.How() << "\n" << r.err;
    EXPECT_TRUE(r.OneErrorLine()) << "stderr:\n" << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(input.verdict, TVerdict::vPlays) << input.fileName << " was refused: " << r.err;
    // Whatever a failed render left must still be a file that describes itself.
    if (!output.empty() && std::filesystem::exists(output)) {
      if (command == TCommand::cRenderWav)
        EXPECT_EQ(CheckWavFile(output), "") << "left behind by a failed render";
      else
        EXPECT_EQ(test::Run("ffmpeg -v error -nostdin -i " + Quote(output) + " -f null -"), 0)
            << "left behind by a failed render";
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<BadInputCli::ParamType>& info) {
  return BadInputs()[std::get<0>(info.param)].id + "_" + CommandName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, BadInputCli,
    ::testing::Combine(::testing::Range<size_t>(0, BadInputs().size()),
                       ::testing::Values(TCommand::cInfo, TCommand::cPlay, TCommand::cRenderWav,
                                         TCommand::cRenderMp3, TCommand::cBpm)),
    CaseName);

}  // namespace
}  // namespace tvx::test
