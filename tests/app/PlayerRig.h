// Test rig for the main window: a message-box recorder in place of the Qt
// boxes, and a hand-driven sound device, refill timer and clock, so that a test
// plays a file in exact 20 ms steps without a sound card or real time.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/DialogsRig.h"
#include "app/player.h"
#include "output/FakeSoundDevice.h"

namespace tvx::app::test {

// Records message boxes instead of showing them (shared with the dialog tests).
using TRecordedBoxes = rig::TBoxRecorder;

// One fake device, timer and clock per window.
class TFakeRig {
 public:
  TFakeRig() : Sound(std::make_shared<TFakeSound>()) {}

  TPlayerSeams Seams() {
    TPlayerSeams seams;
    seams.deviceFactory = FakeSoundDeviceFactory(Sound);
    seams.channelFactory = [this](TcbDSMixer& mixer) {
      auto timer = std::make_unique<TFakeTimer>();
      Timer = timer.get();
      return std::make_unique<TcbDSMixerChannel>(mixer, std::move(timer), [this] { return Now; });
    };
    // While the window waits for a fade-out to be heard, the ring plays on a
    // millisecond at a time, and the clock with it.
    seams.playOn = [this] {
      if (auto ring = Sound->Last(); ring && !ring->Released)
        ring->Advance(ring->Format.nSamplesPerSec / 1000 * ring->Format.nBlockAlign);
      ++Now;
    };
    return seams;
  }

  // Lets ms of audio play in 20 ms steps: the ring's cursor moves on, the clock
  // too, the channel's refill tick runs, and the window's display tick runs
  // about every 25 ms of it.
  void Run(TPlayerForm& form, int ms) {
    for (int t = 0; t < ms; t += 20) {
      TcbDSMixerChannel* channel = form.Channel();
      if (auto ring = Sound->Last(); ring && channel && channel->State() == chPlaying)
        ring->Advance(channel->SampleRate() * channel->BlockAlign() / 50);
      Now += 20;
      if (Timer) Timer->Fire();
      FDisplayDue += 20;
      while (FDisplayDue >= 25) {
        FDisplayDue -= 25;
        form.Timer1Timer();
      }
    }
  }

  std::shared_ptr<TFakeSound> Sound;
  TFakeTimer* Timer = nullptr;
  uint32_t Now = 1000;

 private:
  int FDisplayDue = 0;
};

}  // namespace tvx::app::test
