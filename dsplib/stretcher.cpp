/*
 * Turns 16-bit or float reads and 16-bit writes into one stretched stream, swapping the stage that
 * runs it without a gap. Input goes to the current stage, to a fading one if there is one, and
 * into a history. A setting change in mid-stream just updates settings; the next Put compares the
 * stage wanted with the current one, replays history into the newcomer and starts a fade. Reads
 * then mix both stages until the fade has run its length, and after that drain the new stage's
 * leftovers before pulling from it directly.
 */
#include "dsplib/stretcher.h"

#include <algorithm>
#include <cmath>

namespace tvx::dsp {

namespace {
// Float value clamped to lo ... hi; NaN gives 0 (no change).
float Bounded(float v, float lo, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi); }
}  // namespace

TStretcher::TStretcher()
    : FIn(std::make_unique<float[]>(kChunkFrames * kMaxChannels)),
      FOut(std::make_unique<float[]>(kChunkFrames * kMaxChannels)),
      FScratch(std::make_unique<float[]>(kChunkFrames * kMaxChannels)) {
  Init(44100, 2);
}

void TStretcher::Init(int32_t rate, int32_t channels) {
  // Dropped before the engines they may point into are destroyed, since the Clear below would
  // otherwise call into a dead stage through FFading. FSettings is left alone and so carries over
  // to the new format.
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
  // At 44100 Hz this is 66150 frames. The clamp bounds the buffer when the rate is zero, negative
  // or huge.
  FHistory.Init(static_cast<int32_t>(std::clamp(rate, kMinRate, kMaxRate) * kHistorySeconds),
                channels);
  if (!FBypass) FFast.Init(rate, channels);
  Clear();
}

void TStretcher::SetEngine(int32_t kind) {
  if (kind != DSP_ENGINE_FINE && kind != DSP_ENGINE_FINE_LIGHT) kind = DSP_ENGINE_FAST;
  if (kind == FKind) return;
  FKind = kind;
  if (FReady) Init(FRate, FChannels);
}

void TStretcher::SetTempo(float percent) {
  FSettings.tempo = Bounded(percent, DSP_PERCENT_MIN, DSP_PERCENT_MAX);
  Changed(false);
}

void TStretcher::SetSpeed(float percent) {
  const double pitchBefore = FSettings.PitchScale();
  FSettings.speed = Bounded(percent, DSP_PERCENT_MIN, DSP_PERCENT_MAX);
  // Speed raises the pitch as well as shortening the stream, so it can move the pitch too.
  // Comparing the scales means that a repeated or clamped value that changes nothing does not
  // count as a move.
  Changed(FSettings.PitchScale() != pitchBefore);
}

void TStretcher::SetPitch(float semitones) {
  const double pitchBefore = FSettings.PitchScale();
  FSettings.pitch = Bounded(semitones, -DSP_SEMITONES_MAX, DSP_SEMITONES_MAX);
  Changed(FSettings.PitchScale() != pitchBefore);
}

void TStretcher::Put(const int16_t* samples, int32_t frames) {
  if (!FReady || !samples || frames <= 0) return;
  // Comes before the new frames enter the history: the replay covers just the earlier input, and
  // the loop then feeds this block once to both stages.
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

int32_t TStretcher::Get(int16_t* dest, int32_t maxFrames) {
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

int32_t TStretcher::GetFloats(float* dest, int32_t maxFrames) {
  if (!FReady || !dest || maxFrames <= 0) return 0;
  int32_t done = FFading ? Crossfade(dest, maxFrames) : 0;
  // Still fading means one stage ran short. Reading the current stage directly now would hand out
  // frames that have yet to be mixed.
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

int32_t TStretcher::Latency() const {
  if (!FReady) return 0;
  // The queue holds output frames, so they are divided by output per input: at tempo +100 the
  // ratio is 0.5, and 441 queued frames count as 882 source frames.
  const double queued = FNewQueue.numSamples() / (FBypass ? 1.0 : FSettings.TimeRatio());
  return FCurrent->Latency() + static_cast<int32_t>(std::lround(queued));
}

void TStretcher::Flush() {
  if (!FReady || FHistory.Taken() == 0) return;
  FFlushed = true;
  FCurrent->Flush();
  if (FFading) FFading->Flush();
}

void TStretcher::Clear() {
  if (!FReady) return;
  EndCrossfade();
  FNewQueue.clear();
  FHistory.Clear();
  FFlushed = false;
  FPass.Clear();
  if (!FBypass) FFast.Clear();
  if (FFine) FFine->Clear();
  // Chosen after the history is emptied, because Wanted keeps a running Fine engine alive for a
  // fade while frames are counted as taken.
  FCurrent = &Wanted();
}

void TStretcher::Changed(bool pitchMoved) {
  if (FBypass || !FReady) return;
  if (pitchMoved && FHistory.Taken() > 0) FPitchMoves = true;
  // The stages that run take the change, but not one that is about to be
  // handed over from (a fixed-pitch engine that has started is not told a
  // new pitch: one made for a moving pitch takes over from it).
  const bool fixedPitchRuns = FFine && FPitchMoves && FFine->Engine().Started() &&
                              FFine->Engine().Kind() == TFineStretcher::EKind::kFixedPitch;
  if (&FFast != FFading) FFast.Apply(FSettings);
  if (FFine && FFine.get() != FFading && !fixedPitchRuns) FFine->Apply(FSettings);
  // With nothing fed there is nothing to fade from, so the stage is swapped at once; otherwise the
  // swap waits for the next Put.
  if (FHistory.Taken() == 0) FCurrent = &Wanted();
}

TFineStretcher::EKind TStretcher::FineKind() const {
  if (FKind == DSP_ENGINE_FINE_LIGHT) return TFineStretcher::EKind::kLight;
  return FPitchMoves ? TFineStretcher::EKind::kMovingPitch : TFineStretcher::EKind::kFixedPitch;
}

TStage& TStretcher::Wanted() {
  if (FBypass || FSettings.Neutral()) return FPass;
  if (FKind == DSP_ENGINE_FAST) return FFast;
  if (FFine && FFine->Engine().Kind() == FineKind()) return *FFine;
  // One still running stays until it has faded out.
  if (FFine && FFine.get() == FCurrent && FHistory.Taken() > 0) {
    if (FFading && FFineBefore.get() == FFading) return *FCurrent;  // after the fade
    // The move changes the owner but not the address, so FCurrent stays valid while the
    // replacement is built.
    FFineBefore = std::move(FFine);
  }
  FFine = std::make_unique<TFineStage>(FRate, FChannels, FSettings, FineKind());
  return *FFine;
}

void TStretcher::TakeOver() {
  if (FFading) return;
  TStage& wanted = Wanted();
  if (&wanted == FCurrent) return;
  if (FHistory.Taken() == 0) {
    FCurrent = &wanted;
    return;
  }
  // The first source frame not yet handed out. With 44100 taken and a latency of 4100 it is 40000;
  // a Fine engine at 44100 Hz asks for a lead of 8820 frames, so the replay starts at 31180.
  const int64_t at = FHistory.Taken() - Latency();
  wanted.Clear();
  wanted.Apply(wanted.PrimedAtTheSettingsBefore() ? FCurrent->Running() : FSettings);
  FHistory.Replay(at - wanted.TakeOverLead(FHistory.Before(at)), wanted);
  // Replayed input went in at the settings chosen above; input from here on is stretched by the
  // new ones.
  wanted.Apply(FSettings);
  FFading = FCurrent;
  FCurrent = &wanted;
  // What the last fade left queued is the output of the one now fading out.
  FOldQueue.clear();
  // Must follow the Latency call above, which counts these frames as not yet given back.
  FOldQueue.moveSamples(FNewQueue);
  FFadeAt = 0;
  FFadeFrames = std::max(1, static_cast<int32_t>(std::lround(FRate * kCrossfadeSeconds)));
}

void TStretcher::Fill(TStage& stage, soundtouch::FIFOSampleBuffer& queue, int32_t want) {
  while (static_cast<int32_t>(queue.numSamples()) < want) {
    const int32_t n = stage.Get(
        FScratch.get(), std::min(kChunkFrames, want - static_cast<int32_t>(queue.numSamples())));
    if (n <= 0) break;
    queue.putSamples(FScratch.get(), static_cast<unsigned>(n));
  }
}

int32_t TStretcher::Crossfade(float* dest, int32_t maxFrames) {
  int32_t done = 0;
  while (done < maxFrames && FFading) {
    const int32_t want = std::min({maxFrames - done, kChunkFrames, FFadeFrames - FFadeAt});
    Fill(*FCurrent, FNewQueue, want);
    Fill(*FFading, FOldQueue, want);
    const int32_t n = std::min({want, static_cast<int32_t>(FNewQueue.numSamples()),
                                static_cast<int32_t>(FOldQueue.numSamples())});
    // Before a flush an empty side just means more input is needed, so the fade stays open and
    // resumes at FFadeAt.
    if (n == 0) {
      // At the stream's end the one that has run out ends the fade.
      if (FFlushed) EndCrossfade();
      break;
    }
    const float* in = FNewQueue.ptrBegin();
    const float* old = FOldQueue.ptrBegin();
    float* out = dest + static_cast<size_t>(done) * FChannels;
    for (int32_t i = 0; i < n; ++i) {
      // Sine and cosine gains keep the summed power constant. In a 441-frame fade, frame 220 gives
      // 220.5 / 441 = 0.5, so both gains are about 0.707.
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

void TStretcher::EndCrossfade() {
  // Cleared before FFineBefore is released, as both may refer to the same engine. FNewQueue is
  // kept, because its frames are the next output.
  if (FFading && FFading != FCurrent) FFading->Clear();
  FFading = nullptr;
  FOldQueue.clear();
  if (FFineBefore && FFineBefore.get() != FCurrent) FFineBefore.reset();
}

}  // namespace tvx::dsp
