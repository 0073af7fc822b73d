// The per-block processing every played and saved block passes through:
// tempo/pitch/rate engine, then the vocal reducer, then treble enhancer, then
// bass enhancer, then (with Prevent clipping) the limiter, in place.
// The window and the command-line tool set it up with the same calls: Apply
// (or one setter per slider) for the effect settings, Hook for the reader's
// OnProcessBlock. One per stream processed (playback's, each save's); each
// used by one thread at a time (the UI thread while playing, a save's worker
// while it runs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "chain/EffectSettings.h"
#include "core/BlockBytes.h"
#include "core/EngineTiming.h"
#include "effects/Enhancer.h"
#include "effects/Limiter.h"
#include "effects/VocalReducer.h"

namespace tvx {

class TProcessChain {
 public:
  static constexpr int32_t kDrainFrames = 2048;  // frames per DSP_getsamples
  // Bytes the reader's block holds.
  static constexpr int32_t kBlockCapacity = static_cast<int32_t>(kProcessedBlockBytes);

  TProcessChain();   // NewDSP, enhancers with the player's settings
  ~TProcessChain();  // DeleteDSP
  TProcessChain(const TProcessChain&) = delete;
  TProcessChain& operator=(const TProcessChain&) = delete;

  // A file was opened: both enhancers take its rate, the engine is cleared and
  // initialised for its rate and channels (tempo, pitch and rate survive).
  void SetFormat(int32_t sampleRate, int32_t channels);
  // Drops what the engine holds (stop, seek, end of play, before a save).
  void ClearEngine();
  // Clears both enhancers' filter state (a seek by the position slider, the
  // start of a save or a BPM run).
  void ResetEnhancers();

  // Every setting of s, speed first, bass last, each sent even when unchanged.
  void Apply(const TEffectSettings& s);
  // One setting each, in TEffectSettings' units; it takes effect from the next
  // block on.
  void SetSpeed(double percent);
  void SetTempo(double percent);
  void SetPitch(int32_t tenths);
  void SetTreble(int32_t level);
  void SetBass(int32_t level);
  // On: a fresh reducer from the next block (stereo only); off: its held
  // frames are dropped.
  void SetVocalsDown(bool on);
  // How far the reducer lowers the centre, in dB, from its next frame.
  void SetVocalsDownDb(double db);
  // The stretch engine (DSP_ENGINE_*): a change drops what the engine holds,
  // as ClearEngine; the caller feeds it again from the position heard.
  void SetEngine(int32_t kind);
  // Prevent clipping; a change drops what the limiter holds.
  void SetNoClip(bool on);
  // What was sent last.
  const TEffectSettings& Settings() const { return FSettings; }

  // OnProcessBlock: 16-bit interleaved PCM of the format set last. length 0
  // flushes the engine. The block is rewritten from its start with the engine's
  // output (never more than kBlockCapacity bytes), then treble and bass run over
  // it when their level for channel 0 is not 0, and the vocal reducer when it
  // is on and the format is stereo.
  void ProcessBlock(uint8_t* block, int32_t& length);
  // ProcessBlock on this chain, for a reader's OnProcessBlock; the chain must
  // outlive the reader it is installed on.
  std::function<void(uint8_t* block, int32_t& length)> Hook();

  // Source frames the engine holds between what went in and what came out
  // (DSP_latency), and those the vocal reducer holds, taken back through the
  // engine's rate: the played position lags the reader by this much.
  int32_t LatencySourceFrames() const;
  // Source frames one output frame stands for with the settings sent last:
  // speed and tempo both stretch, pitch does not.
  double SourcePerOutputFrame() const;
  // Both, as the playback channel asks for them.
  TEngineTiming Timing() const;
  // A new stretch of the stream starts (a loop's wrap): the engine and the
  // enhancers' history are cleared, as for a save's start.
  void RestartStream();

  void* DSPHandle() const { return FDSPHandle; }
  int32_t SampleRate() const { return FSampleRate; }
  int32_t Channels() const { return FChannels; }

  // The enhancers themselves, for their state per channel; the front ends set
  // their level through SetTreble and SetBass.
  TDCTrebleEnhancer& TrebleEnhancer() { return DCTrebleEnhancer; }
  TDCTrueBass& BassEnhancer() { return DCTrueBass; }

 private:
  bool VocalReducerRuns() const;

  TDCTrebleEnhancer DCTrebleEnhancer;
  TDCTrueBass DCTrueBass;
  TDCVocalReducer FVocalReducer{kBlockCapacity};
  TDCLimiter FLimiter;
  TEffectSettings FSettings;
  void* FDSPHandle = nullptr;
  int32_t FSampleRate = 44100;
  int32_t FChannels = 2;
  // With Prevent clipping: the engine's output as floats at 16-bit scale,
  // unclipped, through the enhancers and the limiter; made once.
  std::unique_ptr<float[]> FFloats;
  void ProcessUnclipped(uint8_t* block, int32_t& length, bool streamEnded);
};

}  // namespace tvx
