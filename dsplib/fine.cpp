#include "dsplib/fine.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsplib/audiodsp.h"
#include "dsplib/owed.h"

namespace tvx::dsp {

namespace {
using RubberBand::RubberBandStretcher;

// Real time so that a block in gives what it gives whether played or saved;
// one thread, so that the output never depends on scheduling. The faster
// pitch method costs a tenth to a quarter less at the same measured quality,
// but the library warns against it for a pitch that moves while it runs, and
// raising the pitch it puts onsets about 4 ms earlier than the start delay it
// reports says: so it runs for a fixed pitch that is not raised.
RubberBandStretcher::Options OptionsFor(TFineStretcher::EKind kind, bool highSpeed) {
  RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime |
                                         RubberBandStretcher::OptionEngineFiner |
                                         RubberBandStretcher::OptionThreadingNever;
  if (kind == TFineStretcher::EKind::kLight) options |= RubberBandStretcher::OptionWindowShort;
  return options | (highSpeed ? RubberBandStretcher::OptionPitchHighSpeed
                              : RubberBandStretcher::OptionPitchHighConsistency);
}
}  // namespace

TFineStretcher::TFineStretcher(int32_t rate, int32_t channels, double timeRatio, double pitchScale,
                               EKind kind)
    : FPlanar(std::make_unique<float[]>(static_cast<size_t>(kChunkFrames) * channels)),
      FRate(rate),
      FChannels(channels),
      FTimeRatio(timeRatio),
      FPitchScale(pitchScale),
      FKind(kind) {
  for (int32_t c = 0; c < channels; ++c)
    FChannelsAt[c] = FPlanar.get() + static_cast<size_t>(c) * kChunkFrames;
  Clear();
}

TFineStretcher::~TFineStretcher() = default;

// The engine's state depends on the ratios it was made with unless a reset
// follows a change: so a change before the first block of a stream is
// followed by one, and every stream starts from the same state whatever order
// the settings and clears came in (a save clears after setting, playing may
// not).
void TFineStretcher::SetRatios(double timeRatio, double pitchScale) {
  FTimeRatio = timeRatio;
  FPitchScale = pitchScale;
  if (!FStarted && HighSpeed() != FHighSpeed) return Clear();
  FEngine->setTimeRatio(timeRatio);
  FEngine->setPitchScale(pitchScale);
  if (!FStarted) FEngine->reset();
}

// A reset leaves state of the stream before in the engine, so a clear makes
// it anew (a stop, a seek, a save's start: never per block).
void TFineStretcher::Clear() {
  FEngine = std::make_unique<RubberBandStretcher>(static_cast<size_t>(FRate),
                                                  static_cast<size_t>(FChannels),
                                                  OptionsFor(FKind, FHighSpeed = HighSpeed()));
  FEngine->setMaxProcessSize(kChunkFrames);
  FStarted = false;
  SetRatios(FTimeRatio, FPitchScale);
  FFlushed = false;
  FToDrop = 0;
  FExpected = FGivenSource = 0.0;
  FGiven = FTaken = 0;
}

// The engine wants silence before the first real frame and gives back its
// start delay before the first real output: both taken with the ratios in
// force at the first block.
void TFineStretcher::Start() {
  FStarted = true;
  FToDrop = static_cast<int64_t>(FEngine->getStartDelay());
  PutSilence(static_cast<int64_t>(FEngine->getPreferredStartPad()), false);
}

void TFineStretcher::PutSilence(int64_t frames, bool final) {
  std::fill_n(FPlanar.get(), static_cast<size_t>(kChunkFrames) * FChannels, 0.0f);
  do {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, kChunkFrames));
    frames -= n;
    Process(n, final && frames == 0);
  } while (frames > 0);
}

void TFineStretcher::Process(int32_t frames, bool final) {
  FEngine->process(FChannelsAt, static_cast<size_t>(frames), final);
}

void TFineStretcher::Put(const float* samples, int32_t frames) {
  if (!FStarted) Start();
  FFlushed = false;
  while (frames > 0) {
    const int32_t n = std::min(frames, kChunkFrames);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t c = 0; c < FChannels; ++c)
        FChannelsAt[c][i] = samples[static_cast<size_t>(i) * FChannels + c];
    Process(n, false);
    FTaken += n;
    FExpected += n * FTimeRatio;
    samples += static_cast<size_t>(n) * FChannels;
    frames -= n;
  }
}

void TFineStretcher::Flush() {
  if (!FStarted || FFlushed) return;
  FFlushed = true;
  // An empty final block leaves the last window unfinished and the engine
  // gives up to 140 ms less than the input is worth; a final block of its
  // preferred pad of silence pushes the whole tail out (Get cuts it to length).
  PutSilence(static_cast<int64_t>(FEngine->getPreferredStartPad()), true);
}

bool TFineStretcher::DropStartDelay() {
  while (FToDrop > 0) {
    const int ready = FEngine->available();
    if (ready <= 0) return false;
    const size_t n = static_cast<size_t>(std::min<int64_t>({ready, FToDrop, kChunkFrames}));
    FEngine->retrieve(FChannelsAt, n);
    FToDrop -= static_cast<int64_t>(n);
  }
  return true;
}

int32_t TFineStretcher::Get(float* dest, int32_t maxFrames) {
  if (!FStarted) return 0;
  if (!DropStartDelay() && !FFlushed) return 0;
  // After the flush the rest of the engine's tail is dropped.
  const int32_t done = GiveOwed(FFlushed, std::llround(FExpected) - FGiven, dest, maxFrames,
                                FChannels, kChunkFrames, [this](float* out, int32_t want) {
                                  int ready = FToDrop > 0 ? 0 : FEngine->available();
                                  if (ready == 0 && FFlushed && FToDrop == 0) {
                                    // The final block may have left work for a further call once
                                    // the output has room again.
                                    Process(0, true);
                                    ready = FEngine->available();
                                  }
                                  // None ready at the very end (finished, or still owing start
                                  // delay): the rule makes it silence.
                                  if (ready <= 0) return 0;
                                  const auto n = static_cast<int32_t>(FEngine->retrieve(
                                      FChannelsAt, std::min<size_t>(want, ready)));
                                  for (int32_t i = 0; i < n; ++i)
                                    for (int32_t c = 0; c < FChannels; ++c)
                                      out[i * FChannels + c] = FChannelsAt[c][i];
                                  return n;
                                });
  FGiven += done;
  FGivenSource += done / FTimeRatio;
  return done;
}

void TFineStretcher::RunIn(int64_t frames) {
  if (!FStarted) Start();
  FTaken -= frames;
  FExpected -= static_cast<double>(frames) * FTimeRatio;
  FToDrop += std::llround(static_cast<double>(frames) * FTimeRatio);
}

int32_t TFineStretcher::Latency() const {
  return static_cast<int32_t>(std::max<int64_t>(0, std::llround(FTaken - FGivenSource)));
}

}  // namespace tvx::dsp

extern "C" const char* DSP_fine_version(void) { return RUBBERBAND_VERSION; }
