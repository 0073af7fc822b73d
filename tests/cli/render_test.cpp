// tonvarix-cli render: the save command without its dialog, run as a user runs
// it. Exit 0 on success, 1 with one error line, 2 for bad usage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cdg/CdgScreen.h"
#include "support/CdgFixtures.h"
#include "support/Fixtures.h"
#include "support/Mp3Frames.h"
#include "support/TestCliRunner.h"

extern char** environ;

namespace tvx::test {
namespace {

namespace fs = std::filesystem;

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CliRender, WavWithoutEffectsHoldsTheSourcesAudio) {
  TTempDir dir;
  const auto tone = Tone16(44100, 2, 2.0);
  WriteWav16(dir.File("in.wav"), 44100, 2, tone);
  const auto r =
      RunCliLine("render " + Quote(dir.File("in.wav")) + " " + Quote(dir.File("out.wav")));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // No progress bar off a terminal; what was written, as the batch says it.
  EXPECT_EQ(r.err, "tonvarix-cli: wrote " + dir.File("out.wav") + " (0:02, WAV)\n");
  EXPECT_EQ(r.out, "");
  for (const char* quiet : {"-q", "--quiet"}) {
    const auto q = RunCliLine("render " + std::string(quiet) + " " + Quote(dir.File("in.wav")) +
                              " " + Quote(dir.File("quiet.wav")));
    EXPECT_EQ(q.exitCode, 0) << q.err;
    EXPECT_EQ(q.err, "") << quiet;
  }
  const auto out = ReadFile(dir.File("out.wav"));
  ASSERT_EQ(out.size(), 44 + tone.size() * 2);
  // The stretcher runs even at no change; it may round a sample a little
  // differently, never more.
  int worst = 0;
  for (size_t i = 0; i < tone.size(); ++i) {
    int16_t v;
    std::memcpy(&v, out.data() + 44 + 2 * i, 2);
    worst = std::max(worst, std::abs(v - tone[i]));
  }
  EXPECT_LE(worst, 8);
}

TEST(CliRender, Mp3AtTheChosenBitrateOrTheNearestLameCanReach) {
  TTempDir dir;
  WriteWav16(dir.File("in.wav"), 44100, 2, Tone16(44100, 2, 2.0));
  auto r = RunCliLine("render " + Quote(dir.File("in.wav")) + " " + Quote(dir.File("out.MP3")) +
                      " --bitrate 256 --tempo 20");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The user's spelling of the extension names the file written.
  EXPECT_EQ(r.err, "tonvarix-cli: wrote " + dir.File("out.MP3") + " (0:01, MP3 256 kbit/s)\n");
  auto frames = Mp3Frames(ReadFile(dir.File("out.MP3")));
  ASSERT_GT(frames.size(), 20u);
  for (const auto& f : frames) ASSERT_EQ(f.bitrate, 256);
  // 2 s at +20 % tempo: 1.67 s, in frames of 1,152.
  EXPECT_NEAR(frames.size() * 1152.0 / 44100, 2.0 / 1.2, 0.1);

  WriteWav16(dir.File("low.wav"), 22050, 1, Tone16(22050, 1, 1.0));
  r = RunCliLine("render " + Quote(dir.File("low.wav")) + " " + Quote(dir.File("low.mp3")) +
                 " --bitrate 320");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("encoded at 160 kbit/s; 320 kbit/s is not available at 22050 Hz"),
            std::string::npos)
      << r.err;
  frames = Mp3Frames(ReadFile(dir.File("low.mp3")));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].bitrate, 160);
  EXPECT_EQ(frames[0].mode, 3);

  r = RunCliLine("render " + Quote(dir.File("low.wav")) + " " + Quote(dir.File("d.mp3")));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Mp3Frames(ReadFile(dir.File("d.mp3")))[0].bitrate, 128) << "the default";
}

// The engine takes fractional percents: --tempo 12.5 is neither 12 nor 13.
TEST(CliRender, DecimalEffectsReachTheEngine) {
  TTempDir dir;
  WriteWav16(dir.File("in.wav"), 44100, 2, Tone16(44100, 2, 2.0));
  auto framesAt = [&](const std::string& tempo) {
    const std::string out = dir.File("t" + tempo + ".wav");
    const auto r = RunCliLine("render -q " + Quote(dir.File("in.wav")) + " " + Quote(out) +
                              " --tempo " + tempo + " --treble 2.5 --bass 0.25");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    uint64_t frames = 0;
    EXPECT_EQ(CheckWavFile(out, nullptr, nullptr, &frames), "");
    return static_cast<double>(frames);
  };
  // 88,200 frames over 1.125: 78,400.
  EXPECT_NEAR(framesAt("12.5"), 88200 / 1.125, 60);
  EXPECT_GT(framesAt("12") - framesAt("12.5"), 250);
  EXPECT_GT(framesAt("12.5") - framesAt("13"), 250);
}

TEST(CliRender, BadUsageExitsTwo) {
  TTempDir dir;
  WriteWav16(dir.File("in.wav"), 44100, 2, Tone16(44100, 2, 0.5));
  const std::string in = Quote(dir.File("in.wav"));
  for (const std::string& args :
       {"render " + in, "render " + in + " " + Quote(dir.File("out.ogg")),
        "render " + in + " " + Quote(dir.File("out")),
        "render " + in + " " + Quote(dir.File("out.mp3")) + " --bitrate 100",
        "render " + in + " " + Quote(dir.File("out.mp3")) + " --tempo 101",
        "render " + in + " " + Quote(dir.File("out.mp3")) + " --volume -3",
        "render " + in + " " + Quote(dir.File("a.wav")) + " " + Quote(dir.File("b.wav"))}) {
    const auto r = RunCliLine(args);
    EXPECT_EQ(r.exitCode, 2) << args << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.File("out.wav")));
  EXPECT_FALSE(fs::exists(dir.File("out.mp3")));
}

TEST(CliRender, RefusesToWriteOverTheSource) {
  TTempDir dir;
  WriteWav16(dir.File("a.wav"), 44100, 2, Tone16(44100, 2, 0.5));
  const auto original = ReadFile(dir.File("a.wav"));
  fs::create_symlink(dir.File("a.wav"), dir.File("sym.wav"));
  fs::create_hard_link(dir.File("a.wav"), dir.File("hard.wav"));
  fs::create_directory(dir.File("sub"));
  for (const char* out : {"a.wav", "./sub/../a.wav", "sym.wav", "hard.wav"}) {
    const auto r = RunCliLine("render " + Quote(dir.File("a.wav")) + " " + Quote(dir.File(out)));
    EXPECT_EQ(r.exitCode, 1) << out;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(": You could not overwrite original file. Please select different file "
                         "name.\n"),
              std::string::npos)
        << out << ": " << r.err;
  }
  // a.WAV is a file of its own, and the one written.
  const auto r = RunCliLine("render " + Quote(dir.File("a.wav")) + " " + Quote(dir.File("a.WAV")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.File("a.WAV")));
  EXPECT_EQ(ReadFile(dir.File("a.wav")), original);
}

TEST(CliRender, FailuresAreOneLineAndExitOne) {
  TTempDir dir;
  WriteWav16(dir.File("in.wav"), 44100, 2, Tone16(44100, 2, 0.5));
  auto r =
      RunCliLine("render " + Quote(dir.File("missing.wav")) + " " + Quote(dir.File("out.wav")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.err), 1) << r.err;
  EXPECT_EQ(r.err.rfind("tonvarix-cli: " + dir.File("missing.wav") + ": ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir.File("out.wav")));

  r = RunCliLine("render " + Quote(dir.File("in.wav")) + " " + Quote(dir.File("no/dir/out.mp3")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.err), 1) << r.err;
  EXPECT_EQ(r.err, "tonvarix-cli: " + dir.File("no/dir/out.mp3") + ": no such folder\n");
  EXPECT_EQ(r.out, "");
}

TEST(CliRender, CarriesTheCdgCompanionAtTheCombinedTempo) {
  TTempDir dir;
  WriteWav16(dir.File("song.wav"), 44100, 2, Tone16(44100, 2, 0.5));
  std::vector<uint8_t> cdg(24 * 1000, 1);
  WriteFile(dir.File("song.cdg"), cdg.data(), cdg.size());
  // speed +20 % and tempo +10 %: the playing speed rises by 32 %.
  auto r = RunCliLine("render " + Quote(dir.File("song.wav")) + " " + Quote(dir.File("fast.mp3")) +
                      " --speed 20 --tempo 10");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const double packets = static_cast<double>(fs::file_size(dir.File("fast.cdg"))) / 24;
  EXPECT_NEAR(packets, 1000 / 1.32, 10);

  r = RunCliLine("render " + Quote(dir.File("song.wav")) + " " + Quote(dir.File("slow.wav")) +
                 " --tempo -20");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One empty packet before input packets 4, 8, ... 996.
  EXPECT_EQ(fs::file_size(dir.File("slow.cdg")), 24u * 1249);
  EXPECT_EQ(ReadFile(dir.File("song.cdg")), cdg);
}

TEST(CliRender, FromAndToSaveTheSectionAndCutTheCompanionToMatch) {
  TTempDir dir;
  const auto tone = Tone16(44100, 2, 2.0);
  WriteWav16(dir.File("song.wav"), 44100, 2, tone);
  // 2 s of packets, each numbered in its first byte.
  std::vector<uint8_t> cdg(24 * 600);
  for (size_t i = 0; i < cdg.size(); i += 24) cdg[i] = static_cast<uint8_t>(i / 24 % 251);
  WriteFile(dir.File("song.cdg"), cdg.data(), cdg.size());
  const auto r = RunCliLine("render " + Quote(dir.File("song.wav")) + " " +
                            Quote(dir.File("part.wav")) + " --from 0.5 --to 1.25");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto out = ReadFile(dir.File("part.wav"));
  const size_t from = 22050 * 2, count = 33075 * 2;  // samples: 0.5 s in, 0.75 s long
  ASSERT_EQ(out.size(), 44 + count * 2) << "the section to the frame";
  int worst = 0;
  for (size_t i = 0; i < count; ++i) {
    int16_t v;
    std::memcpy(&v, out.data() + 44 + 2 * i, 2);
    worst = std::max(worst, std::abs(v - tone[from + i]));
  }
  EXPECT_LE(worst, 8) << "the section's own samples";
  // Packets 150 ... 374 (300 a second).
  EXPECT_EQ(ReadFile(dir.File("part.cdg")),
            std::vector<uint8_t>(cdg.begin() + 24 * 150, cdg.begin() + 24 * 375));

  for (const char* bad : {"--from 1 --to 0.5", "--to -2", "--from x"}) {
    const auto u = RunCliLine("render " + Quote(dir.File("song.wav")) + " " +
                              Quote(dir.File("bad.wav")) + " " + bad);
    EXPECT_EQ(u.exitCode, 2) << bad << ": " << u.err;
  }
}

// A karaoke companion of seconds x 300 packets: a page of lyrics drawn line
// by line and wiped in another colour, a border, a scroll, a transparent
// colour, a new page every 4 s. Its drawing comes in bursts of at most 8
// graphics packets at packet 60 k + 5; BurstsQuiet says where nothing is drawn.
std::vector<uint8_t> KaraokeCompanion(int seconds) {
  std::vector<TCdgPacket> p(static_cast<size_t>(seconds) * 300);
  for (size_t i = 0; i < p.size(); ++i)
    if (i % 7 == 3) p[i] = CdgPacket(0, {static_cast<uint8_t>(i)}, 1);  // another subcode mode
  p[0] = CdgColourTable(false, CdgTestColours());
  p[1] = CdgColourTable(true, CdgTestColours());
  std::array<uint8_t, 12> glyph{};
  for (size_t burst = 0; burst * 60 + 5 < p.size(); ++burst) {
    const size_t at = burst * 60 + 5;
    const auto page = static_cast<uint8_t>(at / 1200);
    const auto line = static_cast<uint8_t>(burst % 20);
    if (line == 0) {
      p[at] = CdgMemoryPreset(static_cast<uint8_t>(1 + page % 3));
      p[at + 1] = CdgBorderPreset(static_cast<uint8_t>(4 + page));
      p[at + 2] = page == 1 ? CdgPacket(28, {9}) : CdgScroll(true, 0, 0, page % 6, 0, page % 12);
      continue;
    }
    for (size_t k = 0; k < 8; ++k) {
      for (size_t y = 0; y < 12; ++y)
        glyph[y] = static_cast<uint8_t>((burst * 13 + k * 7 + y * y) & 0x3F);
      const auto row = static_cast<uint8_t>(2 + (line % 10) * 1.5);
      const auto column = static_cast<uint8_t>(4 + ((line / 10) * 8 + k) * 2);
      // Every other line wipes the one before it in colour 12 (exclusive or).
      const bool wipe = line % 2 == 0;
      p[at + k] = CdgTile(wipe ? 0 : 1 + page % 3, wipe ? 12 : 8 + k % 3,
                          static_cast<uint8_t>(wipe ? row - 1 : row), column, glyph, wipe);
    }
  }
  return CdgBytes(p);
}

// song.wav of songSeconds with KaraokeCompanion(cdgSeconds) beside it as
// song.cdg; returns the companion.
TCdgPackets KaraokeSong(const TTempDir& dir, double songSeconds, int cdgSeconds) {
  WriteWav16(dir.File("song.wav"), 44100, 2, Tone16(44100, 2, songSeconds));
  auto cdg = KaraokeCompanion(cdgSeconds);
  WriteFile(dir.File("song.cdg"), cdg.data(), cdg.size());
  return TCdgPackets(std::move(cdg));
}

// The screen of a companion at a time of its own timeline, as cdg --at shows it.
std::vector<uint32_t> ScreenAt(const TCdgPackets& packets, double seconds) {
  TCdgScreen screen;
  screen.Rebuild(packets, TCdgPackets::CountAtMs(seconds * 1000.0));
  return screen.Render();
}

// A section's companion shows, from the few packets that draw its first screen
// on, the screens the source shows at the same point of the song: compared at
// 20 times where the source holds still, at the tempo of the save; and it is
// as long as its audio.
TEST(CliRender, SectionCompanionShowsTheSourcesScreensAtItsTempo) {
  TTempDir dir;
  const TCdgPackets source = KaraokeSong(dir, 12.0, 12);
  const double from = 3.1, to = 10.3;
  struct TCase {
    const char* options;
    double speed;  // the source's seconds per second of the output
  };
  for (const TCase& c : {TCase{"", 1.0}, TCase{"--tempo 100", 2.0}, TCase{"--tempo -20", 0.8},
                         TCase{"--speed 25", 1.25}}) {
    SCOPED_TRACE(c.options);
    const auto r =
        RunCliLine("render " + Quote(dir.File("song.wav")) + " " + Quote(dir.File("part.wav")) +
                   " --force --from 3.1 --to 10.3 " + c.options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto wav = ReadFile(dir.File("part.wav"));
    const auto out = ReadFile(dir.File("part.cdg"));
    // packets = the audio's length x 300, rounded.
    const double audioSeconds = static_cast<double>(wav.size() - 44) / 4 / 44100;
    EXPECT_EQ(out.size(), 24 * static_cast<size_t>(std::nearbyint(audioSeconds * 300)));
    EXPECT_NEAR(audioSeconds, (to - from) / c.speed, 0.05);
    const TCdgPackets section{std::vector<uint8_t>(out)};

    // The first screen is drawn within the first packets.
    EXPECT_EQ(ScreenAt(section, 0.5), ScreenAt(source, from + 0.5 * c.speed));
    // Times in the middle of the source's still parts (packets 60 k + 35),
    // past the first half second of the output.
    std::vector<double> times;
    for (size_t k = 0; k * 60 + 35 < to * 300; ++k) {
      const double t = (k * 60 + 35.5) / 300.0;
      if (t > from + 0.5 * c.speed && t < to) times.push_back(t);
    }
    ASSERT_GE(times.size(), 20u);
    for (size_t n = 0; n < 20; ++n) {
      const double t = times[n * (times.size() - 1) / 19];
      EXPECT_EQ(ScreenAt(section, (t - from) / c.speed), ScreenAt(source, t)) << "at " << t;
    }
  }
}

// A section past the companion's end holds the last screen the companion
// shows, for as long as the audio; never an empty file.
TEST(CliRender, SectionPastTheCompanionsEndHoldsItsLastScreen) {
  TTempDir dir;
  const TCdgPackets source = KaraokeSong(dir, 5.0, 2);
  const auto r = RunCliLine("render " + Quote(dir.File("song.wav")) + " " +
                            Quote(dir.File("late.wav")) + " --from 3 --to 4.5 --tempo 50");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto out = ReadFile(dir.File("late.cdg"));
  EXPECT_EQ(out.size(), 24u * 300);
  const TCdgPackets late{std::vector<uint8_t>(out)};
  for (double u : {0.5, 0.99}) EXPECT_EQ(ScreenAt(late, u), ScreenAt(source, 100.0)) << "at " << u;
}

TEST(CliRender, AnInterruptCancelsAndLeavesNoOutput) {
  TTempDir dir;
  WriteWav16(dir.File("long.wav"), 44100, 2, Tone16(44100, 2, 120.0));
  const std::string out = dir.File("out.mp3");
  const std::string cli = TVX_CLI_PATH, in = dir.File("long.wav");
  std::vector<char*> argv = {const_cast<char*>(cli.c_str()),
                             const_cast<char*>("render"),
                             const_cast<char*>(in.c_str()),
                             const_cast<char*>(out.c_str()),
                             const_cast<char*>("--pitch"),
                             const_cast<char*>("-2"),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Wait until the save is under way (its partial file is there), then
  // interrupt it.
  for (int i = 0; i < 500 && PartialFiles(dir.Path().string()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(PartialFiles(dir.Path().string()).empty()) << "the save did not start";
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(PartialFiles(dir.Path().string()).empty());
}

}  // namespace
}  // namespace tvx::test
