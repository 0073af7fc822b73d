// The rate stage of the reader chain: TProxyReader puts it over a decoder whose
// rate the tempo/pitch engine does not take, so that everything after it (the
// channel, the saver, the BPM worker) sees a rate the engine stretches. It
// resamples in the decoder's own sample type on FFmpeg's resampler. Made by
// TProxyReader; used by one thread at a time, like the rest of the chain.
#pragma once

#include <cstdint>
#include <memory>

#include "input/ReaderChain.h"

struct SwrContext;

namespace tvx {

class TResampleReader : public TBaseReader {
 public:
  // The rate a source at sourceRate (Hz) is delivered at: its own where the
  // engine takes it, 8 kHz below that range and 192 kHz above it.
  static uint32_t EngineRate(uint32_t sourceRate);

  // Takes ownership of source. Format is the source's with the rate changed.
  // Throws EAudioReadError (kUnsupportedFormatCode) for a sample type the
  // resampler cannot take (24-bit packed) or a layout it refuses.
  TResampleReader(std::unique_ptr<TBaseReader> source, uint32_t rate);
  ~TResampleReader() override;
  TResampleReader(const TResampleReader&) = delete;
  TResampleReader& operator=(const TResampleReader&) = delete;

  void SetPlayLength(int64_t length) override { PlayLength = length; }
  void SetPlayStart(int64_t start) override { PlayStart = start; }
  // Exact: the next Read starts with the frame a straight read delivers at
  // time, clamped to 0 ... Duration. A Seek to Position does nothing.
  void Seek(int64_t time) override;
  // Whole frames; fewer than count only at the end of the stream.
  uint32_t Read(void* dest, uint32_t count) override;

  const TBaseReader& Source() const { return *FSource; }

 private:
  void Restart();                             // a fresh resampler state, nothing pending
  bool Refill();                              // resamples the next source chunk; false at the end
  int64_t AlignedStart(int64_t frame) const;  // output frame to restart at

  std::unique_ptr<TBaseReader> FSource;
  SwrContext* FSwr = nullptr;
  uint32_t FInRate = 0;
  int64_t FInStep = 1, FOutStep = 1;  // the rates' ratio in lowest terms
  int64_t FPreRoll = 0;               // output frames resampled ahead of a seek target

  // Made once: one source chunk and what it resamples to.
  uint32_t FChunkFrames = 0;  // source frames per refill
  uint32_t FOutCapacity = 0;  // output frames FOut holds
  std::unique_ptr<uint8_t[]> FIn;
  std::unique_ptr<uint8_t[]> FOut;

  uint32_t FOutAvailable = 0;  // resampled frames not yet delivered, from FOutOffset
  uint32_t FOutOffset = 0;
  int64_t FDrop = 0;      // output frames still to drop before the seek target
  int64_t FFramePos = 0;  // output frames: the next frame Read delivers (after FDrop)
  bool FFlushed = false;  // the source ended and the resampler gave back its tail
  bool FEnded = false;    // nothing more until a Seek
  bool FOnData = false;   // delivered since the last Seek: an end it meets is real
};

}  // namespace tvx
