// The deck's audio thread through SDL's disk driver, which writes exactly the
// bytes the device callback takes, paced close to real time: while the UI
// thread is blocked for longer than the ring lasts, with the Fine engine and
// the vocal reducer on, the ring is still refilled in time, so what was
// played is the save's stream byte for byte, every byte once and in order.
// The UI thread may be stuck anywhere: in work of its own, inside the take of
// the bytes about to be heard, or just after queuing commands. The settings
// queued before Play shape the very first block (the save's stream from its
// first byte).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "deck/SongDeck.h"
#include "dsplib/audiodsp.h"
#include "input/ReaderChain.h"
#include "output/cbDSMixer.h"
#include "support/Fixtures.h"
#include "support/TestDeckRig.h"
#include "support/TestDispatcher.h"
#include "support/TestEnv.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 44100;

// The disk driver's pause per callback of 1,024 frames (23.2 ms of audio),
// and the stall: under a sanitizer everything runs slower, so the device does
// too, and the stall stays longer than the ring lasts at that pace.
#if defined(__SANITIZE_THREAD__)
constexpr int kCallbackMs = 184;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kCallbackMs = 92;
#else
constexpr int kCallbackMs = 46;
#endif
// The 200 ms ring lasts 200 / 23.2 callbacks; the stall is 2.5 times that.
constexpr auto kStall = std::chrono::milliseconds(200 * kCallbackMs * 5 / 2 / 23);

size_t FirstNonZero(const std::vector<uint8_t>& v, size_t from = 0) {
  for (size_t i = from; i < v.size(); ++i)
    if (v[i]) return i;
  return v.size();
}

// How the UI thread holds up while playing, given the deck and the settings.
struct TStall {
  const char* label;
  void (*hold)(TSongDeck& deck, const TEffectSettings& effects);
};

void PrintTo(const TStall& stall, std::ostream* out) { *out << stall.label; }

void Sleep(TSongDeck&, const TEffectSettings&) { std::this_thread::sleep_for(kStall); }

void SleepInsideTheTake(TSongDeck& deck, const TEffectSettings&) {
  bool taken = false;
  deck.PeekPlaying(50, [&](const uint8_t*, uint32_t, uint32_t, uint32_t) {
    taken = true;
    std::this_thread::sleep_for(kStall);
  });
  EXPECT_TRUE(taken);
}

// Commands that change nothing heard, so the stream stays the save's.
void SleepAfterCommands(TSongDeck& deck, const TEffectSettings& effects) {
  deck.Apply(effects);
  deck.SetVolume(0);
  deck.ClearSection();
  std::this_thread::sleep_for(kStall);
}

class DeckAudioThread : public ::testing::TestWithParam<TStall> {};

INSTANTIATE_TEST_SUITE_P(Stalls, DeckAudioThread,
                         ::testing::Values(TStall{"Busy", Sleep},
                                           TStall{"InsideTheTake", SleepInsideTheTake},
                                           TStall{"AfterCommands", SleepAfterCommands}),
                         [](const ::testing::TestParamInfo<TStall>& stall) {
                           return std::string(stall.param.label);
                         });

TEST_P(DeckAudioThread, AStalledUiThreadNeitherStarvesNorRepeatsTheRing) {
  test::TTempDir dir;
  // A voice in the centre over two parts panned apart: the reducer has work.
  const double seconds = 2.0;
  const std::vector<int16_t> voice = test::Tone16(kRate, 2, seconds, 330.0, 0.3);
  const std::vector<int16_t> low = test::Tone16(kRate, 1, seconds, 110.0, 0.3);
  const std::vector<int16_t> high = test::Tone16(kRate, 1, seconds, 880.0, 0.2);
  std::vector<int16_t> mix(voice.size());
  for (size_t frame = 0; frame < low.size(); ++frame) {
    mix[2 * frame] = static_cast<int16_t>(voice[2 * frame] + low[frame]);
    mix[2 * frame + 1] = static_cast<int16_t>(voice[2 * frame + 1] + high[frame]);
  }
  const std::string wav = dir.File("mix.wav");
  test::WriteWav16(wav, kRate, 2, mix);
  TEffectSettings effects;
  effects.engine = DSP_ENGINE_FINE;
  effects.tempoPercent = 10;
  effects.pitchTenths = -20;
  effects.vocalsDown = true;
  const std::vector<uint8_t> saved = [&] {
    TSongRoad road(wav, nullptr, &effects);
    return test::ReadAllProcessed(road.Reader());
  }();

  const std::string raw = dir.File("disk.raw");
  {
    test::TEnv driver("SDL_AUDIODRIVER", "disk");
    test::TEnv file("SDL_DISKAUDIOFILE", raw);
    test::TEnv delay("SDL_DISKAUDIODELAY", std::to_string(kCallbackMs));
    test::TTestDispatcher ui;
    TcbDSMixer mixer;
    TDeckSeams seams;
    seams.audioThread = true;
    TSongDeck deck(mixer, std::move(seams));
    deck.MakeChannel(0);
    bool ended = false;
    deck.OnEndPlay = [&] { ended = true; };
    deck.Open(wav);
    deck.Apply(effects);
    deck.Play();
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < kStall) ui.Pump(10ms);
    // The UI thread hands nothing over and runs nothing meanwhile.
    GetParam().hold(deck, effects);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!ended && std::chrono::steady_clock::now() < deadline) ui.Pump(20ms);
    ASSERT_TRUE(ended) << "the end of play was not handed over";
  }  // the device closes: the file is complete

  const std::vector<uint8_t> played = test::ReadFile(raw);
  const size_t musicAt = FirstNonZero(saved);
  const size_t diskAt = FirstNonZero(played);
  ASSERT_LT(musicAt, saved.size());
  ASSERT_GE(diskAt, musicAt);
  const size_t start = diskAt - musicAt;
  ASSERT_GE(played.size(), start + saved.size()) << "music is missing";
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), played.begin() + start))
      << "the played stream differs from the saved one: an underrun or a stale ring";
  EXPECT_EQ(FirstNonZero(played, start + saved.size()), played.size())
      << "only silence after the music";
}

}  // namespace
}  // namespace tvx
