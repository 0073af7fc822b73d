/*
 * Checks how a mixer comes by its output device and gives it up, using a fake sound backend that
 * counts devices and keeps the rings made on it. Opening a file on a channel needs no device; the
 * first Play or Pause does, and the channels of one mixer then share it. Closing the device
 * releases the rings but leaves the channels listed and able to start again. The remaining tests
 * cover the gain arithmetic and the error text that a failed device call carries up to the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "output/FakeSoundDevice.h"
#include "output/SoundDevice.h"
#include "output/cbDSMixer.h"
#include "support/TestChannelRig.h"

namespace tvx {
namespace {

TEST(Mixer, DefaultsToTheDefaultDeviceOpenedOnFirstUse) {
  auto sound = std::make_shared<TFakeSound>();
  TcbDSMixer mixer(FakeSoundDeviceFactory(sound));
  EXPECT_EQ(mixer.DeviceIndex, 0);
  EXPECT_FALSE(mixer.DeviceOpen()) << "opened on first use only";
  EXPECT_EQ(sound->DevicesMade, 0);
}

TEST(Mixer, OpensOnFirstRingAndCloseDeviceReleasesEveryRingFirst) {
  test::TChannelRig rig;
  rig.MakeWav("a.wav", 44100, 2, 44100);
  TcbDSMixerChannel second(rig.Mixer, std::make_unique<TFakeTimer>(), [] { return 0u; });
  rig.Channel->Open(rig.Dir.File("a.wav"));
  second.Open(rig.Dir.File("a.wav"));
  EXPECT_EQ(rig.Mixer.ChannelCount(), 2u);
  EXPECT_EQ(rig.Sound->DevicesMade, 0);

  rig.Channel->Play();
  // Pause on a channel that has not played still makes its ring, so both channels hold one when
  // the device closes.
  second.Pause();
  EXPECT_EQ(rig.Sound->DevicesMade, 1) << "one device for every ring";
  ASSERT_EQ(rig.Sound->Rings.size(), 2u);

  rig.Mixer.CloseDevice();
  EXPECT_FALSE(rig.Mixer.DeviceOpen());
  EXPECT_EQ(rig.Sound->DevicesLive, 0);
  EXPECT_TRUE(rig.Sound->Rings[0]->Released);
  EXPECT_TRUE(rig.Sound->Rings[1]->Released);
  EXPECT_FALSE(rig.Channel->HasBuffer());
  EXPECT_EQ(rig.Channel->State(), chStopped);
  EXPECT_FALSE(rig.Timer->GetEnabled());

  rig.Channel->Play();  // opens the device again
  EXPECT_EQ(rig.Sound->DevicesMade, 2);
  EXPECT_EQ(rig.Channel->State(), chPlaying);
}

TEST(Mixer, DestroyingItDestroysTheChannelsStillListed) {
  // Static because a member of a local struct cannot use the function's automatic variables. It is
  // reset below so that a repeated run in one process starts from zero.
  static int destroyed = 0;
  struct TCounted : TcbDSMixerChannel {
    explicit TCounted(TcbDSMixer& mixer)
        : TcbDSMixerChannel(mixer, std::make_unique<TFakeTimer>(), nullptr) {}
    ~TCounted() override { ++destroyed; }
  };
  destroyed = 0;
  auto sound = std::make_shared<TFakeSound>();
  {
    TcbDSMixer mixer(FakeSoundDeviceFactory(sound));
    // No owner is kept here: the constructor lists the channel with the mixer, whose destructor
    // deletes it. Three are made, one is deleted by hand and two go with the mixer, giving 3.
    new TCounted(mixer);
    auto* kept = new TCounted(mixer);
    // If it stayed listed, the mixer would delete it a second time at the end of the scope.
    delete kept;  // unlists itself
    new TCounted(mixer);
    EXPECT_EQ(mixer.ChannelCount(), 2u);
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 3);
}

TEST(Mixer, ADeviceIndexOutsideTheListFailsWhenTheDeviceIsNeeded) {
  test::TChannelRig rig;
  rig.MakeWav("a.wav", 44100, 2, 4410);
  rig.Channel->Open(rig.Dir.File("a.wav"));
  // One past the last valid index. Setting it raises nothing; the throw comes from Pause, which
  // needs the device, and the same channel works once the index is valid.
  rig.Mixer.DeviceIndex = static_cast<int32_t>(DeviceGuids().size());
  EXPECT_THROW(rig.Channel->Pause(), std::out_of_range);
  rig.Mixer.DeviceIndex = 0;
  rig.Channel->Pause();
  EXPECT_TRUE(rig.Channel->HasBuffer());
}

TEST(Mixer, DeviceGuidsListsTheDefaultFirstAsEmpty) {
  // The final 0 keeps a driver already set in the environment.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ASSERT_FALSE(DeviceGuids().empty());
  EXPECT_EQ(DeviceGuids().front(), "");
}

TEST(SoundDevice, VolumeGainIsExactlyUnityAtFullLevel) {
  EXPECT_EQ(VolumeToGain(0), 1.0);
  EXPECT_EQ(VolumeToGain(kVolumeMin), 0.0);
  // Hundredths of a dB: -2000 is -20 dB, and 10^(-2000/2000) = 0.1. The minimum above is exact
  // silence, not a tiny power of ten.
  EXPECT_DOUBLE_EQ(VolumeToGain(-2000), 0.1);
  EXPECT_DOUBLE_EQ(VolumeToGain(-600), std::pow(10.0, -0.3));
  double left = 0, right = 0;
  StereoGains(0, 0, left, right);
  EXPECT_EQ(left, 1.0);
  EXPECT_EQ(right, 1.0);
  // Left is -1000 - 500 = -1500, so 10^-0.75; right keeps -1000, so 10^-0.5.
  StereoGains(-1000, 500, left, right);  // pan right takes 5 dB off the left
  EXPECT_DOUBLE_EQ(left, std::pow(10.0, -0.75));
  EXPECT_DOUBLE_EQ(right, std::pow(10.0, -0.5));
  StereoGains(0, kPanLeft, left, right);
  EXPECT_EQ(left, 1.0);
  EXPECT_EQ(right, 0.0);
}

TEST(SoundDevice, AFailureSaysDSerrorThenThePlatformsWords) {
  EXPECT_NO_THROW(RaiseOnDeviceFailure(TDeviceResult::drOk, "ignored"));
  const struct {
    TDeviceResult result;
    const char* reason;
    const char* text;
  } cases[] = {
      {TDeviceResult::drFailed, "", "DSerror!"},
      {TDeviceResult::drLost, "", "DSerror!"},
      {TDeviceResult::drFailed, "no 8- or 16-bit PCM", "DSerror! no 8- or 16-bit PCM"},
      {TDeviceResult::drNoDevice, "", "DSerror! No sound device could be opened."},
      {TDeviceResult::drNoDevice, "Couldn't open audio device",
       "DSerror! No sound device could be opened: Couldn't open audio device"},
  };
  for (const auto& c : cases) {
    try {
      RaiseOnDeviceFailure(c.result, c.reason);
      // The checks sit in the catch, so a call that returned normally would otherwise pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const ESoundDeviceError& e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(e.Result, c.result) << c.text;
      EXPECT_EQ(e.Reason, c.reason) << c.text;
    }
  }
}

TEST(Mixer, AFactoryThatFailsToOpenRaisesItsReasonAndTheNextUseTriesAgain) {
  auto sound = std::make_shared<TFakeSound>();
  TcbDSMixer mixer(FakeSoundDeviceFactory(sound));
  sound->FailDevice = TDeviceResult::drNoDevice;
  sound->Reason = "Audio target 'none' not available";
  try {
    mixer.GetDirectSound();
    ADD_FAILURE() << "opened a device";
  } catch (const ESoundDeviceError& e) {
    EXPECT_STREQ(e.what(),
                 "DSerror! No sound device could be opened: Audio target 'none' not available");
  }
  EXPECT_FALSE(mixer.DeviceOpen());
  sound->FailDevice = TDeviceResult::drOk;
  EXPECT_NO_THROW(mixer.GetDirectSound());
  EXPECT_TRUE(mixer.DeviceOpen());

  // A factory that reports success without a device has opened nothing.
  TcbDSMixer empty([](const std::string&, std::unique_ptr<ISoundDevice>&, std::string&) {
    // The device pointer stays null, which must count as no device despite the drOk.
    return TDeviceResult::drOk;
  });
  EXPECT_THROW(
      {
        try {
          empty.GetDirectSound();
        } catch (const ESoundDeviceError& e) {
          EXPECT_STREQ(e.what(), "DSerror! No sound device could be opened.");
          // Rethrown so that EXPECT_THROW still sees the exception after its text is checked.
          throw;
        }
      },
      ESoundDeviceError);
}

}  // namespace
}  // namespace tvx
