/*
 * Put passes input to SoundTouch, and on a stream's first block Start turns the engine's timing
 * offset into frames to drop or silence to give, which Get settles before engine output. Two
 * running tallies follow the audio: expected against given output bounds what is still due after
 * Flush, and source taken against source given yields the latency. Clear resets both but keeps the
 * settings.
 */
#include "dsplib/faststage.h"

#include <algorithm>
#include <cmath>

#include "dsplib/owed.h"

namespace tvx::dsp {

void TFastStage::Init(int32_t rate, int32_t channels) {
  Clear();
  FRate = rate;
  FChannels = channels;
  FSoundTouch.setSampleRate(static_cast<unsigned>(rate));
  FSoundTouch.setChannels(static_cast<unsigned>(channels));
  Apply(FSettings);
}

void TFastStage::Apply(const TSettings& s) {
  FSettings = s;
  FSoundTouch.setTempoChange(FSettings.tempo);
  FSoundTouch.setRateChange(FSettings.speed);
  FSoundTouch.setPitchSemiTones(static_cast<double>(FSettings.pitch));
}

void TFastStage::Put(const float* samples, int32_t frames) {
  if (!FStarted) Start();
  FFlushed = false;
  FTaken += frames;
  // Valued at the ratio in force now, so a later change leaves earlier input alone: 1000 frames at
  // ratio 2, then 1000 at 1, make 3000.
  FExpected += frames * FSettings.TimeRatio();
  FSoundTouch.putSamples(samples, static_cast<unsigned>(frames));
}

int32_t TFastStage::Get(float* dest, int32_t maxFrames) {
  while (FToDrop > 0) {
    // Dropped frames land in dest only as scratch, hence the cap at maxFrames.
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

void TFastStage::Flush() {
  if (FFlushed || !FStarted) return;
  FSoundTouch.flush();
  FFlushed = true;
}

int64_t TFastStage::TakeOverLead(int64_t available) {
  const double lead = Lead();
  if (lead <= 0) return 0;
  // Keeps Put from calling Start, which would add the lead as silence too. A lead of 600 at ratio
  // 1.5 asks for 400 frames: the tallies go to -400 and -600 and return to zero once those are
  // put.
  FStarted = true;
  const int64_t fed = std::min<int64_t>(available, std::llround(lead / FSettings.TimeRatio()));
  FTaken -= fed;
  FExpected -= fed * FSettings.TimeRatio();
  return fed;
}

void TFastStage::Clear() {
  FSoundTouch.clear();
  FFlushed = false;
  FStarted = false;
  FToDrop = FToPad = 0;
  FTaken = FGiven = 0;
  FExpected = FGivenSource = 0.0;
}

int32_t TFastStage::Latency() const {
  // FTaken stays negative until a taken-over lead has been put, hence the floor at 0.
  return static_cast<int32_t>(std::max(0L, std::lround(FTaken - FGivenSource)));
}

void TFastStage::Start() {
  FStarted = true;
  const double lead = Lead();
  if (lead > 0)
    FToPad = std::llround(lead);
  else
    FToDrop = std::llround(-lead);
}

double TFastStage::Lead() {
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
  // With window 3400, overlap 400 and skip 1500 this is 3400 - 200 - 750 = 2450; at tempo 0.5 and
  // rate 1 the lead is then 2450 frames.
  const double fromStart = window - overlap / 2.0 - std::min(skip, window) / 2.0;
  return fromStart * (1.0 / tempo - 1.0) / (resampledAfter ? rate : 1.0);
}

}  // namespace tvx::dsp
