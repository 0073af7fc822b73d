// What the real tonvarix-cli info says about inputs it cannot read: one line
// that keeps the player's own texts first and then names the cause, and a
// pipe or a device refused at once instead of read (or waited on).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

using namespace std::chrono_literals;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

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
  const std::string notMp3 = "Could not open audio file! (Error code: 18) Audio file is empty. ";
  const std::string text = "not audio\n";
  struct TCase {
    std::string name;
    std::function<void(const std::string& path)> make;  // nullptr: nothing there
    std::string ending;                                 // of the one error line
  };
  const std::vector<TCase> cases = {
      {"missing.mp3", nullptr,
       "Could not open audio file! (Error code: 22) Audio file is empty. No such file or "
       "directory"},
      {"missing.wav", nullptr, "No such file or directory Error Code: FFFFFFFE  at OpenFile"},
      {"folder.mp3", [](const std::string& p) { std::filesystem::create_directory(p); },
       "Could not open audio file! (Error code: 22) Audio file is empty. Is a directory"},
      {"folder.wav", [](const std::string& p) { std::filesystem::create_directory(p); },
       "Is a directory Error Code: FFFFFFEB  at OpenFile"},
      {"text.mp3", [&](const std::string& p) { WriteFile(p, text.data(), text.size()); },
       notMp3 + "No MPEG audio frames found"},
      {"tag-claims-200MB.mp3",
       [&](const std::string& p) {
         const auto bytes = Concat(Id3Header(200u << 20), mp3);
         WriteFile(p, bytes.data(), bytes.size());
       },
       notMp3 + "No MPEG audio frames found"},
      {"pipe.mp3", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "Not a regular file (a named pipe) at OpenFile"},
      {"pipe.wav", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "Not a regular file (a named pipe) at OpenFile"},
      {"null.mp3", [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); },
       "Not a regular file (a character device) at OpenFile"},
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
    EXPECT_TRUE(EndsWith(r.err, c.ending + "\n")) << c.name << ":\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

// A file the user may not read. Root reads everything, so as root the program
// runs as nobody (through setpriv), in a folder nobody may enter.
TEST(InputErrorsCli, InfoNamesAFileThatMayNotBeRead) {
  const bool root = geteuid() == 0;
  if (root) TVX_REQUIRE_TOOL("setpriv");
  TTempDir dir;
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  WriteWav16(dir.File("closed.wav"), 44100, 2, Tone16(44100, 2, 0.5));
  std::filesystem::copy_file(dir.File("closed.wav"), dir.File("closed.mp3"));
  struct TCase {
    std::string name, ending;
  };
  for (const TCase& c :
       {TCase{"closed.mp3",
              "Could not open audio file! (Error code: 22) Audio file is empty. Permission denied"},
        TCase{"closed.wav", "Permission denied Error Code: FFFFFFF3  at OpenFile"}}) {
    const std::string path = dir.File(c.name);
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const std::string errFile = dir.File(c.name + ".err");
    const std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const int status = test::Run("SDL_AUDIODRIVER=dummy " + as + Quote(TVX_CLI_PATH) + " info " +
                                 Quote(path) + " 2>" + Quote(errFile));
    EXPECT_EQ(status, 1) << c.name;
    const auto err = ReadFile(errFile);
    const std::string line(err.begin(), err.end());
    EXPECT_TRUE(EndsWith(line, c.ending + "\n")) << c.name << ":\n" << line;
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
