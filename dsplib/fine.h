// The Fine engine behind DSP_engine(DSP_ENGINE_FINE): Rubber Band's R3 engine
// in its real-time mode, so that playing and saving feed it the same blocks and
// get the same bytes. Its output is put on the stretched timeline: the start
// delay is padded and dropped exactly, and the flushed tail is cut to the
// length the input and the ratios give. Private to dsplib; used through
// TStretcher by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace RubberBand {
class RubberBandStretcher;
}

namespace tvx::dsp {

class TFineStretcher {
 public:
  static constexpr int32_t kChunkFrames = 4096;

  // How the engine is built. Fixed pitch: the faster pitch method (unless the
  // pitch is raised), for a stream whose pitch does not move after its first
  // frame (a save; playing while the pitch is left alone); it must not take
  // pitch changes while it runs. Moving pitch: the method that takes them
  // without a discontinuity. Light: the short window, about half the work, a
  // little less fine, and moving pitch.
  enum class EKind { kFixedPitch, kMovingPitch, kLight };

  TFineStretcher(int32_t rate, int32_t channels, double timeRatio, double pitchScale, EKind kind);
  ~TFineStretcher();
  TFineStretcher(const TFineStretcher&) = delete;
  TFineStretcher& operator=(const TFineStretcher&) = delete;

  EKind Kind() const { return FKind; }
  // True once a frame went in since the last clear.
  bool Started() const { return FStarted; }
  // timeRatio: output frames per input frame; pitchScale: frequency factor.
  void SetRatios(double timeRatio, double pitchScale);
  // Frames of interleaved floats, full scale 1.0, in and out.
  void Put(const float* samples, int32_t frames);
  int32_t Get(float* dest, int32_t maxFrames);
  void Flush();
  void Clear();
  // Source frames taken in and not yet given back, on the input's timeline.
  int32_t Latency() const;
  // Cleared, about to be fed frames of the source before a position: they
  // are not counted, and their output is dropped, so that the first output
  // is the frame at the position with the engine already run in.
  void RunIn(int64_t frames);

 private:
  void Start();
  void Process(int32_t frames, bool final);
  // Silence into the engine, frames of it; the final flag on the last chunk.
  void PutSilence(int64_t frames, bool final);
  // Drops what the engine still owes of its start delay; false while it has
  // not produced that much yet.
  bool DropStartDelay();

  std::unique_ptr<RubberBand::RubberBandStretcher> FEngine;
  std::unique_ptr<float[]> FPlanar;  // kChunkFrames frames per channel, channel after channel
  float* FChannelsAt[16] = {};       // into FPlanar, for process and retrieve
  int32_t FRate;
  int32_t FChannels;
  double FTimeRatio;
  double FPitchScale;
  EKind FKind;
  bool HighSpeed() const { return FKind == EKind::kFixedPitch && FPitchScale <= 1.0; }
  bool FHighSpeed = false;    // the engine was made with the faster pitch method
  bool FStarted = false;      // the start pad went in since the last clear
  bool FFlushed = false;      // final block given; no input since
  int64_t FToDrop = 0;        // output frames of start delay still to drop
  double FExpected = 0.0;     // output frames the input so far is worth
  int64_t FGiven = 0;         // output frames handed out since the clear
  int64_t FTaken = 0;         // input frames since the clear
  double FGivenSource = 0.0;  // FGiven on the source's timeline
};

}  // namespace tvx::dsp
