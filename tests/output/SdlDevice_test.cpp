// The channel through real SDL audio on its "disk" driver, which writes every
// byte the callback hands it to a file, paced like a sound card: the file must
// hold exactly the processed stream, with nothing but silence around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chain/ProcessChain.h"
#include "input/ReaderChain.h"
#include "output/SectionRender.h"
#include "output/cbDSMixer.h"
#include "support/Fixtures.h"
#include "support/TestDispatcher.h"
#include "support/TestEnv.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::TEnv;

struct TDiskRun {
  std::vector<uint8_t> processed;  // what the hook produced, in order
  std::vector<uint8_t> written;    // what the disk driver wrote
  bool ended = false;
};

// Plays wav to its end through the SDL disk driver, the process chain set up
// by setup as the hook, at volume (hundredths of a dB). The channel's real
// timer hands its ticks to a dispatcher this thread pumps.
// start, when given, runs just before Play (a seek, a section).
TDiskRun PlayThroughDisk(const test::TTempDir& dir, const std::string& wav, int32_t volume,
                         const std::function<void(TProcessChain&)>& setup,
                         const std::function<void(TcbDSMixerChannel&)>& start = {}) {
  const std::string raw = dir.File("disk.raw");
  TEnv driver("SDL_AUDIODRIVER", "disk");
  TEnv file("SDL_DISKAUDIOFILE", raw);
  // Half speed (46 ms per callback of 23 ms of audio): the ring then lasts
  // 400 ms, room for a test machine that keeps this thread waiting. The
  // driver's no-delay mode would drain the ring two hundred times faster than
  // any refill timer can fill it.
  TEnv delay("SDL_DISKAUDIODELAY", "46");
  TDiskRun run;
  {
    test::TTestDispatcher ui;
    TcbDSMixer mixer;
    TProcessChain chain;
    auto channel = std::make_unique<TcbDSMixerChannel>(mixer);
    channel->Open(wav);
    chain.SetFormat(static_cast<int32_t>(channel->SampleRate()),
                    static_cast<int32_t>(channel->Channels()));
    setup(chain);
    channel->Reader()->OnProcessBlock = [&](uint8_t* block, int32_t& length) {
      chain.ProcessBlock(block, length);
      run.processed.insert(run.processed.end(), block, block + length);
    };
    channel->EngineTiming = [&chain] { return chain.Timing(); };
    channel->OnEngineRestart = [&chain] { chain.RestartStream(); };
    channel->SetVolume(volume);
    channel->OnEndPlay = [&](TcbDSMixerChannel&) { run.ended = true; };
    if (start) start(*channel);
    channel->Play();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!run.ended && std::chrono::steady_clock::now() < deadline) ui.Pump(50ms);
    channel.reset();  // closes the SDL device: the file is complete
  }
  run.written = test::ReadFile(raw);
  return run;
}

size_t FirstNonZero(const std::vector<uint8_t>& v) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i]) return i;
  return v.size();
}

TEST(SdlDevice, DiskDriverWritesTheProcessedStreamByteForByteThenSilence) {
  test::TTempDir dir;
  const std::string wav = dir.File("tone.wav");
  test::WriteWav16(wav, 44100, 2, test::Tone16(44100, 2, 1.5));
  const TDiskRun run = PlayThroughDisk(dir, wav, 0, [](TProcessChain& chain) {
    chain.SetTempo(20);
    chain.SetPitch(-20);
    chain.SetTreble(1000);
    chain.SetBass(5000);
  });
  ASSERT_TRUE(run.ended) << "no end of play within 30 s";
  // 1.5 s at +20 % tempo: about 1.25 s of audio.
  ASSERT_GT(run.processed.size(), 200000u);
  const size_t musicAt = FirstNonZero(run.processed);
  const size_t diskAt = FirstNonZero(run.written);
  ASSERT_GE(diskAt, musicAt);
  const size_t start = diskAt - musicAt;  // silence written before Play
  EXPECT_EQ(start % 4, 0u);
  ASSERT_GE(run.written.size(), start + run.processed.size());
  EXPECT_TRUE(std::equal(run.processed.begin(), run.processed.end(), run.written.begin() + start))
      << "a byte was dropped, repeated or moved";
  EXPECT_EQ(FirstNonZero(std::vector<uint8_t>(run.written.begin() + start + run.processed.size(),
                                              run.written.end())),
            run.written.size() - start - run.processed.size())
      << "only silence after the music";
}

// A loop heard through the real device: the first pass is the processed
// section as a render makes it (but for its end, where the engine runs on
// past B instead of flushing), the later ones start on an engine primed
// before A and are the same bytes, each the section's processed length
// after the one before less the crossfade's overlap; a reader whose seek
// were off by a frame would show at once.
TEST(SdlDevice, ALoopIsThePassesOfTheProcessedSectionEachItsLength) {
  test::TTempDir dir;
  const std::string wav = dir.File("tone.wav");
  std::vector<int16_t> tone = test::Tone16(44100, 2, 1.5, 330.0, 0.5);
  const std::vector<int16_t> upper = test::Tone16(44100, 2, 1.5, 1250.0, 0.3);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(tone[i] + upper[i] * i / tone.size());
  test::WriteWav16(wav, 44100, 2, tone);
  std::vector<std::string> files = {wav};
  if (test::HaveTool("lame")) {
    const std::string mp3 = dir.File("tone.mp3");
    ASSERT_EQ(test::Run("lame --quiet -b 192 " + test::Quote(wav) + " " + test::Quote(mp3)), 0);
    files.push_back(mp3);
  } else {
    ADD_FAILURE() << "lame is needed for the MP3 half of this test";
  }
  const auto setup = [](TProcessChain& chain) {
    chain.SetTempo(-20);
    chain.SetPitch(20);
  };
  constexpr int32_t kFrom = 300, kTo = 900, kPasses = 3;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> section = test::ProcessedSection(file, kFrom, kTo, setup);
    ASSERT_GT(section.size(), 44100u * 4 * 7 / 10) << "600 ms at tempo -20 %: 750 ms";
    const TDiskRun run = PlayThroughDisk(dir, file, 0, setup, [](TcbDSMixerChannel& channel) {
      channel.SetSection(kFrom, kTo, kPasses);
      channel.SetPosition(kFrom);
    });
    ASSERT_TRUE(run.ended) << "three passes did not end within 30 s";
    // The start of the music in what the device wrote.
    const std::vector<uint8_t>& out = run.written;
    const std::ptrdiff_t found = test::FindStream(out, section);
    ASSERT_GE(found, 0) << "the section's start is not in the output";
    const auto start = static_cast<size_t>(found);
    const size_t seam = 44100 * TcbDSMixerChannel::kSeamMs / 1000 * 4;
    const size_t pass = section.size();
    const size_t period = pass - seam;
    const size_t tail = 44100 / 10 * 4;  // 100 ms: where the engine was fed differently
    ASSERT_GE(out.size(), start + kPasses * period + seam);
    auto diff = std::mismatch(section.begin(), section.end() - tail, out.begin() + start);
    EXPECT_TRUE(diff.first == section.end() - tail)
        << "the first pass differs from the processed section at byte "
        << (diff.first - section.begin());
    const auto second = out.begin() + static_cast<std::ptrdiff_t>(start + period + seam);
    EXPECT_TRUE(std::equal(second, second + static_cast<std::ptrdiff_t>(period - seam - tail),
                           second + static_cast<std::ptrdiff_t>(period)))
        << "the second and third passes are not the section's length apart";
    const size_t end = start + kPasses * period + seam;
    EXPECT_EQ(FirstNonZero(std::vector<uint8_t>(out.begin() + end, out.end())), out.size() - end)
        << "only silence after the last pass";
  }
}

TEST(SdlDevice, VolumeScalesEverySampleByItsGain) {
  test::TTempDir dir;
  const std::string wav = dir.File("tone.wav");
  test::WriteWav16(wav, 22050, 1, test::Tone16(22050, 1, 0.5, 440.0, 0.9));
  const TDiskRun run = PlayThroughDisk(dir, wav, -600, [](TProcessChain&) {});
  ASSERT_TRUE(run.ended);
  const size_t musicAt = FirstNonZero(run.processed);
  const size_t diskAt = FirstNonZero(run.written);
  ASSERT_GE(diskAt, musicAt);
  const size_t start = diskAt - musicAt;
  ASSERT_GE(run.written.size(), start + run.processed.size());
  const double gain = std::pow(10.0, -600 / 2000.0);
  int worst = 0;
  for (size_t i = 0; i + 1 < run.processed.size(); i += 2) {
    int16_t in, out;
    std::memcpy(&in, &run.processed[i], 2);
    std::memcpy(&out, &run.written[start + i], 2);
    worst = std::max(worst, std::abs(out - static_cast<int>(std::lround(in * gain))));
  }
  EXPECT_LE(worst, 1);
}

// At low rates the 200 ms ring holds only a few hundred frames, fewer than a
// sound card's usual callback: the device must ask for less at a time, or the
// play cursor overruns the refills and a file takes several times its length.
TEST(SdlDevice, LowRateFilesPlayInTheirOwnLength) {
  TEnv driver("SDL_AUDIODRIVER", "dummy");
  for (const uint32_t rate : {500u, 1000u, 2000u}) {
    test::TTempDir dir;
    const std::string wav = dir.File("low.wav");
    const double seconds = 2.0;
    test::WriteWav16(wav, rate, 1, test::Tone16(rate, 1, seconds, rate / 10.0));
    test::TTestDispatcher ui;
    TcbDSMixer mixer;
    auto channel = std::make_unique<TcbDSMixerChannel>(mixer);
    channel->Open(wav);
    bool ended = false;
    channel->OnEndPlay = [&](TcbDSMixerChannel&) { ended = true; };
    const auto start = std::chrono::steady_clock::now();
    channel->Play();
    // Lenient for a loaded machine: the fault took more than five times as long.
    const auto deadline = start + 5s;
    while (!ended && std::chrono::steady_clock::now() < deadline) ui.Pump(20ms);
    EXPECT_TRUE(ended) << rate << " Hz: " << seconds << " s of audio still playing after 5 s";
  }
}

TEST(SdlDevice, ADeviceThatGoesAwayLosesTheRing) {
  test::TTempDir dir;
  const std::string wav = dir.File("tone.wav");
  test::WriteWav16(wav, 44100, 2, test::Tone16(44100, 2, 3.0));
  // The disk driver drops its device when a write fails: /dev/full stands for
  // a sound card pulled out mid-play.
  TEnv driver("SDL_AUDIODRIVER", "disk");
  TEnv file("SDL_DISKAUDIOFILE", "/dev/full");
  test::TTestDispatcher ui;
  TcbDSMixer mixer;
  auto channel = std::make_unique<TcbDSMixerChannel>(mixer);
  channel->Open(wav);
  int lost = 0, ended = 0;
  channel->OnBufferLost = [&](TcbDSMixerChannel&) { ++lost; };
  channel->OnEndPlay = [&](TcbDSMixerChannel&) { ++ended; };
  channel->Play();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!lost && !ended && std::chrono::steady_clock::now() < deadline) ui.Pump(20ms);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(channel->HasBuffer());
  EXPECT_EQ(channel->State(), chStopped);
}

TEST(SdlDevice, NoDriverMeansNoDeviceAndTheMessageSaysSo) {
  test::TTempDir dir;
  const std::string wav = dir.File("tone.wav");
  test::WriteWav16(wav, 44100, 2, test::Tone16(44100, 2, 0.1));
  TEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  TcbDSMixer mixer;
  TcbDSMixerChannel channel(mixer);
  channel.Open(wav);
  try {
    channel.Play();
    ADD_FAILURE() << "played without a driver";
  } catch (const ESoundDeviceError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("DSerror! No sound device could be opened: ", 0), 0u)
        << e.what();
    EXPECT_EQ(e.Result, TDeviceResult::drNoDevice);
  }
  EXPECT_EQ(channel.State(), chStopped);
}

}  // namespace
}  // namespace tvx
