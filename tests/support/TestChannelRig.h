// A streaming channel on the hand-driven fake device, with a hand-fired timer
// and a clock the test moves: every tick, cursor step and failure happens when
// the test says so.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/WaveFormat.h"
#include "output/FakeSoundDevice.h"
#include "output/cbDSMixer.h"
#include "support/Fixtures.h"

namespace tvx::test {

// The ticks of a rig with a Channel, a Ring, a Timer, a clock Now and a count
// of EndPlays.
template <class TRig>
struct THandDriven {
  // One timer period: the device plays bytes, the clock moves ms, the timer
  // fires.
  void Tick(uint32_t bytes, uint32_t ms = 20) {
    TRig& rig = static_cast<TRig&>(*this);
    if (rig.Channel->HasBuffer()) rig.Ring()->Advance(bytes);
    rig.Now += ms;
    rig.Timer->Fire();
  }
  // Ticks of step bytes and 20 ms until the end of play or maxTicks.
  int PlayToEnd(uint32_t step, int maxTicks = 100000) {
    const TRig& rig = static_cast<const TRig&>(*this);
    int ticks = 0;
    const int before = rig.EndPlays;
    while (rig.EndPlays == before && ticks < maxTicks) {
      Tick(step);
      ++ticks;
    }
    return ticks;
  }
};

// A 16-bit WAV of frames frames at path whose samples count up, so that any
// byte dropped, repeated or moved shows; returns its data bytes.
inline std::vector<uint8_t> CountingWav(const std::string& path, uint32_t rate, uint16_t channels,
                                        uint32_t frames) {
  std::vector<int16_t> samples(size_t{frames} * channels);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(1 + (i * 7919) % 30000);  // never 0: silence shows
  WriteWav16(path, rate, channels, samples);
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

struct TChannelRig : THandDriven<TChannelRig> {
  TTempDir Dir;
  std::shared_ptr<TFakeSound> Sound = std::make_shared<TFakeSound>();
  TcbDSMixer Mixer{FakeSoundDeviceFactory(Sound)};
  TFakeTimer* Timer = nullptr;  // owned by the channel
  uint32_t Now = 100000;        // the channel's millisecond clock
  std::unique_ptr<TcbDSMixerChannel> Channel;
  int EndPlays = 0;
  int BuffersLost = 0;

  TChannelRig() {
    auto timer = std::make_unique<TFakeTimer>();
    Timer = timer.get();
    Channel = std::make_unique<TcbDSMixerChannel>(Mixer, std::move(timer), [this] { return Now; });
    Channel->OnEndPlay = [this](TcbDSMixerChannel&) { ++EndPlays; };
    Channel->OnBufferLost = [this](TcbDSMixerChannel&) { ++BuffersLost; };
  }
  ~TChannelRig() { Channel.reset(); }

  // CountingWav in the rig's folder.
  std::vector<uint8_t> MakeWav(const std::string& name, uint32_t rate, uint16_t channels,
                               uint32_t frames) {
    return CountingWav(Dir.File(name), rate, channels, frames);
  }

  // MakeWav, then the channel opens it.
  std::vector<uint8_t> OpenWav(uint32_t rate, uint16_t channels, uint32_t frames) {
    auto bytes = MakeWav("open.wav", rate, channels, frames);
    Channel->Open(Dir.File("open.wav"));
    return bytes;
  }

  std::shared_ptr<TFakeRing> Ring() const { return Sound->Last(); }
};

inline bool AllSilent(const std::vector<uint8_t>& bytes, size_t from) {
  for (size_t i = from; i < bytes.size(); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace tvx::test
