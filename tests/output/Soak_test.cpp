// Long playback on the fake device with the real processing chain, a seek or a
// setting change every 0.5 to 3 s (seeded), pauses, stops, ends of file, lost
// rings and failing device calls, checking the byte accounting throughout:
// what the device played since each jump is exactly the stream the processing
// hook produced since that jump, then only silence; no byte the device had not
// yet played is ever overwritten, and no byte is played twice.
//
// Off by default: TVX_SOAK_SECONDS sets the playback time (simulated, so 600 s
// takes well under a minute), TVX_SOAK_SEED the random sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "chain/ProcessChain.h"
#include "input/ReaderChain.h"
#include "support/TestChannelRig.h"

namespace tvx {
namespace {

struct TSoakCounts {
  int seeks = 0, settings = 0, pauses = 0, stops = 0, ends = 0, losses = 0, failures = 0;
  int segments = 0, peeks = 0;
  uint64_t heardBytes = 0;
};

class TSoak {
 public:
  TSoak(uint32_t seed, double seconds) : FRandom(seed), FSeconds(seconds) {}

  void Run() {
    const uint32_t rate = 44100;
    FRig.MakeWav("soak.wav", rate, 2, rate * 20);  // 20 s, played over and over
    TcbDSMixerChannel& ch = *FRig.Channel;
    ch.OnEndPlay = [this](TcbDSMixerChannel&) { FEnded = true; };
    ch.OnBufferLost = [this](TcbDSMixerChannel&) { FLost = true; };
    ch.Open(FRig.Dir.File("soak.wav"));
    FChain.SetFormat(static_cast<int32_t>(ch.SampleRate()), static_cast<int32_t>(ch.Channels()));
    ch.Reader()->OnProcessBlock = [this](uint8_t* block, int32_t& length) {
      FChain.ProcessBlock(block, length);
      FProduced.insert(FProduced.end(), block, block + length);
    };
    ch.Play();

    double playedMs = 0;
    double nextEventMs = NextGap();
    double frames = 0;  // device frames owed, played in callbacks of 512
    while (playedMs < FSeconds * 1000 && !testing::Test::HasFailure()) {
      // One timer period, now and then a longer stall of the UI thread that
      // still leaves the ring ahead of the device.
      uint32_t ms = 20 + Uniform(0, 6);
      if (Uniform(0, 200) == 0) ms = 50 + Uniform(0, 70);
      if (ch.State() == chPlaying) {
        playedMs += ms;
        frames += ms * rate / 1000.0;
        const uint32_t callbacks = static_cast<uint32_t>(frames / 512);
        frames -= callbacks * 512.0;
        FRig.Ring()->Advance(callbacks * 512 * ch.BlockAlign());
      }
      FRig.Now += ms;
      try {
        FRig.Timer->Fire();
      } catch (const ESoundDeviceError&) {
        ++FCounts.failures;  // the threaded timer drops it; the next tick retries
      }
      CheckRing();
      if (FEnded || FLost) {
        CheckSegment(FEnded);
        (FEnded ? FCounts.ends : FCounts.losses)++;
        FEnded = FLost = false;
        ch.Reader()->ResetBuffer();  // as the player's end of play does
        FChain.ClearEngine();
        StartSegment();
        ch.Play();
      }
      Peek();
      if (playedMs >= nextEventMs) {
        Event();
        nextEventMs = playedMs + NextGap();
      }
    }
    CheckSegment(false);
    FCounts.heardBytes += FHeardTotal;
    std::printf(
        "soak: %.0f s played, %d segments, %d seeks, %d setting changes, %d pauses, %d stops, "
        "%d ends of file, %d lost rings, %d failing calls, %d peeks, %.1f MB heard\n",
        playedMs / 1000, FCounts.segments, FCounts.seeks, FCounts.settings, FCounts.pauses,
        FCounts.stops, FCounts.ends, FCounts.losses, FCounts.failures, FCounts.peeks,
        FCounts.heardBytes / 1e6);
  }

 private:
  uint32_t Uniform(uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(FRandom);
  }
  double NextGap() { return std::uniform_real_distribution<double>(500, 3000)(FRandom); }

  void StartSegment() {
    FProduced.clear();
    if (auto ring = FRig.Ring()) ring->Heard.clear();
  }

  // What the device played since the segment began is the produced stream,
  // up to where the device got, then silence; at an end of file all of it.
  void CheckSegment(bool wholeFile) {
    ++FCounts.segments;
    auto ring = FRig.Ring();
    if (!ring) return;
    const std::vector<uint8_t>& heard = ring->Heard;
    const size_t real = std::min(heard.size(), FProduced.size());
    ASSERT_TRUE(std::equal(heard.begin(), heard.begin() + real, FProduced.begin()))
        << "segment " << FCounts.segments << ": played bytes differ from the stream";
    ASSERT_TRUE(test::AllSilent(heard, real))
        << "segment " << FCounts.segments << ": audio after the end of the stream";
    if (wholeFile) {
      ASSERT_GE(heard.size(), FProduced.size()) << "the end came before the music";
    }
    FHeardTotal += heard.size();
  }

  void CheckRing() {
    const TcbDSMixerChannel& ch = *FRig.Channel;
    auto ring = FRig.Ring();
    if (!ring) return;
    ASSERT_EQ(ring->Overwrites, 0u) << "unplayed bytes overwritten";
    ASSERT_EQ(ring->StaleBytes, 0u) << "bytes played twice";
    ASSERT_EQ(ring->CallsAfterRelease, 0);
    if (ch.HasBuffer()) {
      ASSERT_LT(ch.WritePos(), ch.BufferSize());
      ASSERT_LT(ch.EndPos(), static_cast<int32_t>(ch.BufferSize()));
    }
  }

  // The player's display timer: the bytes about to be heard, released at once.
  void Peek() {
    TcbDSMixerChannel& ch = *FRig.Channel;
    if (ch.State() != chPlaying) return;
    uint8_t *first = nullptr, *second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    ch.PeekPlaying(0, 4408, first, firstLength, second, secondLength);
    auto ring = FRig.Ring();
    if (first) {
      ++FCounts.peeks;
      const uint8_t* at = ring->Bytes.data() + ring->Cursor;
      ASSERT_TRUE(std::equal(first, first + firstLength, at)) << "peek is not what plays next";
      if (second) {
        ASSERT_TRUE(std::equal(second, second + secondLength, ring->Bytes.data()));
      }
    }
    ch.EndPeek();
  }

  void Event() {
    TcbDSMixerChannel& ch = *FRig.Channel;
    const uint32_t kind = Uniform(0, 99);
    if (kind < 35) {
      // The position slider: pause, move, clear, play. Often near the end.
      ++FCounts.seeks;
      const uint32_t length = static_cast<uint32_t>(ch.Length());
      const uint32_t target = Uniform(0, 2) == 0 ? length - Uniform(0, 3000) : Uniform(0, length);
      ch.Pause();
      CheckSegment(false);
      ch.SetPosition(target);
      ch.Reader()->ResetBuffer();
      FChain.ResetEnhancers();
      FChain.ClearEngine();
      StartSegment();
      ch.Play();
    } else if (kind < 70) {
      ++FCounts.settings;
      FChain.SetTempo(static_cast<int>(Uniform(0, 150)) - 50);
      FChain.SetSpeed(static_cast<int>(Uniform(0, 150)) - 50);
      FChain.SetPitch(static_cast<int>(Uniform(0, 240)) - 120);
      FChain.SetTreble(static_cast<int>(Uniform(0, 2000)));
      FChain.SetBass(static_cast<int>(Uniform(0, 10000)));
    } else if (kind < 80) {
      ++FCounts.pauses;
      ch.Pause();
      for (int i = 0; i < 5; ++i) {
        FRig.Now += 20;
        FRig.Timer->Fire();
      }
      ch.Play();
    } else if (kind < 88) {
      ++FCounts.stops;
      CheckSegment(false);
      ch.Stop();
      ch.Reader()->ResetBuffer();
      FChain.ClearEngine();
      StartSegment();
      ch.Play();
    } else if (kind < 94) {
      FRig.Ring()->LocksBeforeLoss = static_cast<int>(Uniform(0, 3));
    } else {
      FRig.Ring()->FailNextLock = TDeviceResult::drFailed;
      FRig.Ring()->FailLockAfter = static_cast<int>(Uniform(0, 2));
    }
  }

  TProcessChain FChain;  // outlives the channel whose reader calls it
  test::TChannelRig FRig;
  std::mt19937 FRandom;
  double FSeconds;
  std::vector<uint8_t> FProduced;
  uint64_t FHeardTotal = 0;
  bool FEnded = false;
  bool FLost = false;
  TSoakCounts FCounts;
};

TEST(Soak, PlaybackWithSeeksSettingChangesAndFailuresKeepsTheByteAccounting) {
  const char* seconds = std::getenv("TVX_SOAK_SECONDS");
  if (!seconds) GTEST_SKIP() << "set TVX_SOAK_SECONDS (and TVX_SOAK_SEED) to run the soak";
  const char* seed = std::getenv("TVX_SOAK_SEED");
  TSoak soak(seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 1u,
             std::strtod(seconds, nullptr));
  soak.Run();
}

}  // namespace
}  // namespace tvx
