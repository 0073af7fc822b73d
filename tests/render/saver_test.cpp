/*
 * Saves source files to WAV or MP3 on a worker thread, then checks the reported outcome, the files
 * left on disk and where the reader stands. Most tests write a tone, open it through TSource,
 * adjust its settings and pass both to Save, which pumps a test dispatcher until the finish
 * handler has run. The reader is borrowed by the saver, so it has to outlive the save, and several
 * tests read from it again to see that it was rewound. The full-disk test calls Save in a child
 * process, and the dispatcher test drives Tsaver directly because it must not pump.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>

#include "chain/ProcessChain.h"
#include "core/FrontEnd.h"
#include "input/ReaderChain.h"
#include "render/SaveWorker.h"
#include "support/Fixtures.h"
#include "support/Mp3Frames.h"
#include "support/TestDispatcher.h"
#include "support/TestFailingSource.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TTempDir;
using test::TTestDispatcher;

// A source file opened the way the player opens it, with the save's settings.
struct TSource {
  // Fills in what comes from the source; the target name is left to the test. Tests that leave
  // FileKind alone rely on its default giving a WAV file. The body uses reader, which is already
  // constructed because it is initialised before the body runs.
  explicit TSource(const std::string& name) : reader(name) {
    settings.SourceName = name;
    settings.LengthMs = CheckPlayable(reader);
    settings.SaveFormat = reader.OutputFormat;
  }
  TBufferedReader reader;
  TSaveSettings settings;
};

struct TRun {
  TSaveResult result;
  std::vector<TSaveProgress> progress;
  // Starts true and is combined with each report, so one report off the UI thread turns it false
  // for good. With no reports it stays true, so check the progress count as well.
  bool progressOnUIThread = true;
};

// Saves on a worker while this thread serves as the UI thread.
TRun Save(TBufferedReader& reader, const TSaveSettings& settings,
          const std::function<void(Tsaver&, const TSaveProgress&)>& onProgress = {}) {
  // Declared before the saver so that it is destroyed after it.
  TTestDispatcher ui;
  TRun run;
  // A plain bool without a lock is enough as long as OnFinish runs inside ui.Pump on this thread,
  // the same thread that tests it in the loop below.
  bool finished = false;
  Tsaver saver(reader, settings);
  saver.OnProgress = [&](const TSaveProgress& p) {
    run.progressOnUIThread = run.progressOnUIThread && ui.IsUIThread();
    run.progress.push_back(p);
    // The saver itself is passed on so that a test can call Cancel from inside a progress report.
    if (onProgress) onProgress(saver, p);
  };
  saver.OnFinish = [&](const TSaveResult& r) {
    run.result = r;
    finished = true;
  };
  saver.Start();
  while (!finished) ui.Pump(std::chrono::milliseconds(20));
  // The wait comes after the loop because the worker's reports need this thread to pump. It comes
  // before the return because the handlers hold references to run, finished and ui.
  saver.Wait();
  return run;
}

// Returns the samples it wrote, those of both channels counted, so size() * 2 is the number of PCM
// bytes whatever the channel count.
std::vector<int16_t> WriteTone(const std::string& name, double seconds, uint32_t rate = 44100,
                               uint16_t channels = 2) {
  auto tone = test::Tone16(rate, channels, seconds, 440.0, 0.4);
  test::WriteWav16(name, rate, channels, tone);
  return tone;
}

// Reads a little-endian 32-bit value: bytes 10 02 00 00 (hex) give 528. The top byte is cast
// before the shift because a uint8_t is promoted to int, where a value of 80 hex or more shifted
// by 24 would reach the sign bit.
uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

// The reader is at the start: the next converted bytes are the file's first.
void ExpectAtStart(TBufferedReader& reader, const std::vector<int16_t>& source) {
  // Reading moves the reader on by 4,096 bytes, that is 2,048 samples, so it is no longer at the
  // start afterwards. The source must hold at least that many samples, and the reader must have no
  // hook that alters them.
  EXPECT_EQ(reader.GetPosition(), 0);
  std::vector<int16_t> first(2048);
  ASSERT_EQ(reader.ReadConverted(first.data(), 4096), 4096u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), source.begin()));
}

TEST(Tsaver, WavSaveHoldsWhatTheChainDeliversAndReportsProgressOnTheUIThread) {
  TTempDir dir;
  const auto tone = WriteTone(dir.File("in.wav"), 2.5);
  TSource src(dir.File("in.wav"));
  src.settings.FileKind = 2;
  src.settings.TargetName = dir.File("out.mp3");  // the WAV writer's own extension wins
  const TRun run = Save(src.reader, src.settings);

  ASSERT_EQ(run.result.Outcome, TSaveOutcome::soCompleted) << run.result.Error;
  EXPECT_EQ(run.result.OutputName, dir.File("out.wav"));
  const auto out = ReadFile(dir.File("out.wav"));
  ASSERT_EQ(out.size(), 44 + tone.size() * 2);
  // Offset 40 is the data length field of the 44-byte WAV header; it counts the PCM bytes and
  // leaves the header out.
  EXPECT_EQ(Get32(out, 40), tone.size() * 2);
  EXPECT_EQ(std::memcmp(out.data() + 44, tone.data(), tone.size() * 2), 0);
  EXPECT_EQ(run.result.Total, static_cast<int64_t>(tone.size() * 2)) << "PCM bytes, no header";

  // Three means a start, an end and at least one report between them. It is an ASSERT because
  // front() and back() below are undefined on an empty vector.
  ASSERT_GE(run.progress.size(), 3u);
  EXPECT_TRUE(run.progressOnUIThread);
  EXPECT_EQ(run.progress.front().Percent, 0);
  EXPECT_EQ(run.progress.front().SizeText, "0 KB");
  EXPECT_EQ(run.progress.back().Percent, 100);
  EXPECT_EQ(run.progress.back().SizeText, SizeText(run.result.Total));
  EXPECT_EQ(run.progress.back().OutputName, dir.File("out.wav"));
  for (size_t i = 1; i < run.progress.size(); ++i) {
    // Equal percentages are allowed in a row, since the size text can change while the percentage
    // stands still.
    EXPECT_GE(run.progress[i].Percent, run.progress[i - 1].Percent);
    EXPECT_TRUE(run.progress[i].Percent != run.progress[i - 1].Percent ||
                run.progress[i].SizeText != run.progress[i - 1].SizeText)
        << "handed over only on a change";
  }
  ExpectAtStart(src.reader, tone);
}

TEST(Tsaver, SavesWithTheEffectsTheHookApplies) {
  TTempDir dir;
  const auto tone = WriteTone(dir.File("in.wav"), 3.0);
  TSource src(dir.File("in.wav"));
  TProcessChain chain;
  chain.SetFormat(44100, 2);
  chain.SetTempo(25);
  // n is passed by reference because the chain changes the byte count: at +25 % it hands back less
  // than it takes in.
  src.reader.OnProcessBlock = [&](uint8_t* b, int32_t& n) { chain.ProcessBlock(b, n); };
  src.settings.TargetName = dir.File("fast.wav");
  const TRun run = Save(src.reader, src.settings);
  ASSERT_EQ(run.result.Outcome, TSaveOutcome::soCompleted) << run.result.Error;
  // A frame is 4 bytes, two channels of 16 bits, so the data length divided by 4 is the number of
  // frames.
  const double frames = static_cast<double>(Get32(ReadFile(dir.File("fast.wav")), 40)) / 4;
  // The engine's tail after the end is saved too: the whole file, 3 s / 1.25.
  EXPECT_NEAR(frames / 44100.0, 2.4, 0.01);
}

TEST(Tsaver, Mp3SaveCountsMp3Bytes) {
  TTempDir dir;
  // 22,050 Hz makes this an MPEG-2 stream, whose bitrates stop at 160, so the 320 asked for below
  // cannot be used.
  WriteTone(dir.File("in.wav"), 2.0, 22050, 1);
  TSource src(dir.File("in.wav"));
  src.settings.FileKind = 1;
  src.settings.Bitrate = 320;
  src.settings.TargetName = dir.File("out");
  const TRun run = Save(src.reader, src.settings);
  ASSERT_EQ(run.result.Outcome, TSaveOutcome::soCompleted) << run.result.Error;
  EXPECT_EQ(run.result.OutputName, dir.File("out.mp3"));
  EXPECT_EQ(run.result.BitrateUsed, 160) << "the nearest MPEG-2 allows";
  EXPECT_EQ(run.result.OutSampleRate, 22050);
  const auto f = ReadFile(dir.File("out.mp3"));
  // 2 s at 160 kbit/s is about 40,000 bytes, while the PCM would be 88,200; the bound leaves room
  // below the MP3 figure.
  EXPECT_GT(run.result.Total, 30'000);
  EXPECT_LE(run.result.Total, static_cast<int64_t>(f.size()));
  const auto frames = test::Mp3Frames(f);
  ASSERT_FALSE(frames.empty());
  // Mode 3 in an MPEG frame header is single channel, matching the mono input.
  for (const auto& fr : frames) ASSERT_EQ(fr.mode, 3);
}

TEST(Tsaver, TakesARemainderLargerThanAnyBlockWhole) {
  TTempDir dir;
  const auto tone = WriteTone(dir.File("in.wav"), 1.0);
  TSource src(dir.File("in.wav"));
  constexpr int32_t kTail = 1'000'000;  // what an engine may hand back at the end
  // As the engine, a second flush in a row yields nothing: that ends the stream.
  bool flushed = false;
  // A call with n == 0 is the flush after the end of the source. The short circuit matters:
  // ordinary blocks return before std::exchange, so the flag is set by the first flush, which
  // delivers the tail, and the second flush leaves n at 0.
  src.reader.OnProcessBlock = [&flushed](uint8_t* b, int32_t& n) {
    if (n != 0 || std::exchange(flushed, true)) return;
    for (int32_t i = 0; i < kTail; ++i) b[i] = static_cast<uint8_t>(i * 13);
    n = kTail;
  };
  src.settings.TargetName = dir.File("out.wav");
  const TRun run = Save(src.reader, src.settings);
  ASSERT_EQ(run.result.Outcome, TSaveOutcome::soCompleted) << run.result.Error;
  const auto out = ReadFile(dir.File("out.wav"));
  ASSERT_EQ(out.size(), 44 + tone.size() * 2 + kTail);
  // A stride of 997 checks 1,004 bytes of the million. It shares no factor with 256, so the
  // expected values keep varying and a shifted tail would show.
  for (int32_t i = 0; i < kTail; i += 997)
    ASSERT_EQ(out[44 + tone.size() * 2 + i], static_cast<uint8_t>(i * 13));
}

TEST(Tsaver, CancelLeavesTheOutputAndItsCompanionAsTheyWereAndRewinds) {
  TTempDir dir;
  const auto tone = WriteTone(dir.File("in.wav"), 5.0);
  const std::vector<uint8_t> cdg(2400, 1);
  test::WriteFile(dir.File("in.cdg"), cdg.data(), cdg.size());
  const std::vector<uint8_t> old(500, 9);
  for (const char* name : {"out.mp3", "out.wav", "out.cdg"})
    test::WriteFile(dir.File(name), old.data(), old.size());
  for (int kind : {1, 2}) {
    TSource src(dir.File("in.wav"));
    src.settings.FileKind = kind;
    src.settings.TargetName = dir.File("out");
    // Without this the existing out.cdg would make the save refuse at once, and the cancel would
    // not be reached.
    src.settings.ReplaceCompanion = true;
    // Reports from 20 % on call Cancel, so it may be called more than once for the same save.
    const TRun run = Save(src.reader, src.settings, [](Tsaver& s, const TSaveProgress& p) {
      if (p.Percent >= 20) s.Cancel();
    });
    EXPECT_EQ(run.result.Outcome, TSaveOutcome::soCanceled);
    EXPECT_LT(run.progress.back().Percent, 50) << "stopped at the next block";
    EXPECT_EQ(ReadFile(run.result.OutputName), old) << run.result.OutputName;
    EXPECT_EQ(ReadFile(dir.File("out.cdg")), old) << "no companion for a cancelled save";
    EXPECT_TRUE(test::PartialFiles(dir.Path().string()).empty());
    ExpectAtStart(src.reader, tone);
  }
}

// An existing companion beside the output is a file the user did not name:
// without ReplaceCompanion the save refuses before it writes anything.
TEST(Tsaver, ReplacesAnExistingCompanionOnlyWhenAllowed) {
  TTempDir dir;
  WriteTone(dir.File("in.wav"), 0.5);
  const std::vector<uint8_t> cdg(2400, 1);
  test::WriteFile(dir.File("in.cdg"), cdg.data(), cdg.size());
  const std::vector<uint8_t> old(480, 9);
  test::WriteFile(dir.File("out.wav"), old.data(), old.size());
  test::WriteFile(dir.File("out.cdg"), old.data(), old.size());
  EXPECT_EQ(CompanionToReplace(dir.File("in.wav"), dir.File("out.wav")), dir.File("out.cdg"));
  EXPECT_EQ(CompanionToReplace(dir.File("in.wav"), dir.File("new.wav")), "");
  EXPECT_EQ(CompanionToReplace(dir.File("none.wav"), dir.File("out.wav")), "") << "no companion";

  TSource src(dir.File("in.wav"));
  src.settings.TargetName = dir.File("out.wav");
  // The same source is saved again further down, which works because a refused save has read
  // nothing from it.
  TRun run = Save(src.reader, src.settings);
  EXPECT_EQ(run.result.Outcome, TSaveOutcome::soFailed);
  EXPECT_EQ(run.result.Error, kCompanionExists);
  EXPECT_EQ(run.result.ErrorFile, dir.File("out.cdg"));
  EXPECT_TRUE(run.progress.empty()) << "nothing started";
  EXPECT_EQ(ReadFile(dir.File("out.wav")), old);
  EXPECT_EQ(ReadFile(dir.File("out.cdg")), old);

  src.settings.ReplaceCompanion = true;
  run = Save(src.reader, src.settings);
  ASSERT_EQ(run.result.Outcome, TSaveOutcome::soCompleted) << run.result.Error;
  // The tempo is left unchanged, so packets are copied one for one, and 2,400 bytes are exactly
  // 100 packets of 24: the result equals the source's companion byte for byte.
  EXPECT_EQ(ReadFile(dir.File("out.cdg")), cdg);
  EXPECT_EQ(run.result.CompanionName, dir.File("out.cdg"));
  EXPECT_NE(ReadFile(dir.File("out.wav")), old);
}

TEST(Tsaver, CarriesTheCdgCompanionStretched) {
  TTempDir dir;
  WriteTone(dir.File("song.wav"), 1.0);
  // 1,000 whole packets and 10 bytes of a partial one, which the stretch drops. Every tenth packet
  // is a graphics instruction, leaving 90 in each 100 that may go, more than the 20 needed.
  std::vector<uint8_t> cdg(24 * 1000 + 10);
  for (size_t i = 0; i < cdg.size(); i += 24) cdg[i] = i % 240 == 0 ? 9 : 1;
  test::WriteFile(dir.File("song.cdg"), cdg.data(), cdg.size());
  TSource src(dir.File("song.wav"));
  // The reported companion name keeps this spelling, while the file itself lands in dir. The
  // folder sub has to exist for the path to resolve.
  src.settings.TargetName = dir.File("sub/../fast.wav");
  fs::create_directory(dir.File("sub"));
  // This stretches the companion alone; the audio stays at its own speed because no processing
  // hook is set on the reader.
  src.settings.TempoPercent = 25;
  const TRun run = Save(src.reader, src.settings);
  ASSERT_EQ(run.result.Outcome, TSaveOutcome::soCompleted) << run.result.Error;
  EXPECT_EQ(run.result.CompanionName, dir.File("sub/../fast.cdg"));
  // +25 %: 19 packets dropped from the first 100, 20 from each later 100.
  EXPECT_EQ(fs::file_size(dir.File("fast.cdg")), 24u * 801);
  EXPECT_EQ(ReadFile(dir.File("song.cdg")), cdg) << "the source's companion is only read";

  // No companion beside the source: none is written.
  TTempDir other;
  WriteTone(other.File("plain.wav"), 0.5);
  TSource plain(other.File("plain.wav"));
  plain.settings.TargetName = other.File("out.wav");
  const TRun none = Save(plain.reader, plain.settings);
  ASSERT_EQ(none.result.Outcome, TSaveOutcome::soCompleted);
  EXPECT_FALSE(fs::exists(other.File("out.cdg")));
  EXPECT_TRUE(none.result.CompanionName.empty());
  EXPECT_TRUE(none.result.CompanionNote.empty());
}

TEST(Tsaver, NeverWritesOverTheSourceOrItsCompanion) {
  TVX_REQUIRE_TOOL("lame");
  TTempDir dir;
  WriteTone(dir.File("tone.wav"), 1.0);
  ASSERT_EQ(test::Run("lame --quiet -b 128 " + test::Quote(dir.File("tone.wav")) + " " +
                      test::Quote(dir.File("a.mp3"))),
            0);
  const std::vector<uint8_t> cdg(24 * 50, 1);
  test::WriteFile(dir.File("a.cdg"), cdg.data(), cdg.size());
  const auto mp3 = ReadFile(dir.File("a.mp3"));

  // a.mp3 saved as a.wav: its companion would be a.cdg, the source's own.
  {
    // The audio is still saved here. Just the companion is left out, and CompanionNote says so
    // while CompanionName stays empty.
    TSource src(dir.File("a.mp3"));
    src.settings.TargetName = dir.File("a.wav");
    src.settings.TempoPercent = 25;
    const TRun run = Save(src.reader, src.settings);
    ASSERT_EQ(run.result.Outcome, TSaveOutcome::soCompleted) << run.result.Error;
    EXPECT_TRUE(fs::exists(dir.File("a.wav")));
    EXPECT_TRUE(run.result.CompanionName.empty());
    EXPECT_FALSE(run.result.CompanionNote.empty());
    EXPECT_EQ(ReadFile(dir.File("a.cdg")), cdg);
  }
  // Onto the source itself, by its name or through a link: refused.
  fs::create_symlink(dir.File("a.mp3"), dir.File("link.mp3"));
  // The link already ends in .mp3, so the MP3 kind leaves its name alone and the save meets the
  // source's companion behind it.
  fs::create_symlink(dir.File("a.cdg"), dir.File("cdglink.mp3"));
  for (const char* target : {"a.mp3", "a", "./a.mp3", "link.mp3", "cdglink.mp3"}) {
    TSource src(dir.File("a.mp3"));
    src.settings.FileKind = 1;
    src.settings.TargetName = dir.File(target);
    const TRun run = Save(src.reader, src.settings);
    EXPECT_EQ(run.result.Outcome, TSaveOutcome::soFailed) << target;
    EXPECT_EQ(run.result.Error, kOverwriteOriginal) << target;
    EXPECT_TRUE(run.result.OutputName.empty());
  }
  EXPECT_EQ(ReadFile(dir.File("a.mp3")), mp3);
  EXPECT_EQ(ReadFile(dir.File("a.cdg")), cdg);
}

TEST(Tsaver, AnUncreatableOutputFailsWithTheReason) {
  TTempDir dir;
  const auto tone = WriteTone(dir.File("in.wav"), 0.5);
  for (int kind : {1, 2}) {
    TSource src(dir.File("in.wav"));
    src.settings.FileKind = kind;
    src.settings.TargetName = dir.File("missing/out");
    const TRun run = Save(src.reader, src.settings);
    EXPECT_EQ(run.result.Outcome, TSaveOutcome::soFailed);
    EXPECT_NE(run.result.Error.find("Cannot create file"), std::string::npos) << run.result.Error;
    // The file named in the error carries the extension of the kind, although the target was given
    // without one.
    EXPECT_EQ(run.result.ErrorFile, dir.File(kind == 1 ? "missing/out.mp3" : "missing/out.wav"));
    ExpectAtStart(src.reader, tone);
  }
}

TEST(Tsaver, AReaderFailureEndsTheSaveWithItsMessageAndTheOutputAsItWas) {
  TTempDir dir;
  const std::vector<uint8_t> old(500, 9);
  test::WriteFile(dir.File("out.wav"), old.data(), old.size());
  TBufferedReader reader(std::make_unique<test::TFailingSource>(20));
  // Filled in by hand because the source is an object and not a file. SourceName need not exist;
  // it comes back as ErrorFile, which tells a source failure from an output failure.
  TSaveSettings settings;
  settings.SaveFormat = reader.OutputFormat;
  settings.LengthMs = 10'000;
  settings.SourceName = dir.File("broken.wav");
  settings.TargetName = dir.File("out.wav");
  const TRun run = Save(reader, settings);
  EXPECT_EQ(run.result.Outcome, TSaveOutcome::soFailed);
  EXPECT_EQ(run.result.Error, "Stream read error.");
  EXPECT_EQ(run.result.ErrorFile, settings.SourceName);
  EXPECT_TRUE(run.result.SourceFailed);
  EXPECT_EQ(ReadFile(dir.File("out.wav")), old);
  EXPECT_TRUE(test::PartialFiles(dir.Path().string()).empty());
}

// In a forked child: a file-size limit makes the disk full under the save.
[[noreturn]] void SaveOntoAFullDisk(const std::string& source, const std::string& target,
                                    int kind) {
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with EFBIG, and the saver can report that.
  std::signal(SIGXFSZ, SIG_IGN);
  // The limit covers the whole process, which is why this runs in a child. 60,000 bytes are a
  // little over seven blocks of 8,192 PCM bytes, or 1.5 s of MP3 at 320 kbit/s, far short of the
  // 30 s source.
  rlimit lim{60'000, 60'000};
  // Exit code 3 tells a limit that could not be set from a failed check, which gives 1.
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
  TSource src(source);
  int blocks = 0;
  // Counts the blocks read and leaves their bytes and length as they are.
  src.reader.OnProcessBlock = [&](uint8_t*, int32_t&) { ++blocks; };
  src.settings.FileKind = kind;
  src.settings.Bitrate = 320;
  src.settings.TargetName = target;
  const TRun run = Save(src.reader, src.settings);
  // 30 s is 646 blocks; the save stops within a block of the limit, and the
  // stages ahead of the writer hold at most 80 blocks (two rings of four slots
  // of eight refills, and a slot in the hands of each).
  const int most = (kind == 1 ? 150 : 9) + 80;
  const bool ok = run.result.Outcome == TSaveOutcome::soFailed &&
                  run.result.Error == "Data write error!" &&
                  run.result.ErrorDetail == std::strerror(EFBIG) && blocks <= most &&
                  src.reader.GetPosition() == 0;
  _exit(ok ? 0 : 1);
}

TEST(Tsaver, AFullDiskEndsTheSaveWithAnErrorAndNoFurtherReads) {
  TTempDir dir;
  WriteTone(dir.File("in.wav"), 30.0);
  const std::vector<uint8_t> old(500, 9);
  for (int kind : {1, 2}) {
    const std::string target = dir.File(kind == 1 ? "full.mp3" : "full.wav");
    test::WriteFile(target, old.data(), old.size());
    // The exit code is the child's whole verdict. The files are checked afterwards in the parent,
    // where no limit is set.
    EXPECT_EXIT(SaveOntoAFullDisk(dir.File("in.wav"), target, kind), ::testing::ExitedWithCode(0),
                "")
        << target;
    EXPECT_EQ(ReadFile(target), old) << "the user's file as it was";
    EXPECT_TRUE(test::PartialFiles(dir.Path().string()).empty());
  }
}

TEST(Tsaver, ADispatcherThatStopsEndsTheSaveAsACancel) {
  TTempDir dir;
  WriteTone(dir.File("in.wav"), 3.0);
  TSource src(dir.File("in.wav"));
  src.settings.TargetName = dir.File("out.wav");
  TTestDispatcher ui;
  Tsaver saver(src.reader, src.settings);
  // Gives the worker progress to hand over, so that it meets the stopped dispatcher.
  saver.OnProgress = [](const TSaveProgress&) {};
  saver.Start();
  ui.Shutdown();  // the front end is going away: hand-overs return false
  // Nothing pumps in this test, so the outcome is read from Result after the wait instead of from
  // a finish handler.
  saver.Wait();
  EXPECT_TRUE(saver.Finished());
  EXPECT_EQ(saver.Result().Outcome, TSaveOutcome::soCanceled);
  EXPECT_FALSE(fs::exists(dir.File("out.wav")));
}

}  // namespace
}  // namespace tvx
