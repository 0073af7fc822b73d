// The Fast engine as a stage of the processor: SoundTouch, its start offset
// taken back and its flushed tail cut to what the input is worth. Private to
// dsplib; the thread that owns the handle.
#pragma once

#include <soundtouch/SoundTouch.h>

#include <cstdint>

#include "dsplib/stage.h"

namespace tvx::dsp {

class TFastStage final : public TStage {
 public:
  void Init(int32_t rate, int32_t channels);
  TSettings Running() const override { return FSettings; }
  void Apply(const TSettings& s) override;
  void Put(const float* samples, int32_t frames) override;
  int32_t Get(float* dest, int32_t maxFrames) override;
  // SoundTouch pads with silence to push its tail out and counts the padding
  // as input, so a second flush in a row would yield more (silent) output. A
  // flush with no input since the last one therefore does nothing: the caller
  // flushes on every empty block at the end of a stream.
  void Flush() override;
  // A lead is not given as silence: the stage is fed that much more of the
  // source from before the position instead, which its early output then
  // puts at the position. Those frames are not counted as taken.
  int64_t TakeOverLead(int64_t available) override;
  void Clear() override;
  // Counted, not asked: SoundTouch's own counts leave out what its stages
  // hold between them.
  int32_t Latency() const override;

 private:
  // SoundTouch places each sequence it copies by the sequence's start, so a
  // sound inside one comes out offset by its distance from that start times
  // the change: early when slowed (its first copy is the one that counts),
  // late when sped up. The mean offset over a sequence is a constant of the
  // settings, taken back at the start of each stream in output frames: a
  // lead as silence before the first output, a lag as output dropped. At no
  // change of tempo in the stretch stage it is 0.
  void Start();
  // In output frames; negative: a lag.
  double Lead();

  TSettings FSettings;
  soundtouch::SoundTouch FSoundTouch;
  int32_t FRate = 44100;
  int32_t FChannels = 2;
  bool FFlushed = false;  // no input since the last flush
  bool FStarted = false;  // input taken since the clear
  // Output frames still to drop or to give as silence at the start.
  int64_t FToDrop = 0;
  int64_t FToPad = 0;
  int64_t FGiven = 0;      // output frames given since the clear
  double FExpected = 0.0;  // output frames the input taken is worth
  // Frames taken in since the clear, and those given out on the source's
  // timeline.
  int64_t FTaken = 0;
  double FGivenSource = 0.0;
};

}  // namespace tvx::dsp
