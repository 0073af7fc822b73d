// The tempo/pitch/rate processor behind NewDSP, on SoundTouch. SoundTouch here
// works on float samples, so 16-bit frames are converted on the way in and out
// through one buffer per handle, in chunks of kChunkFrames: no call allocates
// on our side. The settings live in the handle and are applied again after
// every DSP_init, since opening a file does not send them again. A rate that
// SoundTouch cannot stretch passes through unchanged rather than fall silent.
// The Fine engine (fine.h) takes the same settings as ratios, and its own
// format at every DSP_init or change of engine.

#include <soundtouch/FIFOSampleBuffer.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "dsplib/audiodsp.h"
#include "dsplib/fine.h"
#include "dsplib/samples.h"

namespace tvx::dsp {
namespace {

// Float value clamped to lo ... hi; NaN gives 0 (no change).
float Bounded(float v, float lo, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi); }

class TStretcher {
 public:
  static constexpr int32_t kChunkFrames = 4096;
  static constexpr int32_t kMaxChannels = kSoundTouchMaxChannels;
  // Rates (Hz) outside this range pass through unchanged; below 1 kHz
  // SoundTouch's windows are a few samples long.
  static constexpr int32_t kMinRate = DSP_MIN_RATE;
  static constexpr int32_t kMaxRate = DSP_MAX_RATE;
  static_assert(kMaxRate <= kSoundTouchMaxRate);

  TStretcher() : FBuffer(std::make_unique<float[]>(kChunkFrames * kMaxChannels)) { Init(44100, 2); }

  // A channel count outside 1 ... kMaxChannels leaves the processor unready:
  // input is dropped and nothing comes out.
  void Init(int32_t rate, int32_t channels) {
    Clear();
    FPipe = nullptr;
    FFine.reset();
    FRate = rate;
    if (channels < 1 || channels > kMaxChannels) return;
    FChannels = channels;
    if (rate < kMinRate || rate > kMaxRate) {
      FBypass.setChannels(channels);
      FPipe = &FBypass;
      return;
    }
    if (FKind == DSP_ENGINE_FINE) {
      FFine = std::make_unique<TFineStretcher>(rate, channels, TimeRatio(), PitchScale());
      return;
    }
    FSoundTouch.setSampleRate(static_cast<unsigned>(rate));
    FSoundTouch.setChannels(static_cast<unsigned>(channels));
    FSoundTouch.setTempoChange(FTempo);
    FSoundTouch.setRateChange(FSpeed);
    FSoundTouch.setPitchSemiTones(static_cast<double>(FPitch));
    FPipe = &FSoundTouch;
  }

  // A change of engine starts it afresh in the format set last; the caller
  // feeds it again from the position heard.
  void SetEngine(int32_t kind) {
    kind = kind == DSP_ENGINE_FINE ? DSP_ENGINE_FINE : DSP_ENGINE_FAST;
    if (kind == FKind) return;
    FKind = kind;
    if (FPipe || FFine) Init(FRate, FChannels);
  }

  void SetTempo(float percent) {
    FTempo = Bounded(percent, DSP_PERCENT_MIN, DSP_PERCENT_MAX);
    FSoundTouch.setTempoChange(FTempo);
    FineRatios();
  }
  void SetSpeed(float percent) {
    FSpeed = Bounded(percent, DSP_PERCENT_MIN, DSP_PERCENT_MAX);
    FSoundTouch.setRateChange(FSpeed);
    FineRatios();
  }
  void SetPitch(float semitones) {
    FPitch = Bounded(semitones, -DSP_SEMITONES_MAX, DSP_SEMITONES_MAX);
    FSoundTouch.setPitchSemiTones(static_cast<double>(FPitch));
    FineRatios();
  }

  void Put(const int16_t* samples, int32_t frames) {
    if (FFine && samples && frames > 0) return FFine->Put(samples, frames);
    if (!FPipe || !samples || frames <= 0) return;
    if (!FStarted) Start();
    FFlushed = false;
    FTaken += frames;
    FExpected += frames * TimeRatio();
    while (frames > 0) {
      const int32_t n = std::min(frames, kChunkFrames);
      ToFloat(samples, FBuffer.get(), int64_t{n} * FChannels);
      FPipe->putSamples(FBuffer.get(), static_cast<unsigned>(n));
      samples += static_cast<size_t>(n) * FChannels;
      frames -= n;
    }
  }

  int32_t Get(int16_t* dest, int32_t maxFrames) {
    if (FFine && dest && maxFrames > 0) return FFine->Get(dest, maxFrames);
    if (!FPipe || !dest || maxFrames <= 0) return 0;
    while (FToDrop > 0) {
      const unsigned n = FPipe->receiveSamples(
          FBuffer.get(), static_cast<unsigned>(std::min<int64_t>(FToDrop, kChunkFrames)));
      if (n == 0) break;
      FToDrop -= n;
    }
    // After the flush the output is exactly what the input is worth: what the
    // start's lead or lag left over is cut from the tail or made up with
    // silence.
    const int64_t owed = FFlushed ? std::llround(FExpected) - FGiven : INT64_MAX;
    int32_t done = 0;
    while (done < maxFrames && owed - done > 0) {
      const int32_t want =
          static_cast<int32_t>(std::min<int64_t>({maxFrames - done, kChunkFrames, owed - done}));
      int32_t n = 0;
      if (FToPad > 0 && (FPipe->numSamples() > 0 || FFlushed)) {
        n = static_cast<int32_t>(std::min<int64_t>(want, FToPad));
        std::fill_n(FBuffer.get(), static_cast<size_t>(n) * FChannels, 0.0f);
        FToPad -= n;
      } else if (FToPad == 0) {
        n = static_cast<int32_t>(FPipe->receiveSamples(FBuffer.get(), static_cast<unsigned>(want)));
        if (n == 0 && FFlushed) {
          n = want;
          std::fill_n(FBuffer.get(), static_cast<size_t>(n) * FChannels, 0.0f);
        }
      }
      if (n <= 0) break;
      ToInt16(FBuffer.get(), dest + static_cast<size_t>(done) * FChannels, int64_t{n} * FChannels);
      done += n;
    }
    FGiven += done;
    FGivenSource += done / TimeRatio();
    return done;
  }

  int32_t Latency() {
    if (FFine) return FFine->Latency();
    if (FPipe == &FBypass) return static_cast<int32_t>(FBypass.numSamples());
    if (FPipe != &FSoundTouch) return 0;
    // Counted, not asked: SoundTouch's own counts leave out what its stages
    // hold between them.
    return static_cast<int32_t>(std::max(0L, std::lround(FTaken - FGivenSource)));
  }

  // SoundTouch pads with silence to push its tail out and counts the padding
  // as input, so a second flush in a row would yield more (silent) output. A
  // flush with no input since the last one therefore does nothing: the caller
  // flushes on every empty block at the end of a stream.
  void Flush() {
    if (FFine) return FFine->Flush();
    if (FPipe != &FSoundTouch || FFlushed) return;  // the bypass holds nothing back
    FSoundTouch.flush();
    FFlushed = true;
  }
  void Clear() {
    FSoundTouch.clear();
    FBypass.clear();
    FFlushed = false;
    FStarted = false;
    FToDrop = FToPad = 0;
    FTaken = FGiven = 0;
    FExpected = FGivenSource = 0.0;
    if (FFine) FFine->Clear();
  }

 private:
  // Rate and tempo both stretch; rate and pitch both raise.
  double TimeRatio() const { return 1.0 / ((1.0 + FTempo / 100.0) * (1.0 + FSpeed / 100.0)); }
  double PitchScale() const {
    return (1.0 + FSpeed / 100.0) * std::pow(2.0, static_cast<double>(FPitch) / 12.0);
  }
  // SoundTouch places each sequence it copies by the sequence's start, so a
  // sound inside one comes out offset by its distance from that start times
  // the change: early when slowed (its first copy is the one that counts),
  // late when sped up. The mean offset over a sequence is a constant of the
  // settings, taken back at the start of each stream in output frames: a
  // lead as silence before the first output, a lag as output dropped. At no
  // change of tempo in the stretch stage it is 0.
  void Start() {
    FStarted = true;
    if (FPipe != &FSoundTouch) return;
    const double pitch = std::pow(2.0, static_cast<double>(FPitch) / 12.0);
    const double rate = (1.0 + FSpeed / 100.0) * pitch;   // the resampling stage's
    const double tempo = (1.0 + FTempo / 100.0) / pitch;  // the stretch stage's
    if (tempo == 1.0) return;
    // The resampling stage runs first when it slows down, after the stretch
    // stage otherwise; the stretch stage's counts are in its own frames.
    const bool resampledAfter = rate > 1.0;
    const int32_t overlap =
        std::max(16, FRate * FSoundTouch.getSetting(SETTING_OVERLAP_MS) / 1000) / 8 * 8;
    const double outputSequence =
        FSoundTouch.getSetting(SETTING_NOMINAL_OUTPUT_SEQUENCE) * (resampledAfter ? rate : 1.0);
    const double skip =
        FSoundTouch.getSetting(SETTING_NOMINAL_INPUT_SEQUENCE) / (resampledAfter ? 1.0 : rate);
    const double window = outputSequence + overlap;
    const double fromStart = window - overlap / 2.0 - std::min(skip, window) / 2.0;
    const double lead = fromStart * (1.0 / tempo - 1.0) / (resampledAfter ? rate : 1.0);
    if (lead > 0)
      FToPad = std::llround(lead);
    else
      FToDrop = std::llround(-lead);
  }
  void FineRatios() {
    if (FFine) FFine->SetRatios(TimeRatio(), PitchScale());
  }

  soundtouch::SoundTouch FSoundTouch;
  soundtouch::FIFOSampleBuffer FBypass;         // for rates SoundTouch cannot take
  soundtouch::FIFOSamplePipe* FPipe = nullptr;  // one of the two; none: unready
  std::unique_ptr<float[]> FBuffer;             // kChunkFrames frames of kMaxChannels
  bool FFlushed = false;                        // no input since the last flush
  bool FStarted = false;                        // input taken since the clear
  // Fast: output frames still to drop or to give as silence at the start.
  int64_t FToDrop = 0;
  int64_t FToPad = 0;
  int64_t FGiven = 0;      // output frames given since the clear
  double FExpected = 0.0;  // output frames the input taken is worth
  // Fast: frames taken in since the clear, and those given out on the source's
  // timeline.
  int64_t FTaken = 0;
  double FGivenSource = 0.0;
  std::unique_ptr<TFineStretcher> FFine;  // the Fine engine in use; none: Fast
  int32_t FKind = DSP_ENGINE_FAST;
  int32_t FRate = 44100;
  int32_t FChannels = 2;
  float FTempo = 0.0f;  // percent
  float FSpeed = 0.0f;  // percent
  float FPitch = 0.0f;  // semitones
};

// Runs f on the handle's processor; a null handle is ignored and nothing
// thrown inside leaves through the C interface.
template <typename F>
void Guard(void* dsp, F&& f) {
  if (!dsp) return;
  try {
    f(*static_cast<TStretcher*>(dsp));
  } catch (...) {
  }
}

}  // namespace
}  // namespace tvx::dsp

using tvx::dsp::Guard;
using tvx::dsp::TStretcher;

extern "C" void* NewDSP(void) {
  try {
    return new tvx::dsp::TStretcher();
  } catch (...) {
    return nullptr;
  }
}

// The four zeros and the one carry no meaning for SoundTouch.
extern "C" void DSP_init(void* dsp, int32_t sampleRate, int32_t channels, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  Guard(dsp, [&](TStretcher& s) { s.Init(sampleRate, channels); });
}

extern "C" void DSP_engine(void* dsp, int32_t kind) {
  Guard(dsp, [&](TStretcher& s) { s.SetEngine(kind); });
}

extern "C" void DSP_tempo(void* dsp, float percent) {
  Guard(dsp, [&](TStretcher& s) { s.SetTempo(percent); });
}

extern "C" void DSP_pitch(void* dsp, float semitones) {
  Guard(dsp, [&](TStretcher& s) { s.SetPitch(semitones); });
}

extern "C" void DSP_speed(void* dsp, float percent) {
  Guard(dsp, [&](TStretcher& s) { s.SetSpeed(percent); });
}

extern "C" void DSP_putsamples(void* dsp, const int16_t* samples, int32_t frames) {
  Guard(dsp, [&](TStretcher& s) { s.Put(samples, frames); });
}

extern "C" int32_t DSP_getsamples(void* dsp, int16_t* dest, int32_t maxFrames) {
  int32_t frames = 0;
  Guard(dsp, [&](TStretcher& s) { frames = s.Get(dest, maxFrames); });
  return frames;
}

extern "C" int32_t DSP_latency(void* dsp) {
  int32_t frames = 0;
  Guard(dsp, [&](TStretcher& s) { frames = s.Latency(); });
  return frames;
}

extern "C" void DSP_flush(void* dsp) {
  Guard(dsp, [](TStretcher& s) { s.Flush(); });
}

extern "C" void DSP_clear(void* dsp) {
  Guard(dsp, [](TStretcher& s) { s.Clear(); });
}

extern "C" void DeleteDSP(void* dsp) { delete static_cast<TStretcher*>(dsp); }

extern "C" const char* DSP_version(void) { return soundtouch::SoundTouch::getVersionString(); }
