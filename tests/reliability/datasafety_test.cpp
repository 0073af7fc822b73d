// A save never destroys what the user already has. Each case runs the real
// tonvarix-cli in a child process over a folder of the user's files (the
// source, its CD+G companion, an earlier OUT and OUT.cdg, a link), stops or
// upsets the save as a user or the system would, and then compares the hash
// of every file the user had before: only the files the save was asked to
// replace may differ, and only when it succeeded; no partial file survives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;

// Every entry under root by its path from root: a file by the FNV-1a hash of
// its bytes, a link by where it points (the link itself, not its target).
using TSnapshot = std::map<std::string, std::string>;

std::string Hash(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return "file " + std::to_string(h) + " of " + std::to_string(bytes.size()) + " bytes";
}

TSnapshot Snapshot(const fs::path& root) {
  TSnapshot s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    if (e.is_symlink())
      s[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      s[name] = Hash(ReadFile(e.path().string()));
    else if (e.is_fifo())
      s[name] = "named pipe";
  }
  return s;
}

// What the user's folder holds before the save besides the source in.wav.
enum TWorld : unsigned {
  wOut = 1,        // an earlier out.mp3
  wCompanion = 2,  // in.cdg beside the source and an earlier out.cdg
  wLink = 4,       // out.mp3 is a link to real/out.mp3
  wNeighbour = 8,  // new.wav, a file of the user's
  wPipe = 16,      // out.mp3 is a named pipe
};

struct TCase {
  const char* name;
  unsigned world;
  const char* out;  // OUT, in the user's folder
  std::vector<std::string> options;
  int signal = 0;              // sent once the save has begun
  uint64_t fileSizeLimit = 0;  // a disk that is full
  int exitCode = 0;
  std::set<std::string> replaced = {};  // the files that must differ afterwards
  std::set<std::string> created = {};   // the files that must be new afterwards
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class DataSafety : public testing::TestWithParam<TCase> {};

TEST_P(DataSafety, EveryFileTheUserHadIsAsItWasUnlessTheSaveReplacedIt) {
  const TCase& c = GetParam();
  TTempDir dir;
  const fs::path user = dir.Path() / "user";
  fs::create_directories(user / "real");
  auto at = [&](const std::string& name) { return (user / name).string(); };

  // Long enough that a signal sent once the save has begun lands in its middle.
  const double seconds = c.signal ? 60.0 : 3.0;
  WriteWav16(at("in.wav"), 44100, 2, Tone16(44100, 2, seconds));
  const std::string earlier = "an earlier save the user keeps";
  if (c.world & wOut) WriteFile(at("out.mp3"), earlier.data(), earlier.size());
  if (c.world & wCompanion) {
    const std::vector<uint8_t> cdg(24 * 500, 1);
    WriteFile(at("in.cdg"), cdg.data(), cdg.size());
    WriteFile(at("out.cdg"), earlier.data(), earlier.size());
  }
  if (c.world & wLink) {
    WriteFile(at("real/out.mp3"), earlier.data(), earlier.size());
    fs::create_symlink("real/out.mp3", at("out.mp3"));
  }
  if (c.world & wNeighbour) WriteFile(at("new.wav"), earlier.data(), earlier.size());
  if (c.world & wPipe) {
    ASSERT_EQ(::mkfifo(at("out.mp3").c_str(), 0600), 0);
  }
  const TSnapshot before = Snapshot(user);

  TCliRun run;
  run.args = {"render", at("in.wav"), at(c.out)};
  run.args.insert(run.args.end(), c.options.begin(), c.options.end());
  run.fileSizeLimit = c.fileSizeLimit;
  if (c.signal) {
    run.interruptSignal = c.signal;
    run.interruptWhen = [&] { return !PartialFiles(user.string()).empty(); };
  }
  const TCliResult r = RunCli(run);
  ASSERT_TRUE(r.Clean()) << r.How() << "\n" << r.err;
  if (c.signal) {
    ASSERT_TRUE(r.interrupted) << "the save never began: " << r.How() << "\n" << r.err;
    EXPECT_TRUE(r.StoppedByInterrupt()) << r.How() << "\n" << r.err;
  } else {
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 1) {
      EXPECT_TRUE(r.OneErrorLine()) << r.err;
    }
  }

  const TSnapshot after = Snapshot(user);
  for (const auto& [name, was] : before) {
    const auto now = after.find(name);
    if (now == after.end()) {
      ADD_FAILURE() << name << " is gone";
    } else if (c.replaced.count(name)) {
      EXPECT_NE(now->second, was) << name << " was to be replaced";
    } else {
      EXPECT_EQ(now->second, was) << name << " changed";
    }
  }
  for (const auto& [name, what] : after) {
    if (!before.count(name)) {
      EXPECT_TRUE(c.created.count(name)) << name << " (" << what << ") is new";
    }
  }
  for (const std::string& name : c.created) EXPECT_TRUE(after.count(name)) << name;
}

const std::vector<std::string> kSlow = {"--pitch", "-2", "--force"};

INSTANTIATE_TEST_SUITE_P(
    Cases, DataSafety,
    testing::Values(
        // Ctrl-C, kill, the terminal closed, a reader of stderr gone: a cancel.
        TCase{"Interrupt", wOut | wCompanion, "out.mp3", kSlow, SIGINT, 0, 128 + SIGINT},
        TCase{"Terminate", wOut | wCompanion, "out.mp3", kSlow, SIGTERM, 0, 128 + SIGTERM},
        TCase{"HangUp", wOut | wCompanion, "out.mp3", kSlow, SIGHUP, 0, 128 + SIGHUP},
        TCase{"BrokenPipe", wOut | wCompanion, "out.mp3", kSlow, SIGPIPE, 0, 128 + SIGPIPE},
        TCase{"FullDisk", wOut | wCompanion, "out.mp3", {"--force"}, 0, 20'000, 1},
        TCase{"FullDiskThroughALink", wLink, "out.mp3", {}, 0, 20'000, 1},
        // A link at OUT: the file it names is written, the link stays.
        TCase{"SaveThroughALink", wLink, "out.mp3", {}, 0, 0, 0, {"real/out.mp3"}},
        // new.WAV is the file named, not the user's new.wav beside it.
        TCase{"ExtensionInAnotherCase", wNeighbour, "new.WAV", {}, 0, 0, 0, {}, {"new.WAV"}},
        // OUT.cdg is a file the user did not name.
        TCase{"APipeAtOutIsRefused", wPipe, "out.mp3", {}, 0, 0, 1},
        TCase{"ExistingCompanionRefused", wOut | wCompanion, "out.mp3", {}, 0, 0, 1},
        TCase{"ExistingCompanionForced",
              wOut | wCompanion,
              "out.mp3",
              {"--force"},
              0,
              0,
              0,
              {"out.mp3", "out.cdg"}},
        // The source's own companion is never written.
        TCase{"OntoTheSourcesCompanionName", wCompanion, "in.mp3", {}, 0, 0, 0, {}, {"in.mp3"}}),
    [](const testing::TestParamInfo<TCase>& param) { return std::string(param.param.name); });

// Two saves to the same OUT at once: each is whole, and what is left is one of
// them byte for byte, never a splice of both.
TEST(DataSafety, TwoSavesToTheSameOutputLeaveOneWholeResult) {
  TTempDir dir;
  const std::string in = dir.File("in.wav");
  WriteWav16(in, 44100, 2, Tone16(44100, 2, 10.0));
  const std::vector<std::string> a = {"--tempo", "10"}, b = {"--bass", "50", "--pitch", "1"};
  auto render = [&](const std::string& out, const std::vector<std::string>& options) {
    TCliRun run;
    run.args = {"render", in, out};
    run.args.insert(run.args.end(), options.begin(), options.end());
    return RunCli(run);
  };
  // Each on its own first, for the bytes a whole save gives.
  ASSERT_EQ(render(dir.File("a.wav"), a).exitCode, 0);
  ASSERT_EQ(render(dir.File("b.wav"), b).exitCode, 0);
  const auto wholeA = ReadFile(dir.File("a.wav")), wholeB = ReadFile(dir.File("b.wav"));
  ASSERT_NE(wholeA, wholeB);

  const std::string out = dir.File("out.wav");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TCliResult ra, rb;
    std::thread first([&] { ra = render(out, a); });
    rb = render(out, b);
    first.join();
    EXPECT_EQ(ra.exitCode, 0) << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << rb.err;
    const auto left = ReadFile(out);
    EXPECT_TRUE(left == wholeA || left == wholeB) << "a file of " << left.size() << " bytes";
    EXPECT_TRUE(PartialFiles(dir.Path().string()).empty());
  }
}

}  // namespace
}  // namespace tvx::test
