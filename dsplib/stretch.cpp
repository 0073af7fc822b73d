// The tempo/pitch/rate processor behind NewDSP. 16-bit frames are converted
// to floats on the way in and out through buffers made once per handle, in
// chunks of kChunkFrames; blocks allocate nothing on our side (a Fine engine
// is made after a setting change or at a clear, never per block). The settings live
// in the handle and are applied again after every DSP_init, since opening a
// file does not send them again. One stage runs a stream at a time: the
// audio as it came (neutral settings, and rates SoundTouch cannot stretch,
// which pass through unchanged rather than fall silent), SoundTouch (Fast)
// or Rubber Band (Fine, fine.h, which takes the settings as ratios).

#include <soundtouch/FIFOSampleBuffer.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "dsplib/audiodsp.h"
#include "dsplib/fine.h"
#include "dsplib/owed.h"
#include "dsplib/samples.h"

namespace tvx::dsp {
namespace {

// Float value clamped to lo ... hi; NaN gives 0 (no change).
float Bounded(float v, float lo, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi); }

constexpr int32_t kChunkFrames = 4096;
constexpr int32_t kMaxChannels = kSoundTouchMaxChannels;

// The settings a stage stretches by, as the handle holds them.
struct TSettings {
  float tempo = 0.0f;  // percent
  float speed = 0.0f;  // percent
  float pitch = 0.0f;  // semitones
  // Rate and tempo both stretch; rate and pitch both raise.
  double TimeRatio() const { return 1.0 / ((1.0 + tempo / 100.0) * (1.0 + speed / 100.0)); }
  double PitchScale() const {
    return (1.0 + speed / 100.0) * std::pow(2.0, static_cast<double>(pitch) / 12.0);
  }
  bool Neutral() const { return TimeRatio() == 1.0 && PitchScale() == 1.0; }
};

// What runs a stream, or the part of one since it took over. Frames are
// interleaved floats at full scale 1.0, in and out.
class TStage {
 public:
  virtual ~TStage() = default;
  virtual void Put(const float* samples, int32_t frames) = 0;
  virtual int32_t Get(float* dest, int32_t maxFrames) = 0;
  virtual void Flush() = 0;
  virtual void Clear() = 0;
  // Source frames taken in and not yet given back.
  virtual int32_t Latency() const = 0;
  // For a stage that takes over in the middle of a stream, cleared: the
  // source frames before the position reached that it must be fed as well,
  // so that its first output is the frame at that position.
  // At most available.
  virtual int64_t TakeOverLead(int64_t /*available*/) { return 0; }
  // The settings it stretches by from the next frame in, and those it has.
  virtual void Apply(const TSettings& /*s*/) {}
  virtual TSettings Running() const { return {}; }
  // Fed, when it takes over, what the one before holds at that one's
  // settings (a phase vocoder, which then matches it over the fade), or at
  // its own (SoundTouch, whose start at one tempo and change to another would
  // open a gap).
  virtual bool PrimedAtTheSettingsBefore() const { return false; }
};

// The audio as it came: at neutral settings, and at rates the engines cannot
// take. It delays by what was put into it ahead of the first Get (nothing
// from a clear).
class TPassStage final : public TStage {
 public:
  void SetChannels(int32_t channels) { FQueue.setChannels(static_cast<unsigned>(channels)); }
  void Put(const float* samples, int32_t frames) override {
    FQueue.putSamples(samples, static_cast<unsigned>(frames));
  }
  int32_t Get(float* dest, int32_t maxFrames) override {
    return static_cast<int32_t>(FQueue.receiveSamples(dest, static_cast<unsigned>(maxFrames)));
  }
  void Flush() override {}
  void Clear() override { FQueue.clear(); }
  int32_t Latency() const override { return static_cast<int32_t>(FQueue.numSamples()); }

 private:
  soundtouch::FIFOSampleBuffer FQueue;
};

// The Fast engine: SoundTouch, its start offset taken back and its flushed
// tail cut to what the input is worth.
class TFastStage final : public TStage {
 public:
  void Init(int32_t rate, int32_t channels) {
    Clear();
    FRate = rate;
    FChannels = channels;
    FSoundTouch.setSampleRate(static_cast<unsigned>(rate));
    FSoundTouch.setChannels(static_cast<unsigned>(channels));
    Apply(FSettings);
  }
  TSettings Running() const override { return FSettings; }
  void Apply(const TSettings& s) override {
    FSettings = s;
    FSoundTouch.setTempoChange(FSettings.tempo);
    FSoundTouch.setRateChange(FSettings.speed);
    FSoundTouch.setPitchSemiTones(static_cast<double>(FSettings.pitch));
  }

  void Put(const float* samples, int32_t frames) override {
    if (!FStarted) Start();
    FFlushed = false;
    FTaken += frames;
    FExpected += frames * FSettings.TimeRatio();
    FSoundTouch.putSamples(samples, static_cast<unsigned>(frames));
  }

  int32_t Get(float* dest, int32_t maxFrames) override {
    while (FToDrop > 0) {
      const unsigned n = FSoundTouch.receiveSamples(
          dest, static_cast<unsigned>(std::min<int64_t>(FToDrop, maxFrames)));
      if (n == 0) break;
      FToDrop -= n;
    }
    // After the flush what the start's lead or lag left over is cut from the
    // tail or made up with silence.
    const int32_t done = GiveOwed(
        FFlushed, std::llround(FExpected) - FGiven, dest, maxFrames, FChannels, maxFrames,
        [this](float* out, int32_t want) {
          if (FToPad > 0 && (FSoundTouch.numSamples() > 0 || FFlushed)) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(want, FToPad));
            std::fill_n(out, static_cast<size_t>(n) * FChannels, 0.0f);
            FToPad -= n;
            return n;
          }
          if (FToPad > 0) return 0;
          return static_cast<int32_t>(FSoundTouch.receiveSamples(out, static_cast<unsigned>(want)));
        });
    FGiven += done;
    FGivenSource += done / FSettings.TimeRatio();
    return done;
  }

  // SoundTouch pads with silence to push its tail out and counts the padding
  // as input, so a second flush in a row would yield more (silent) output. A
  // flush with no input since the last one therefore does nothing: the caller
  // flushes on every empty block at the end of a stream.
  void Flush() override {
    if (FFlushed || !FStarted) return;
    FSoundTouch.flush();
    FFlushed = true;
  }

  // A lead is not given as silence: the stage is fed that much more of the
  // source from before the position instead, which its early output then
  // puts at the position. Those frames are not counted as taken.
  int64_t TakeOverLead(int64_t available) override {
    const double lead = Lead();
    if (lead <= 0) return 0;
    FStarted = true;
    const int64_t fed = std::min<int64_t>(available, std::llround(lead / FSettings.TimeRatio()));
    FTaken -= fed;
    FExpected -= fed * FSettings.TimeRatio();
    return fed;
  }

  void Clear() override {
    FSoundTouch.clear();
    FFlushed = false;
    FStarted = false;
    FToDrop = FToPad = 0;
    FTaken = FGiven = 0;
    FExpected = FGivenSource = 0.0;
  }

  // Counted, not asked: SoundTouch's own counts leave out what its stages
  // hold between them.
  int32_t Latency() const override {
    return static_cast<int32_t>(std::max(0L, std::lround(FTaken - FGivenSource)));
  }

 private:
  // SoundTouch places each sequence it copies by the sequence's start, so a
  // sound inside one comes out offset by its distance from that start times
  // the change: early when slowed (its first copy is the one that counts),
  // late when sped up. The mean offset over a sequence is a constant of the
  // settings, taken back at the start of each stream in output frames: a
  // lead as silence before the first output, a lag as output dropped. At no
  // change of tempo in the stretch stage it is 0.
  void Start() {
    FStarted = true;
    const double lead = Lead();
    if (lead > 0)
      FToPad = std::llround(lead);
    else
      FToDrop = std::llround(-lead);
  }
  // In output frames; negative: a lag.
  double Lead() {
    const double pitch = std::pow(2.0, static_cast<double>(FSettings.pitch) / 12.0);
    const double rate = (1.0 + FSettings.speed / 100.0) * pitch;   // the resampling stage's
    const double tempo = (1.0 + FSettings.tempo / 100.0) / pitch;  // the stretch stage's
    if (tempo == 1.0) return 0.0;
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
    return fromStart * (1.0 / tempo - 1.0) / (resampledAfter ? rate : 1.0);
  }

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

// The Fine engine as a stage.
class TFineStage final : public TStage {
 public:
  TFineStage(int32_t rate, int32_t channels, const TSettings& s, TFineStretcher::EKind kind)
      : FFine(rate, channels, s.TimeRatio(), s.PitchScale(), kind), FSettings(s), FRate(rate) {}
  TFineStretcher& Engine() { return FFine; }
  void Apply(const TSettings& s) override {
    FSettings = s;
    FFine.SetRatios(s.TimeRatio(), s.PitchScale());
  }
  TSettings Running() const override { return FSettings; }
  bool PrimedAtTheSettingsBefore() const override { return true; }
  // Run in, so that its first output is not the ramp of a fresh start.
  int64_t TakeOverLead(int64_t available) override {
    const int64_t frames = std::min<int64_t>(available, std::llround(FRate * kRunInSeconds));
    FFine.RunIn(frames);
    return frames;
  }
  void Put(const float* samples, int32_t frames) override { FFine.Put(samples, frames); }
  int32_t Get(float* dest, int32_t maxFrames) override { return FFine.Get(dest, maxFrames); }
  void Flush() override { FFine.Flush(); }
  void Clear() override { FFine.Clear(); }
  int32_t Latency() const override { return FFine.Latency(); }

 private:
  static constexpr double kRunInSeconds = 0.2;
  TFineStretcher FFine;
  TSettings FSettings;
  int32_t FRate;
};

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

class TStretcher {
 public:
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

  TStretcher()
      : FIn(std::make_unique<float[]>(kChunkFrames * kMaxChannels)),
        FOut(std::make_unique<float[]>(kChunkFrames * kMaxChannels)),
        FScratch(std::make_unique<float[]>(kChunkFrames * kMaxChannels)) {
    Init(44100, 2);
  }

  // A channel count outside 1 ... kMaxChannels leaves the processor unready:
  // input is dropped and nothing comes out.
  void Init(int32_t rate, int32_t channels) {
    FCurrent = FFading = nullptr;
    FFine.reset();
    FFineBefore.reset();
    FPitchMoves = false;
    FRate = rate;
    FReady = channels >= 1 && channels <= kMaxChannels;
    if (!FReady) return;
    FChannels = channels;
    FBypass = rate < kMinRate || rate > kMaxRate;
    FPass.SetChannels(channels);
    FNewQueue.setChannels(static_cast<unsigned>(channels));
    FOldQueue.setChannels(static_cast<unsigned>(channels));
    FHistory.Init(static_cast<int32_t>(std::clamp(rate, kMinRate, kMaxRate) * kHistorySeconds),
                  channels);
    if (!FBypass) FFast.Init(rate, channels);
    Clear();
  }

  // A change of engine starts it afresh in the format set last; the caller
  // feeds it again from the position heard.
  void SetEngine(int32_t kind) {
    if (kind != DSP_ENGINE_FINE && kind != DSP_ENGINE_FINE_LIGHT) kind = DSP_ENGINE_FAST;
    if (kind == FKind) return;
    FKind = kind;
    if (FReady) Init(FRate, FChannels);
  }

  void SetTempo(float percent) {
    FSettings.tempo = Bounded(percent, DSP_PERCENT_MIN, DSP_PERCENT_MAX);
    Changed(false);
  }
  void SetSpeed(float percent) {
    const double pitchBefore = FSettings.PitchScale();
    FSettings.speed = Bounded(percent, DSP_PERCENT_MIN, DSP_PERCENT_MAX);
    Changed(FSettings.PitchScale() != pitchBefore);
  }
  void SetPitch(float semitones) {
    const double pitchBefore = FSettings.PitchScale();
    FSettings.pitch = Bounded(semitones, -DSP_SEMITONES_MAX, DSP_SEMITONES_MAX);
    Changed(FSettings.PitchScale() != pitchBefore);
  }

  void Put(const int16_t* samples, int32_t frames) {
    if (!FReady || !samples || frames <= 0) return;
    TakeOver();
    FFlushed = false;
    while (frames > 0) {
      const int32_t n = std::min(frames, kChunkFrames);
      ToFloat(samples, FIn.get(), int64_t{n} * FChannels);
      FHistory.Push(FIn.get(), n);
      FCurrent->Put(FIn.get(), n);
      if (FFading) FFading->Put(FIn.get(), n);
      samples += static_cast<size_t>(n) * FChannels;
      frames -= n;
    }
  }

  int32_t Get(int16_t* dest, int32_t maxFrames) {
    if (!dest) return 0;
    int32_t done = 0;
    while (done < maxFrames) {
      const int32_t n = GetFloats(FOut.get(), std::min(maxFrames - done, kChunkFrames));
      if (n <= 0) break;
      ToInt16(FOut.get(), dest + static_cast<size_t>(done) * FChannels, int64_t{n} * FChannels);
      done += n;
    }
    return done;
  }

  int32_t GetFloats(float* dest, int32_t maxFrames) {
    if (!FReady || !dest || maxFrames <= 0) return 0;
    int32_t done = FFading ? Crossfade(dest, maxFrames) : 0;
    if (FFading) return done;
    // What the stage gave during the fade and the old one had not matched
    // comes first.
    if (done < maxFrames && FNewQueue.numSamples() > 0)
      done += static_cast<int32_t>(FNewQueue.receiveSamples(
          dest + static_cast<size_t>(done) * FChannels, static_cast<unsigned>(maxFrames - done)));
    if (done < maxFrames)
      done += FCurrent->Get(dest + static_cast<size_t>(done) * FChannels, maxFrames - done);
    return done;
  }

  int32_t Latency() const {
    if (!FReady) return 0;
    const double queued = FNewQueue.numSamples() / (FBypass ? 1.0 : FSettings.TimeRatio());
    return FCurrent->Latency() + static_cast<int32_t>(std::lround(queued));
  }

  void Flush() {
    if (!FReady || FHistory.Taken() == 0) return;
    FFlushed = true;
    FCurrent->Flush();
    if (FFading) FFading->Flush();
  }

  void Clear() {
    if (!FReady) return;
    EndCrossfade();
    FNewQueue.clear();
    FHistory.Clear();
    FFlushed = false;
    FPass.Clear();
    if (!FBypass) FFast.Clear();
    if (FFine) FFine->Clear();
    FCurrent = &Wanted();
  }

 private:
  // A setting changed: the stage in use takes it, unless another must take
  // over (TakeOver, at the next frame in).
  void Changed(bool pitchMoved) {
    if (FBypass || !FReady) return;
    if (pitchMoved && FHistory.Taken() > 0) FPitchMoves = true;
    // The stages that run take the change, but not one that is about to be
    // handed over from (a fixed-pitch engine that has started is not told a
    // new pitch: one made for a moving pitch takes over from it).
    const bool fixedPitchRuns = FFine && FPitchMoves && FFine->Engine().Started() &&
                                FFine->Engine().Kind() == TFineStretcher::EKind::kFixedPitch;
    if (&FFast != FFading) FFast.Apply(FSettings);
    if (FFine && FFine.get() != FFading && !fixedPitchRuns) FFine->Apply(FSettings);
    if (FHistory.Taken() == 0) FCurrent = &Wanted();
  }

  TFineStretcher::EKind FineKind() const {
    if (FKind == DSP_ENGINE_FINE_LIGHT) return TFineStretcher::EKind::kLight;
    return FPitchMoves ? TFineStretcher::EKind::kMovingPitch : TFineStretcher::EKind::kFixedPitch;
  }

  // The stage the settings call for; a Fine engine of the kind they need is
  // made when there is none (a setting change, never a block).
  TStage& Wanted() {
    if (FBypass || FSettings.Neutral()) return FPass;
    if (FKind == DSP_ENGINE_FAST) return FFast;
    if (FFine && FFine->Engine().Kind() == FineKind()) return *FFine;
    // One still running stays until it has faded out.
    if (FFine && FFine.get() == FCurrent && FHistory.Taken() > 0) {
      if (FFading && FFineBefore.get() == FFading) return *FCurrent;  // after the fade
      FFineBefore = std::move(FFine);
    }
    FFine = std::make_unique<TFineStage>(FRate, FChannels, FSettings, FineKind());
    return *FFine;
  }

  // Another stage takes over in the middle of the stream: it is fed the input
  // from where the one in use has got to, so that its first output continues
  // that one's, and the two are crossfaded. One fade at a time: a change
  // during one takes over after it.
  void TakeOver() {
    if (FFading) return;
    TStage& wanted = Wanted();
    if (&wanted == FCurrent) return;
    if (FHistory.Taken() == 0) {
      FCurrent = &wanted;
      return;
    }
    const int64_t at = FHistory.Taken() - Latency();
    wanted.Clear();
    wanted.Apply(wanted.PrimedAtTheSettingsBefore() ? FCurrent->Running() : FSettings);
    FHistory.Replay(at - wanted.TakeOverLead(FHistory.Before(at)), wanted);
    wanted.Apply(FSettings);
    FFading = FCurrent;
    FCurrent = &wanted;
    // What the last fade left queued is the output of the one now fading out.
    FOldQueue.clear();
    FOldQueue.moveSamples(FNewQueue);
    FFadeAt = 0;
    FFadeFrames = std::max(1, static_cast<int32_t>(std::lround(FRate * kCrossfadeSeconds)));
  }

  // Fills queue from stage until it holds want frames or the stage has none
  // ready.
  void Fill(TStage& stage, soundtouch::FIFOSampleBuffer& queue, int32_t want) {
    while (static_cast<int32_t>(queue.numSamples()) < want) {
      const int32_t n = stage.Get(
          FScratch.get(), std::min(kChunkFrames, want - static_cast<int32_t>(queue.numSamples())));
      if (n <= 0) break;
      queue.putSamples(FScratch.get(), static_cast<unsigned>(n));
    }
  }

  int32_t Crossfade(float* dest, int32_t maxFrames) {
    int32_t done = 0;
    while (done < maxFrames && FFading) {
      const int32_t want = std::min({maxFrames - done, kChunkFrames, FFadeFrames - FFadeAt});
      Fill(*FCurrent, FNewQueue, want);
      Fill(*FFading, FOldQueue, want);
      const int32_t n = std::min({want, static_cast<int32_t>(FNewQueue.numSamples()),
                                  static_cast<int32_t>(FOldQueue.numSamples())});
      if (n == 0) {
        // At the stream's end the one that has run out ends the fade.
        if (FFlushed) EndCrossfade();
        break;
      }
      const float* in = FNewQueue.ptrBegin();
      const float* old = FOldQueue.ptrBegin();
      float* out = dest + static_cast<size_t>(done) * FChannels;
      for (int32_t i = 0; i < n; ++i) {
        const double x = (FFadeAt + i + 0.5) / FFadeFrames * (M_PI / 2);
        const auto up = static_cast<float>(std::sin(x)), down = static_cast<float>(std::cos(x));
        for (int32_t c = 0; c < FChannels; ++c) {
          const size_t k = static_cast<size_t>(i) * FChannels + c;
          out[k] = in[k] * up + old[k] * down;
        }
      }
      FNewQueue.receiveSamples(static_cast<unsigned>(n));
      FOldQueue.receiveSamples(static_cast<unsigned>(n));
      FFadeAt += n;
      done += n;
      if (FFadeAt >= FFadeFrames) EndCrossfade();
    }
    return done;
  }

  void EndCrossfade() {
    if (FFading && FFading != FCurrent) FFading->Clear();
    FFading = nullptr;
    FOldQueue.clear();
    if (FFineBefore && FFineBefore.get() != FCurrent) FFineBefore.reset();
  }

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

extern "C" int32_t DSP_getfloats(void* dsp, float* dest, int32_t maxFrames) {
  int32_t frames = 0;
  Guard(dsp, [&](TStretcher& s) { frames = s.GetFloats(dest, maxFrames); });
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
