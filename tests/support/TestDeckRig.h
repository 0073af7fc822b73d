// A song deck whose channel plays on the hand-driven fake device, with a
// hand-fired timer and a clock the test moves: every tick and cursor step
// happens when the test says so.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "deck/SongDeck.h"
#include "output/FakeSoundDevice.h"
#include "output/cbDSMixer.h"
#include "support/Fixtures.h"
#include "support/TestChannelRig.h"

namespace tvx::test {

struct TDeckRig : THandDriven<TDeckRig> {
  TTempDir Dir;
  std::shared_ptr<TFakeSound> Sound = std::make_shared<TFakeSound>();
  TcbDSMixer Mixer{FakeSoundDeviceFactory(Sound)};
  TFakeTimer* Timer = nullptr;  // owned by the channel
  uint32_t Now = 100000;        // the channel's millisecond clock
  int EndPlays = 0;
  TSongDeck Deck{Mixer, TDeckSeams{[this](TcbDSMixer& mixer) {
                                     auto timer = std::make_unique<TFakeTimer>();
                                     Timer = timer.get();
                                     return std::make_unique<TcbDSMixerChannel>(
                                         mixer, std::move(timer), [this] { return Now; });
                                   },
                                   // While the deck waits for a fade: 1 ms played.
                                   [this] {
                                     if (Channel->HasBuffer()) Ring()->Advance(176);
                                     ++Now;
                                   }}};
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
};

}  // namespace tvx::test
