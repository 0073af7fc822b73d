// An interrupt sent to a batch render alone (not to its process group, as a
// service manager or a job scheduler stops it) reaches the songs being
// rendered: the batch ends as an interrupted render does, every output left
// behind is a whole file, and no source is written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(BatchStop, InterruptReachesTheSongsAndLeavesOnlyWholeOutputs) {
  TTempDir dir;
  // Four songs of four minutes, one file under four names: each takes seconds
  // to render to MP3 with a pitch change, so the interrupt lands mid-song.
  constexpr double kSeconds = 240.0;
  const std::string song = dir.File("song.wav");
  WriteWav16(song, 44100, 2, Tone16(44100, 2, kSeconds));
  const auto before = ReadFile(song);
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) {
    inputs.push_back(dir.File("song" + std::to_string(i) + ".wav"));
    fs::create_symlink(song, inputs.back());
  }
  TCliRun run;
  run.args = {"render", "--out-dir", dir.File("out"), "--jobs", "2", "--pitch", "-2"};
  run.args.insert(run.args.end(), inputs.begin(), inputs.end());
  run.interruptAfter = 1500ms;
  const TCliResult r = RunCli(run);
  ASSERT_TRUE(r.Clean()) << r.How() << "\n" << r.err;
  ASSERT_TRUE(r.interrupted) << "the batch ended before the interrupt: " << r.err;
  EXPECT_TRUE(r.StoppedByInterrupt()) << r.How() << "\n" << r.err;
  if (fs::exists(dir.Path() / "out")) {
    for (const auto& e : fs::directory_iterator(dir.Path() / "out")) {
      // A song finished before the interrupt is whole; an unfinished one is gone.
      const auto decoded = FfmpegDecode16(e.path().string());
      EXPECT_NEAR(static_cast<double>(decoded.size()) / 2 / 44100, kSeconds, 1.0) << e.path();
    }
  }
  EXPECT_EQ(ReadFile(song), before);
  // When the batch itself ended by its handler (it was not killed before the
  // handler was in place), the songs it had started were stopped rather than
  // waited for, or none had started yet.
  if (r.exitCode == 130) {
    EXPECT_NE(r.err.find("not started"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.find("FAILED") != std::string::npos ||
                r.err.find("4 not started") != std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace tvx::test
