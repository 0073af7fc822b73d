// A song deck whose channel plays on the hand-driven fake device, with a
// hand-fired timer and a clock the test moves: every tick and cursor step
// happens when the test says so.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "deck/SongDeck.h"
#include "input/ReaderChain.h"
#include "output/FakeSoundDevice.h"
#include "output/cbDSMixer.h"
#include "support/Fixtures.h"
#include "support/TestChannelRig.h"

namespace tvx::test {

// Every byte a reader's processed stream gives, to its end.
inline std::vector<uint8_t> ReadAllProcessed(TBufferedReader& reader) {
  std::vector<uint8_t> out, block(16384);
  while (const uint32_t n = reader.ReadProcessed(block.data(), block.size()))
    out.insert(out.end(), block.begin(), block.begin() + n);
  return out;
}

struct TDeckRig : THandDriven<TDeckRig> {
  TTempDir Dir;
  std::shared_ptr<TFakeSound> Sound = std::make_shared<TFakeSound>();
  TcbDSMixer Mixer{FakeSoundDeviceFactory(Sound)};
  TFakeTimer* Timer = nullptr;  // owned by the channel
  uint32_t Now = 100000;        // the channel's millisecond clock
  int EndPlays = 0;
  TSongDeck Deck{Mixer, Seams()};
  TcbDSMixerChannel* Channel = nullptr;  // the deck's

  explicit TDeckRig(uint32_t fadeMs = 0) {
    Deck.MakeChannel(fadeMs);
    Channel = Deck.Channel();
    Deck.OnEndPlay = [this] { ++EndPlays; };
  }
  // A 16-bit WAV whose samples count up (CountingWav), loaded; its data bytes.
  std::vector<uint8_t> OpenWav(uint32_t rate, uint16_t channels, uint32_t frames) {
    auto bytes = CountingWav(Dir.File("open.wav"), rate, channels, frames);
    Open(Dir.File("open.wav"));
    return bytes;
  }
  void Open(const std::string& file) { Deck.Load(TSongDeck::OpenSong(file)); }
  std::shared_ptr<TFakeRing> Ring() const { return Sound->Last(); }

  TDeckSeams Seams() {
    TDeckSeams seams;
    seams.channelFactory = [this](TcbDSMixer& mixer) {
      auto timer = std::make_unique<TFakeTimer>();
      Timer = timer.get();
      return std::make_unique<TcbDSMixerChannel>(mixer, std::move(timer), [this] { return Now; });
    };
    // While the deck waits for a fade: 1 ms played.
    seams.playOn = [this] {
      if (Channel->HasBuffer()) Ring()->Advance(176);
      ++Now;
    };
    return seams;
  }
};

// Two tones and a slow swell at 44.1 kHz stereo, never silent for more than
// a sample: any run of silent frames in what is heard was made by the channel
// or the engine. Written in the rig's folder; its path.
inline std::string WriteMusic(TDeckRig& rig, double seconds) {
  constexpr uint32_t kRate = 44100;
  const std::vector<int16_t> low = Tone16(kRate, 2, seconds, 220.0, 0.35);
  const std::vector<int16_t> high = Tone16(kRate, 2, seconds, 1250.0, 0.2);
  std::vector<int16_t> music(low.size());
  for (size_t i = 0; i < music.size(); ++i) {
    const double swell = 0.75 + 0.25 * std::sin(2 * M_PI * 0.1 * (i / 2) / kRate);
    music[i] = static_cast<int16_t>(std::lround((low[i] + high[i]) * swell));
  }
  const std::string path = rig.Dir.File("music.wav");
  WriteWav16(path, kRate, 2, music);
  return path;
}

}  // namespace tvx::test
