// What the real tonvarix-cli info says about inputs it cannot read: one line
// that names the file and the cause in the window's plain words, and a pipe
// or a device refused at once instead of read (or waited on).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "input/FailureCauses.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

using namespace std::chrono_literals;

// A 3-second MP3 (lame) as bytes.
std::vector<uint8_t> Mp3Bytes(const TTempDir& dir) {
  WriteWav16(dir.File("tone.wav"), 44100, 2, Tone16(44100, 2, 3.0));
  if (Run("lame --quiet -b 128 " + Quote(dir.File("tone.wav")) + " " + Quote(dir.File("tone.mp3"))))
    return {};
  return ReadFile(dir.File("tone.mp3"));
}

// An ID3v2 tag header whose size field (syncsafe) claims bytes of tag.
std::vector<uint8_t> Id3Header(uint32_t bytes) {
  return {'I',
          'D',
          '3',
          4,
          0,
          0,
          uint8_t(bytes >> 21 & 0x7f),
          uint8_t(bytes >> 14 & 0x7f),
          uint8_t(bytes >> 7 & 0x7f),
          uint8_t(bytes & 0x7f)};
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(InputErrorsCli, InfoNamesTheCause) {
  TVX_REQUIRE_TOOL("lame");
  TTempDir dir;
  const auto mp3 = Mp3Bytes(dir);
  ASSERT_FALSE(mp3.empty());
  // The causes in the window's words, which the engine holds for both.
  const std::string notAudio = kNotAudioCause;
  const std::string text = "not audio\n";
  struct TCase {
    std::string name;
    std::function<void(const std::string& path)> make;  // nullptr: nothing there
    std::string ending;                                 // of the one error line
  };
  const std::vector<TCase> cases = {
      {"missing.mp3", nullptr, CauseOfErrno(ENOENT)},
      {"missing.wav", nullptr, CauseOfErrno(ENOENT)},
      {"folder.mp3", [](const std::string& p) { std::filesystem::create_directory(p); },
       CauseOfErrno(EISDIR)},
      {"folder.wav", [](const std::string& p) { std::filesystem::create_directory(p); },
       CauseOfErrno(EISDIR)},
      {"text.mp3", [&](const std::string& p) { WriteFile(p, text.data(), text.size()); }, notAudio},
      {"text.wav", [&](const std::string& p) { WriteFile(p, text.data(), text.size()); }, notAudio},
      {"tag-claims-200MB.mp3",
       [&](const std::string& p) {
         const auto bytes = Concat(Id3Header(200u << 20), mp3);
         WriteFile(p, bytes.data(), bytes.size());
       },
       notAudio},
      {"pipe.mp3", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file (a named pipe)"},
      {"pipe.wav", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file (a named pipe)"},
      {"null.mp3", [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); },
       "not a regular file (a character device)"},
  };
  for (const TCase& c : cases) {
    const std::string path = dir.File(c.name);
    if (c.make) c.make(path);
    // A pipe nobody writes to blocks whoever opens it for reading: the run's
    // limit is what would catch that.
    TCliRun run;
    run.args = {"info", path};
    run.limit = 20s;
    const TCliResult r = RunCli(run);
    EXPECT_TRUE(r.Clean()) << c.name << ": " << r.How() << "\n" << r.err;
    EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.How();
    EXPECT_TRUE(r.OneErrorLine()) << c.name << ":\n" << r.err;
    EXPECT_EQ(r.err, "tonvarix-cli: " + path + ": " + c.ending + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

// The sanitizers' options of the test's environment for a child that runs as
// another user: each suppressions file copied into dir, which that user can
// read, wherever the clone lies. "NAME=value " entries for a shell command.
std::string SanitizerOptionsIn(const TTempDir& dir) {
  std::string assignments;
  int copies = 0;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* value = getenv(name);
    if (!value) continue;
    std::string options = value;
    const std::string key = "suppressions=";
    for (size_t at = options.find(key); at != std::string::npos;
         at = options.find(key, at + key.size())) {
      // A whole option only: "print_suppressions=0" names no file.
      if (at > 0 && options[at - 1] != ':' && options[at - 1] != ' ') continue;
      const size_t start = at + key.size();
      const size_t end = std::min(options.find(':', start), options.size());
      const std::string copy = dir.File("suppressions-" + std::to_string(copies++));
      std::filesystem::copy_file(options.substr(start, end - start), copy);
      options.replace(start, end - start, copy);
    }
    assignments += std::string(name) + "=" + Quote(options) + " ";
  }
  return assignments;
}

// A file the user may not read. Root reads everything, so as root the program
// runs as nobody (through setpriv), from a copy in a folder nobody may enter:
// the build may lie where nobody cannot reach it (a clone in /root).
TEST(InputErrorsCli, InfoNamesAFileThatMayNotBeRead) {
  const bool root = geteuid() == 0;
  if (root) TVX_REQUIRE_TOOL("setpriv");
  TTempDir dir;
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  WriteWav16(dir.File("closed.wav"), 44100, 2, Tone16(44100, 2, 0.5));
  std::filesystem::copy_file(dir.File("closed.wav"), dir.File("closed.mp3"));
  std::string program = TVX_CLI_PATH;
  std::string as;
  if (root) {
    program = dir.File("tonvarix-cli");
    std::filesystem::copy_file(TVX_CLI_PATH, program);
    as = SanitizerOptionsIn(dir) + "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  for (const std::string name : {"closed.mp3", "closed.wav"}) {
    const std::string path = dir.File(name);
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const std::string errFile = dir.File(name + ".err");
    const int status = test::Run("cd / && SDL_AUDIODRIVER=dummy " + as + Quote(program) + " info " +
                                 Quote(path) + " 2>" + Quote(errFile));
    EXPECT_EQ(status, 1) << name;
    const auto err = ReadFile(errFile);
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "tonvarix-cli: " + path + ": " + CauseOfErrno(EACCES) + "\n")
        << name;
  }
}

// An MP3 behind 100 KB of zeros: the MPEG decoder finds no frame, the media
// reader does, and the file plays.
TEST(InputErrorsCli, ZerosBeforeTheFirstFrameStillPlay) {
  TVX_REQUIRE_TOOL("lame");
  TTempDir dir;
  const auto mp3 = Mp3Bytes(dir);
  ASSERT_FALSE(mp3.empty());
  const auto bytes = Concat(std::vector<uint8_t>(100 * 1024, 0), mp3);
  const std::string path = dir.File("padded.mp3");
  WriteFile(path, bytes.data(), bytes.size());
  TCliRun run;
  run.args = {"info", path};
  run.limit = 60s;
  const TCliResult r = RunCli(run);
  EXPECT_EQ(r.exitCode, 0) << r.How() << "\n" << r.err;
  EXPECT_NE(r.out.find("reader: media\n"), std::string::npos) << r.out;
  const size_t at = r.out.find("duration_ms: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_NEAR(std::stod(r.out.substr(at + 13)), 3000.0, 100.0) << r.out;
}

}  // namespace
}  // namespace tvx::test
