// TDCVocalReducer: lowers what is panned to the centre of a stereo stream
// above about 150 Hz, and keeps the bass and what is panned away from the
// centre. Short-time spectra of left and right (a square-root Hann window of
// kFrameFrames, hop kHopFrames). Per bin, the covariance of left and right
// over the last frames (and the bins beside it) gives the direction near the
// centre that holds the most power and a least-squares estimate of the
// source there, which stays right when a part panned away plays in the same
// bin; it is taken out along that direction, then what is left is taken out
// where it still lies within a few degrees of the centre (a reverb's diffuse
// part). Overlap-add back.
// The output is the input delayed by nothing: the frames the transform holds
// (HeldFrames) come out on the flush that ends the stream. Owned by
// TProcessChain; used by the thread that owns the chain.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class FFTReal;

namespace tvx {

class TDCVocalReducer {
 public:
  static constexpr int32_t kFrameFrames = 4096;
  static constexpr int32_t kHopFrames = kFrameFrames / 4;
  // The transform's own delay, taken off the front of the output.
  static constexpr int32_t kLatencyFrames = kFrameFrames - kHopFrames;
  // Below this the mask is 0; it reaches its full depth at kFullHz.
  static constexpr double kKeepBelowHz = 150.0;
  static constexpr double kFullHz = 200.0;

  // capacityBytes: the largest block Process is given or may write back.
  explicit TDCVocalReducer(int32_t capacityBytes);
  ~TDCVocalReducer();
  TDCVocalReducer(const TDCVocalReducer&) = delete;
  TDCVocalReducer& operator=(const TDCVocalReducer&) = delete;

  // How far the centre is lowered, in dB; kMaxDepthDb and more take it out
  // whole. A change applies from the next frame.
  static constexpr int kMinDepthDb = 1;
  static constexpr int kDefaultDepthDb = 40;
  static constexpr int kMaxDepthDb = 60;

  void SetSampleRate(int32_t rate);
  void SetDepthDb(double db);
  // Forgets the stream: the next frame starts a fresh one (seek, stop, on).
  void Reset();

  // 16-bit interleaved stereo in place. length in bytes, in and out; the block
  // holds capacityBytes. flush: the stream has ended; what is held comes out
  // (over as many calls as the capacity needs) and then 0.
  void Process(uint8_t* block, int32_t& length, bool flush);

  // Input frames taken in whose output has not been written back yet.
  int32_t HeldFrames() const;

 private:
  void PushFrame(float left, float right, bool real);
  void Transform();

  int32_t FRate = 44100;
  int32_t FCapacityFrames;
  std::unique_ptr<FFTReal> FFFT;
  std::vector<double> FWindow;  // square-root Hann, periodic
  // The last kFrameFrames input frames per channel, oldest first; FFill valid.
  std::vector<float> FInL, FInR;
  int32_t FFill = 0;
  // Overlap-add sums per channel, the first kHopFrames complete after Transform.
  std::vector<double> FSumL, FSumR;
  // Transform scratch: time samples, then spectra.
  std::vector<double> FTime, FReL, FImL, FReR, FImR;
  // Per bin, averaged over time: |L|^2, |R|^2 and L conj(R).
  std::vector<double> FCovLL, FCovRR, FCovLRRe, FCovLRIm;
  // The directions a centred source may take: a pan within a few degrees of
  // the centre and a small phase offset between the channels.
  // 2 kConeSteps + 1 pans and as many phase turns; each pair weighed by its
  // distance from the centre.
  static constexpr int kConeSteps = 2;
  static constexpr int kConeSize = 2 * kConeSteps + 1;
  struct TConePan {
    double cosT, sinT, cos2, sin2, sin2t;
  };
  struct TConeTurn {
    double re, im;
  };
  TConePan FConePan[kConeSize];
  TConeTurn FConeTurn[kConeSize];
  double FConeWeight[kConeSize][kConeSize];
  // The share of the centre estimate taken out, 0 ... 1.
  double FDepth = 0;
  // Output ready to be written back, interleaved, FOutCount frames.
  std::vector<int16_t> FOut;
  int32_t FOutCount = 0;
  int64_t FToDrop = kLatencyFrames;  // delay frames still to drop
  int64_t FRealIn = 0;               // real input frames taken in
  int64_t FRealOut = 0;              // output frames made from them
};

}  // namespace tvx
