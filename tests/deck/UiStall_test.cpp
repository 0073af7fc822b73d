// The deck's audio thread through SDL's disk driver, which writes exactly the
// bytes the device callback takes, paced close to real time: while the UI
// thread is blocked for longer than the ring lasts, with the Fine engine and
// the vocal reducer on, the ring is still refilled in time, so what was
// played is the save's stream byte for byte, every byte once and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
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

TEST(DeckAudioThread, AStalledUiThreadNeitherStarvesNorRepeatsTheRing) {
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
    // The UI thread is busy elsewhere: it hands nothing over and runs nothing.
    std::this_thread::sleep_for(kStall);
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
