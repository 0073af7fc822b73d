// A stop sent to a batch render alone (not to its process group, as a
// service manager or a job scheduler stops it, or as the terminal's hang-up
// reaches it) reaches the songs being rendered: the batch ends as an
// interrupted render does, every output left behind is a whole file, no
// partial file stays and no source is written. A song whose render is killed
// outright leaves no partial file either.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Four songs of four minutes, one file under four names: each takes seconds
// to render to MP3 with a pitch change, so a stop lands mid-song.
constexpr double kSeconds = 240.0;

struct TBatchFixture {
  TTempDir dir;
  std::string song = dir.File("song.wav");
  std::string out = dir.File("out");
  std::vector<std::string> inputs;
  std::vector<uint8_t> before;

  TBatchFixture() {
    WriteWav16(song, 44100, 2, Tone16(44100, 2, kSeconds));
    before = ReadFile(song);
    for (int i = 0; i < 4; ++i) {
      inputs.push_back(dir.File("song" + std::to_string(i) + ".wav"));
      fs::create_symlink(song, inputs.back());
    }
  }
  TCliRun Run() const {
    TCliRun run;
    run.args = {"render", "--out-dir", out, "--jobs", "2", "--pitch", "-2"};
    run.args.insert(run.args.end(), inputs.begin(), inputs.end());
    return run;
  }
  bool Writing() const { return fs::exists(out) && !PartialFiles(out).empty(); }
  // What the batch left: whole songs only, and the source as it was.
  void CheckLeftBehind() const {
    EXPECT_EQ(ReadFile(song), before);
    if (!fs::exists(out)) return;
    EXPECT_TRUE(PartialFiles(out).empty());
    for (const auto& e : fs::directory_iterator(out)) {
      if (e.path().string().find(".tonvarix-partial-") != std::string::npos) continue;
      const auto decoded = FfmpegDecode16(e.path().string());
      EXPECT_NEAR(static_cast<double>(decoded.size()) / 2 / 44100, kSeconds, 1.0) << e.path();
    }
  }
};

// The batch's children: the renders whose arguments name a file in folder and
// that are not the batch itself.
std::vector<pid_t> SongRenders(const std::string& folder) {
  std::vector<pid_t> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(in), {}};
    if (cmdline.find(folder + "/") != std::string::npos &&
        cmdline.find(std::string("\0--out-dir\0", 11)) == std::string::npos &&
        cmdline.find(std::string("\0render\0", 8)) != std::string::npos)
      pids.push_back(std::stoi(name));
  }
  return pids;
}

TEST(BatchStop, StopSignalsReachTheSongsAndLeaveOnlyWholeOutputs) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TBatchFixture f;
    TCliRun run = f.Run();
    // Once the songs are being written, so that the batch's handler is in
    // place and there is something to stop.
    run.interruptWhen = [&f] { return f.Writing(); };
    run.interruptSignal = signal;
    const TCliResult r = RunCli(run);
    ASSERT_TRUE(r.Clean()) << r.How() << "\n" << r.err;
    ASSERT_TRUE(r.interrupted) << "the batch ended before the stop: " << r.err;
    EXPECT_EQ(r.exitCode, 128 + signal) << r.How() << "\n" << r.err;
    // The songs being rendered were stopped, not failed, and no more began.
    EXPECT_EQ(r.err.find("FAILED"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("] stopped " + f.inputs[0]), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0 of 4 rendered into " + f.out + ", 2 stopped, 2 not started"),
              std::string::npos)
        << r.err;
    f.CheckLeftBehind();
  }
}

TEST(BatchStop, ASongKilledOutrightLeavesNoPartialFile) {
  TBatchFixture f;
  TCliRun run = f.Run();
  run.args[4] = "1";  // --jobs 1: the first song alone is killed
  run.args.resize(7 + 2);
  run.act = [&f] {
    for (auto until = std::chrono::steady_clock::now() + 60s;
         !f.Writing() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(5ms);
    for (pid_t pid : SongRenders(f.out)) kill(pid, SIGKILL);
  };
  const TCliResult r = RunCli(run);
  ASSERT_TRUE(r.Clean()) << r.How() << "\n" << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("FAILED " + f.inputs[0] + ": the render ended by signal 9"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 of 2 rendered"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(f.out + "/song0.mp3"));
  EXPECT_TRUE(fs::exists(f.out + "/song1.mp3"));
  f.CheckLeftBehind();
}

}  // namespace
}  // namespace tvx::test
