// The input a processor keeps of the stream since its clear, so that a stage
// taking over in the middle of a stream is fed from the position the one
// before has reached. Private to dsplib; the thread that owns the handle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "dsplib/stage.h"

namespace tvx::dsp {

// The last frames put since the clear, for a stage that takes over in the
// middle of a stream: it is fed from the position the one before has reached.
class THistory {
 public:
  void Init(int32_t frames, int32_t channels) {
    FCapacity = frames;
    FChannels = channels;
    FSamples = std::make_unique<float[]>(static_cast<size_t>(frames) * channels);
    Clear();
  }
  void Clear() { FTaken = 0; }
  void Push(const float* samples, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i, ++FTaken)
      std::copy_n(samples + static_cast<size_t>(i) * FChannels, FChannels,
                  FSamples.get() + static_cast<size_t>(FTaken % FCapacity) * FChannels);
  }
  int64_t Taken() const { return FTaken; }
  // Frames kept from before at.
  int64_t Before(int64_t at) const {
    return std::max<int64_t>(0, at - std::max<int64_t>(0, FTaken - FCapacity));
  }
  // Feeds the frames from `from` (a count of frames put since the clear; at
  // most the capacity back) up to the last one into the stage.
  void Replay(int64_t from, TStage& stage) const {
    for (int64_t at = std::max({from, FTaken - FCapacity, int64_t{0}}); at < FTaken;) {
      const int64_t slot = at % FCapacity;
      const int32_t n = static_cast<int32_t>(std::min(FTaken - at, FCapacity - slot));
      stage.Put(FSamples.get() + static_cast<size_t>(slot) * FChannels, n);
      at += n;
    }
  }

 private:
  std::unique_ptr<float[]> FSamples;
  int64_t FCapacity = 1;  // frames
  int32_t FChannels = 1;
  int64_t FTaken = 0;
};
}  // namespace tvx::dsp
