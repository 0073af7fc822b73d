// The six effect settings as the window's sliders hold them, with the unit
// and range of each named here once. The window's sliders and labels and the
// command line's options are made from these; TProcessChain::Apply sends a
// value to the engine and the enhancers. A plain value, copied freely.
#pragma once

#include <cstdint>

#include "dsplib/audiodsp.h"
#include "effects/VocalReducer.h"

namespace tvx {

// lo ... hi, both included, in the setting's own unit.
struct TEffectRange {
  int32_t lo;
  int32_t hi;
  constexpr bool Contains(int32_t value) const { return value >= lo && value <= hi; }
};

struct TEffectSettings {
  // Speed (rate: tempo and pitch together) and tempo: a change in percent,
  // 0 = unchanged, the engine's whole range.
  static constexpr TEffectRange kSpeedRange{DSP_PERCENT_MIN, DSP_PERCENT_MAX};
  static constexpr TEffectRange kTempoRange{DSP_PERCENT_MIN, DSP_PERCENT_MAX};
  // Pitch: a change in tenths of a semitone.
  static constexpr int32_t kPitchStepsPerSemitone = 10;
  static constexpr int32_t kMaxPitchTenths = DSP_SEMITONES_MAX * kPitchStepsPerSemitone;
  static constexpr TEffectRange kPitchRange{-kMaxPitchTenths, kMaxPitchTenths};
  // Treble and bass: the enhancers' levels for channel 0, 0 = off. People see
  // them as 0 ... 100 percent, a percent being this many levels.
  static constexpr int32_t kMaxPercent = 100;
  static constexpr int32_t kTrebleLevelsPerPercent = 20;
  static constexpr int32_t kBassLevelsPerPercent = 100;
  static constexpr int32_t kMaxTrebleLevel = kMaxPercent * kTrebleLevelsPerPercent;
  static constexpr int32_t kMaxBassLevel = kMaxPercent * kBassLevelsPerPercent;
  static constexpr TEffectRange kTrebleRange{0, kMaxTrebleLevel};
  static constexpr TEffectRange kBassRange{0, kMaxBassLevel};

  // Percent, fractional as the engine takes them (the command line's 2.5);
  // the window's sliders set whole ones.
  double speedPercent = 0;
  double tempoPercent = 0;
  int32_t pitchTenths = 0;
  int32_t trebleLevel = 0;
  int32_t bassLevel = 0;
  // The centre above about 150 Hz lowered (stereo sources only), by this
  // many dB.
  bool vocalsDown = false;
  double vocalsDownDb = TDCVocalReducer::kDefaultDepthDb;
  // The stretch engine, DSP_ENGINE_FAST, DSP_ENGINE_FINE or
  // DSP_ENGINE_FINE_LIGHT.
  int32_t engine = DSP_ENGINE_FAST;
  // Prevent clipping: the enhancers work unclamped and a limiter ends the
  // chain. Off, the bytes are those of the chain without it.
  bool noClip = false;

  bool operator==(const TEffectSettings&) const = default;

  // Pitch as the engine takes it, in semitones.
  static float PitchSemitones(int32_t tenths) {
    return static_cast<float>(tenths) / static_cast<float>(kPitchStepsPerSemitone);
  }
  // A level in whole percent, truncated (the labels' number), and back.
  static int32_t TreblePercent(int32_t level) { return level / kTrebleLevelsPerPercent; }
  static int32_t BassPercent(int32_t level) { return level / kBassLevelsPerPercent; }
  static int32_t TrebleLevel(int32_t percent) { return percent * kTrebleLevelsPerPercent; }
  static int32_t BassLevel(int32_t percent) { return percent * kBassLevelsPerPercent; }
};

}  // namespace tvx
