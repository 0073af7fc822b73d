// The tempo/pitch/rate processor behind NewDSP. 16-bit frames are converted
// to floats on the way in and out through buffers made once per handle, in
// chunks of kChunkFrames; blocks allocate nothing on our side (a Fine engine
// is made after a setting change or at a clear, never per block). The settings live
// in the handle and are applied again after every DSP_init, since opening a
// file does not send them again. One stage runs a stream at a time: the
// audio as it came (neutral settings, and rates SoundTouch cannot stretch,
// which pass through unchanged rather than fall silent), SoundTouch (Fast,
// dsplib/faststage.h) or Rubber Band (Fine, dsplib/finestage.h); a setting
// change that calls for another hands over to it in the middle of the stream,
// with a crossfade. Private to dsplib; callers outside use audiodsp.h; one
// thread at a time.
#pragma once

#include <soundtouch/FIFOSampleBuffer.h>

#include <cstdint>
#include <memory>

#include "dsplib/audiodsp.h"
#include "dsplib/faststage.h"
#include "dsplib/finestage.h"
#include "dsplib/history.h"
#include "dsplib/samples.h"
#include "dsplib/stage.h"

namespace tvx::dsp {

class TStretcher {
 public:
  static constexpr int32_t kChunkFrames = 4096;
  static constexpr int32_t kMaxChannels = kSoundTouchMaxChannels;
  // Rates (Hz) outside this range pass through unchanged; below 1 kHz
  // SoundTouch's windows are a few samples long.
  static constexpr int32_t kMinRate = DSP_MIN_RATE;
  static constexpr int32_t kMaxRate = DSP_MAX_RATE;
  static_assert(kMaxRate <= kSoundTouchMaxRate);
  // A stage that takes over in the middle of a stream is faded in over this
  // long while the one before fades out (equal power).
  static constexpr double kCrossfadeSeconds = 0.010;
  // The input kept for it: more than any engine holds.
  static constexpr double kHistorySeconds = 1.5;

  TStretcher();

  // A channel count outside 1 ... kMaxChannels leaves the processor unready:
  // input is dropped and nothing comes out.
  void Init(int32_t rate, int32_t channels);

  // A change of engine starts it afresh in the format set last; the caller
  // feeds it again from the position heard.
  void SetEngine(int32_t kind);

  void SetTempo(float percent);
  void SetSpeed(float percent);
  void SetPitch(float semitones);

  void Put(const int16_t* samples, int32_t frames);
  int32_t Get(int16_t* dest, int32_t maxFrames);
  int32_t GetFloats(float* dest, int32_t maxFrames);
  int32_t Latency() const;
  void Flush();
  void Clear();

 private:
  // A setting changed: the stage in use takes it, unless another must take
  // over (TakeOver, at the next frame in).
  void Changed(bool pitchMoved);

  TFineStretcher::EKind FineKind() const;

  // The stage the settings call for; a Fine engine of the kind they need is
  // made when there is none (a setting change, never a block).
  TStage& Wanted();

  // Another stage takes over in the middle of the stream: it is fed the input
  // from where the one in use has got to, so that its first output continues
  // that one's, and the two are crossfaded. One fade at a time: a change
  // during one takes over after it.
  void TakeOver();

  // Fills queue from stage until it holds want frames or the stage has none
  // ready.
  void Fill(TStage& stage, soundtouch::FIFOSampleBuffer& queue, int32_t want);

  int32_t Crossfade(float* dest, int32_t maxFrames);
  void EndCrossfade();

  TSettings FSettings;
  TPassStage FPass;
  TFastStage FFast;
  std::unique_ptr<TFineStage> FFine;        // the Fine engine of the kind in use
  std::unique_ptr<TFineStage> FFineBefore;  // one being faded out
  TStage* FCurrent = nullptr;
  TStage* FFading = nullptr;  // the stage fading out; none outside a fade
  // During a fade: what each stage gave that the other has not matched yet.
  soundtouch::FIFOSampleBuffer FNewQueue, FOldQueue;
  int32_t FFadeAt = 0, FFadeFrames = 1;  // frames
  THistory FHistory;
  // kChunkFrames frames of kMaxChannels each: the input as floats, the output
  // before its conversion, and a fade's scratch.
  std::unique_ptr<float[]> FIn, FOut, FScratch;
  bool FReady = false;
  bool FBypass = false;   // a rate the engines do not take
  bool FFlushed = false;  // no input since the last flush
  // The pitch changed while a stream ran: Fine engines are made for a moving
  // pitch from then on, until the next format.
  bool FPitchMoves = false;
  int32_t FKind = DSP_ENGINE_FAST;
  int32_t FRate = 44100;
  int32_t FChannels = 2;
};

}  // namespace tvx::dsp
