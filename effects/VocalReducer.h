// TDCVocalReducer: lowers what is panned to the centre of a stereo stream
// above about 150 Hz, and keeps the bass, what is panned away from the centre
// and the hits of centred drums. Short-time spectra of left and right (a
// square-root Hann window of kFrameFrames, hop kHopFrames). Per bin, the mid
// (L + R) / 2 holds the centred source and the side (L - R) / 2 only what is
// panned away: a least-squares fit of the mid from the side over the last
// frames (and the bins beside it) says how much of the mid the side parts
// put there, and the rest of the mid is taken out, which stays right when a
// part panned away plays the voice's notes. A fitted side part within a few
// degrees of the centre is the centred source's own (its reverb, a stereo
// sample) and goes with it. Frames in which most bins rose at once (a drum's
// hit) keep their flat, noise-like bins. Overlap-add back.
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
  void Percussive();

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
  // Per bin, averaged over time, of the side S = (L - R) / 2 and the mid
  // M = (L + R) / 2: |S|^2 and Re(M conj(S)).
  std::vector<double> FCovSS, FCovMSRe;
  // Per bin, the mid's power in this frame and its mean over the last
  // frames; the share of the bin that is a drum's hit, 0 ... 1.
  std::vector<double> FMidPower, FMidMean;
  std::vector<float> FPercussive;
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
