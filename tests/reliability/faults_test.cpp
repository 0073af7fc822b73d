// Faults the engine survives: a disk that fills during a save (a file-size
// limit in a child process), a save cancelled at every stage, and the source
// file deleted or truncated while it plays, on the fake device and through the
// real tonvarix-cli.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chain/ProcessChain.h"
#include "cli/CliDispatcher.h"
#include "input/ReaderChain.h"
#include "render/SaveWorker.h"
#include "render/cdgcompanion.h"
#include "support/Fixtures.h"
#include "support/TestChannelRig.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kMp3 = 1;
constexpr int kWav = 2;

// The open file of a player: its reader chain with the processing hook
// installed, as the save command finds it.
struct TOpenFile {
  explicit TOpenFile(const std::string& path) : Path(path), Reader(path) {
    LengthMs = CheckPlayable(Reader);
    Chain.SetFormat(static_cast<int32_t>(Reader.OutputFormat.nSamplesPerSec),
                    Reader.OutputFormat.nChannels);
    Reader.OnProcessBlock = [this](uint8_t* block, int32_t& length) {
      Chain.ProcessBlock(block, length);
    };
  }
  TSaveSettings Settings(int kind, const std::string& target) const {
    TSaveSettings s;
    s.FileKind = kind;
    s.TargetName = target;
    s.SourceName = Path;
    s.SaveFormat = Reader.OutputFormat;
    s.LengthMs = LengthMs;
    return s;
  }
  std::string Path;
  TBufferedReader Reader;
  TProcessChain Chain;
  int32_t LengthMs = 0;
};

// One save with the test thread as the UI thread (the command-line tool's
// loop). onProgress runs at each hand-over with its index; cancelFirst cancels
// before the worker starts.
TSaveResult Save(TOpenFile& file, const TSaveSettings& settings,
                 const std::function<void(int index, Tsaver&)>& onProgress = {},
                 bool cancelFirst = false, int* handOvers = nullptr) {
  // As the save command: the engine and enhancers start clean.
  file.Chain.ClearEngine();
  file.Chain.ResetEnhancers();
  cli::TCliDispatcher ui;
  Tsaver saver(file.Reader, settings);
  int index = 0;
  bool finished = false;
  TSaveResult result;
  saver.OnProgress = [&](const TSaveProgress&) {
    if (onProgress) onProgress(index, saver);
    ++index;
  };
  saver.OnFinish = [&](const TSaveResult& r) {
    result = r;
    finished = true;
  };
  if (cancelFirst) saver.Cancel();
  saver.Start();
  ui.RunUntil([&] { return finished; });
  saver.Wait();
  if (handOvers) *handOvers = index;
  return result;
}

const char* OutcomeName(TSaveOutcome o) {
  return o == TSaveOutcome::soCompleted  ? "completed"
         : o == TSaveOutcome::soCanceled ? "canceled"
                                         : "failed";
}

// A 1 s stereo tone with a CD+G companion of 300 packets beside it.
std::string MakeSong(const TTempDir& dir) {
  const std::string wav = dir.File("song.wav");
  WriteWav16(wav, 44100, 2, Tone16(44100, 2, 1.0));
  std::vector<uint8_t> cdg(300 * TCdgStretcher::kPacketBytes);
  for (size_t i = 0; i < cdg.size(); ++i) cdg[i] = static_cast<uint8_t>(i % 24 == 0 ? 9 : i);
  WriteFile(dir.File("song.cdg"), cdg.data(), cdg.size());
  return wav;
}

// ------------------------------------------------------------ disk full

struct TChildResult {
  bool exited = false;  // ended by _exit, not by a signal
  std::vector<std::string> lines;
};

// Runs body in a child process whose files may not grow past limit bytes
// (writes beyond fail with EFBIG; SIGXFSZ is ignored, as a full disk sends no
// signal either), and returns the lines body reported.
TChildResult WithFileSizeLimit(rlim_t limit, const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &rl);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("exception\n") + e.what() + "\n";
    }
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  TChildResult r;
  r.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}

TEST(DiskFull, ASaveThatRunsOutOfRoomFailsClearlyAndLeavesTheOldFileAsItWas) {
  TVX_REQUIRE_TOOL("ffmpeg");
  TTempDir dir;
  const std::string song = MakeSong(dir);
  constexpr uint64_t kWavBytes = 44 + 44100 * 4;  // the whole save
  struct TCase {
    int kind;
    rlim_t limit;
  } cases[] = {{kWav, 0},
               {kWav, 20},
               {kWav, 44},
               {kWav, 45},
               {kWav, 8191},
               {kWav, 100003},
               {kWav, kWavBytes + 100},
               {kMp3, 0},
               {kMp3, 417},
               {kMp3, 5000},
               {kMp3, 12345},
               {kMp3, 1 << 20}};
  for (const TCase& c : cases) {
    const std::string target = dir.File(c.kind == kMp3 ? "full.mp3" : "full.wav");
    SCOPED_TRACE(target + " limited to " + std::to_string(c.limit) + " bytes");
    const std::string old = "the user's own file";
    test::WriteFile(target, old.data(), old.size());
    fs::remove(dir.File("full.cdg"));  // the companion of the save before
    const TChildResult child = WithFileSizeLimit(c.limit, [&] {
      TOpenFile file(song);
      const TSaveResult r = Save(file, file.Settings(c.kind, target));
      return std::string(OutcomeName(r.Outcome)) + "\n" + r.Error + "\n" + r.ErrorDetail + "\n" +
             r.OutputName + "\n";
    });
    ASSERT_TRUE(child.exited) << "the save crashed";
    ASSERT_EQ(child.lines.size(), 4u) << (child.lines.empty() ? "" : child.lines[0]);
    const std::string& outcome = child.lines[0];
    const std::string& error = child.lines[1];
    const std::string& detail = child.lines[2];
    const bool fits = c.kind == kWav ? c.limit >= kWavBytes : c.limit >= (1 << 20);
    if (fits) {
      EXPECT_EQ(outcome, "completed") << error;
    } else {
      EXPECT_EQ(outcome, "failed");
      if (c.kind == kWav && c.limit < 44) {
        // Not even the header fits: the file cannot be made.
        EXPECT_EQ(error.rfind("Cannot create file \"" + target + "\". File too large", 0), 0u)
            << error;
      } else {
        EXPECT_EQ(error, "Data write error!");
        EXPECT_EQ(detail, "File too large");
      }
    }
    EXPECT_TRUE(test::PartialFiles(dir.Path().string()).empty()) << "a partial file stayed";
    if (!fits) {
      const auto kept = ReadFile(target);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), old) << "the old file was touched";
      continue;
    }
    if (c.kind == kWav) {
      EXPECT_EQ(CheckWavFile(target), "");
    } else {
      EXPECT_EQ(test::Run("ffmpeg -v error -nostdin -i " + Quote(target) + " -f null -"), 0)
          << "what was written does not decode";
    }
  }
}

TEST(DiskFull, TheRealProgramSaysSoInOneLineAndLeavesTheOldFileAsItWas) {
  TTempDir dir;
  const std::string song = MakeSong(dir);
  for (const uint64_t limit : {uint64_t{20}, uint64_t{10'001}}) {
    SCOPED_TRACE(std::to_string(limit) + " bytes");
    const std::string out = dir.File("full.wav");
    const std::string old = "the user's own file";
    test::WriteFile(out, old.data(), old.size());
    TCliRun run;
    run.args = {"render", song, out};
    run.fileSizeLimit = limit;
    const TCliResult r = RunCli(run);
    ASSERT_TRUE(r.Clean()) << r.How() << "\n" << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(r.OneErrorLine()) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    const auto kept = ReadFile(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
    EXPECT_TRUE(test::PartialFiles(dir.Path().string()).empty());
  }
}

// ------------------------------------------------------------ cancel

TEST(SaveCancel, ACancelAtAnyStageLeavesNothingAndTheNextSaveIsWhole) {
  TTempDir dir;
  const std::string song = MakeSong(dir);
  for (const int kind : {kWav, kMp3}) {
    const std::string target = dir.File(kind == kMp3 ? "out.mp3" : "out.wav");
    const std::string companion = dir.File("out.cdg");
    SCOPED_TRACE(target);
    TOpenFile file(song);
    const TSaveSettings settings = file.Settings(kind, target);

    int stages = 0;
    TSaveResult r = Save(file, settings, {}, false, &stages);
    ASSERT_EQ(r.Outcome, TSaveOutcome::soCompleted) << r.Error;
    ASSERT_TRUE(fs::exists(companion));
    const auto whole = ReadFile(target);
    const auto wholeCdg = ReadFile(companion);
    ASSERT_GE(stages, 2) << "a first and a last hand-over at least";

    auto expectNothingLeft = [&](const std::string& when) {
      EXPECT_EQ(r.Outcome, TSaveOutcome::soCanceled) << when << ": " << r.Error;
      EXPECT_FALSE(fs::exists(target)) << when;
      EXPECT_FALSE(fs::exists(companion)) << when;
      EXPECT_EQ(file.Reader.GetPosition(), 0) << when << ": the reader is rewound";
    };
    fs::remove(target);
    fs::remove(companion);
    r = Save(file, settings, {}, true);
    expectNothingLeft("before the start");
    for (int stage = 0; stage < stages; ++stage) {
      r = Save(file, settings, [stage](int index, Tsaver& saver) {
        if (index == stage) saver.Cancel();
      });
      expectNothingLeft("at hand-over " + std::to_string(stage));
    }

    // A cancel once it has finished is too late, and changes nothing.
    bool finishedCancel = false;
    {
      cli::TCliDispatcher ui;
      file.Chain.ClearEngine();
      file.Chain.ResetEnhancers();
      Tsaver saver(file.Reader, settings);
      saver.OnFinish = [&](const TSaveResult& result) {
        r = result;
        finishedCancel = true;
      };
      saver.Start();
      ui.RunUntil([&] { return finishedCancel; });
      saver.Cancel();
      saver.Wait();
    }
    EXPECT_EQ(r.Outcome, TSaveOutcome::soCompleted);
    // After all the cancels, the same bytes as the first save.
    EXPECT_EQ(ReadFile(target), whole);
    EXPECT_EQ(ReadFile(companion), wholeCdg);
    fs::remove(target);
    fs::remove(companion);
  }
}

// ------------------------------------------------------------ source damaged while playing

void EncodeTo(const std::string& wav, const std::string& out) {
  const bool mp3 = out.size() > 4 && out.substr(out.size() - 4) == ".mp3";
  ASSERT_EQ(Run(mp3 ? "lame --quiet -b 128 " + Quote(wav) + " " + Quote(out)
                    : "ffmpeg -v error -nostdin -y -i " + Quote(wav) + " -c:a wmav2 " + Quote(out)),
            0);
}

struct TDamage {
  const char* name;
  std::function<void(const std::string& path)> apply;
  bool endsEarly;  // the audio after the damage is gone
};

const std::vector<TDamage>& Damages() {
  static const std::vector<TDamage> damages = {
      {"deleted", [](const std::string& p) { fs::remove(p); }, false},
      {"cut to a third", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 3); },
       true},
      {"cut to nothing", [](const std::string& p) { fs::resize_file(p, 0); }, true},
      {"replaced by another file",
       [](const std::string& p) {
         fs::remove(p);
         WriteWav16(p, 8000, 1, Tone16(8000, 1, 0.1));
       },
       false},
      {"overwritten with zeros in place",
       [](const std::string& p) {
         const std::vector<uint8_t> zeros(fs::file_size(p), 0);
         WriteFile(p, zeros.data(), zeros.size());
       },
       false},
  };
  return damages;
}

TEST(SourceDamagedWhilePlaying, PlaybackEndsCleanlyAndTheChannelPlaysOn) {
  TVX_REQUIRE_TOOL("lame");
  TVX_REQUIRE_TOOL("ffmpeg");
  for (const char* ext : {".wav", ".mp3", ".wma"}) {
    for (const TDamage& damage : Damages()) {
      SCOPED_TRACE(std::string(ext) + " " + damage.name);
      TChannelRig rig;
      const std::string path = rig.Dir.File(std::string("song") + ext);
      const std::string source = rig.Dir.File("source.wav");
      WriteWav16(source, 44100, 2, Tone16(44100, 2, 3.0));
      if (std::string(ext) == ".wav")
        fs::copy_file(source, path);
      else
        EncodeTo(source, path);
      TcbDSMixerChannel& ch = *rig.Channel;
      ch.Open(path);
      ch.Play();
      constexpr uint32_t kTickBytes = 44100 * 4 / 50;  // 20 ms
      for (int t = 0; t < 25; ++t) rig.Tick(kTickBytes);
      damage.apply(path);

      // Ticks as the threaded timer gives them: one that throws is dropped
      // and the next comes all the same. The play must end, by the end of
      // the file or by the channel stopping, well within the file's length.
      int errors = 0;
      std::string lastError;
      auto playOut = [&](int maxTicks) {
        int ticks = 0;
        const int endsBefore = rig.EndPlays;
        while (rig.EndPlays == endsBefore && ch.State() == chPlaying && ticks < maxTicks) {
          try {
            rig.Tick(kTickBytes);
          } catch (const std::exception& e) {
            ++errors;
            lastError = e.what();
          }
          ++ticks;
        }
        return ticks;
      };
      const int ticks = playOut(250);
      EXPECT_TRUE(rig.EndPlays == 1 || ch.State() != chPlaying)
          << "still playing 5 s later; " << errors << " tick errors, the last: " << lastError;
      if (damage.endsEarly) {
        EXPECT_LT(ticks, 100) << "the cut-off audio played on";
      } else {
        // What the open file still holds plays to its end (a rewind for the
        // next play may fail, once the name leads nowhere or elsewhere).
        EXPECT_EQ(rig.EndPlays, 1) << errors << " tick errors, the last: " << lastError;
      }

      // The channel stays usable: a seek into what was lost, then play.
      try {
        ch.SetPosition(static_cast<uint32_t>(ch.Length() * 4 / 5));
        ch.Play();
      } catch (const std::exception& e) {
        lastError = e.what();
      }
      playOut(250);
      EXPECT_NE(ch.State(), chPlaying) << "a play from the damaged part did not end";
      // And the next file plays.
      ch.Open(source);
      ch.Play();
      for (int t = 0; t < 5; ++t) rig.Tick(kTickBytes);
      EXPECT_EQ(ch.State(), chPlaying);
      EXPECT_GT(ch.GetPosition(), 0);
    }
  }
}

// One process per damage, so that ctest runs them side by side.
class SourceDamagedUnderTheProgram : public ::testing::TestWithParam<size_t> {};

TEST_P(SourceDamagedUnderTheProgram, EndsWhereTheFileNowEnds) {
  const TDamage& damage = Damages()[GetParam()];
  TTempDir dir;
  const std::string path = dir.File("song.wav");
  // Long enough that playing on past the cut stands far apart from ending
  // at it, however slowly a sanitizer build on a busy machine starts.
  WriteWav16(path, 22050, 2, Tone16(22050, 2, 12.0));
  TCliRun run;
  run.args = {"play", path};
  run.actAfter = 1s;
  run.act = [&] { damage.apply(path); };
  run.interruptAfter = 30s;
  run.limit = 60s;
  const TCliResult r = RunCli(run);
  ASSERT_TRUE(r.Clean()) << r.How() << "\n" << r.err;
  EXPECT_FALSE(r.interrupted) << "still playing after 30 s of a 12 s file";
  EXPECT_TRUE(r.exitCode == 0 || (r.exitCode == 1 && r.OneErrorLine())) << r.How() << r.err;
  if (damage.endsEarly) {
    EXPECT_LT(r.seconds, 8.0) << "the cut-off audio played on";
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, SourceDamagedUnderTheProgram,
                         ::testing::Range<size_t>(0, Damages().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           std::string name = Damages()[param.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// ------------------------------------------------------------ a disk that fails midway

// A song of 8 s whose file fails to read (EIO) from its middle to near its
// end, under the real program: the read error is a failure, not the song's
// end.
struct TFailingDisk {
  TTempDir dir;
  std::string song;
  std::vector<std::string> env;

  explicit TFailingDisk(const char* ext) {
    song = dir.File(std::string("song") + ext);
    const std::string wav = dir.File("source.wav");
    WriteWav16(wav, 22050, 2, Tone16(22050, 2, 8.0));
    if (std::string(ext) == ".wav")
      fs::copy_file(wav, song);
    else
      EncodeTo(wav, song);
    fs::remove(wav);
    env = {"LD_PRELOAD=" TVX_FAILING_READS_PATH, "TVX_FAIL_READS_FILE=" + song,
           "TVX_FAIL_READS_AFTER=" + std::to_string(fs::file_size(song) / 2),
           // The tail reads well: the MPEG decoder looks for a tag there first.
           "TVX_FAIL_READS_UNTIL=" + std::to_string(fs::file_size(song) - 4096),
           // The preloaded library comes before a sanitizer's runtime.
           "ASAN_OPTIONS=verify_asan_link_order=0:" +
               std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "")};
  }

  // The one line of the failure: the song, where its reading failed, why.
  void ExpectReadErrorLine(const TCliResult& r) const {
    EXPECT_TRUE(r.Clean()) << r.How() << "\n" << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.How() << "\n" << r.err;
    EXPECT_TRUE(r.OneErrorLine()) << r.err;
    const std::string head = "tonvarix-cli: " + song + ": read error at 0:0";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.size() > head.size() + 1 && r.err[head.size()] >= '2' &&
                r.err[head.size()] <= '5')
        << "not near the middle: " << r.err;
    EXPECT_TRUE(r.err.ends_with(" (input/output error)\n")) << r.err;
  }
};

TEST(DiskFailingMidway, RenderFailsAndKeepsTheOldOutput) {
  TVX_REQUIRE_TOOL("lame");
  TVX_REQUIRE_TOOL("ffmpeg");
  for (const char* ext : {".wav", ".mp3"}) {
    for (const char* outName : {"old.wav", "old.mp3"}) {
      SCOPED_TRACE(std::string(ext) + " to " + outName);
      TFailingDisk disk(ext);
      const std::string outDir = disk.dir.File("out");
      fs::create_directory(outDir);
      const std::string out = outDir + "/" + outName;
      const std::string old = "the user's own file\n";
      WriteFile(out, old.data(), old.size());
      TCliRun run;
      run.args = {"render", disk.song, out};
      run.env = disk.env;
      const TCliResult r = RunCli(run);
      disk.ExpectReadErrorLine(r);
      const auto kept = ReadFile(out);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), old) << "OUT was touched";
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(outDir))
        left.push_back(entry.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{outName}) << "a partial file was left";
    }
  }
}

TEST(DiskFailingMidway, PlayStopsThereWithTheSameLine) {
  TVX_REQUIRE_TOOL("lame");
  for (const char* ext : {".wav", ".mp3"}) {
    SCOPED_TRACE(ext);
    TFailingDisk disk(ext);
    TCliRun run;
    run.args = {"play", disk.song};
    run.env = disk.env;
    // The disk driver plays far faster than real time, byte for byte.
    run.env.push_back("SDL_AUDIODRIVER=disk");
    run.env.push_back("SDL_DISKAUDIOFILE=" + disk.dir.File("heard.raw"));
    run.env.push_back("SDL_DISKAUDIODELAY=0");
    run.limit = 60s;
    TCliResult r = RunCli(run);
    // SDL's disk driver says on stderr that it writes to a file.
    std::string err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      if (line.find("CRITICAL") == std::string::npos) err += line + "\n";
    r.err = err;
    disk.ExpectReadErrorLine(r);
  }
}

}  // namespace
}  // namespace tvx::test
