// The channel's section loop: the stream into the ring, read through the
// engine, cut at the section's end and wrapped to its start with a crossfade
// over the seam, each pass on a primed engine. UI thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "input/ReaderChain.h"
#include "output/FadeGains.h"
#include "output/cbDSMixer.h"

namespace tvx {

namespace {

using fade::FadeGains;

// tail becomes tail faded out and head faded in over frames of 16-bit
// samples, the two gains' squares summing to 1 so that the seam keeps the
// level of unrelated sound. Bytes, not int16_t: a refill may have handed out
// part of a frame, so tail need not be aligned.
void EqualPowerCrossfade(uint8_t* tail, const uint8_t* head, uint32_t frames, uint32_t channels) {
  for (uint32_t f = 0; f < frames; ++f) {
    double out = 0.0, in = 0.0;
    FadeGains(f, frames, out, in);
    for (uint32_t c = 0; c < channels; ++c) {
      const size_t at = (size_t{f} * channels + c) * sizeof(int16_t);
      int16_t a, b;
      std::memcpy(&a, tail + at, sizeof a);
      std::memcpy(&b, head + at, sizeof b);
      const double v = std::clamp<double>(std::lround(a * out + b * in), -32768.0, 32767.0);
      const auto mixed = static_cast<int16_t>(v);
      std::memcpy(tail + at, &mixed, sizeof mixed);
    }
  }
}

}  // namespace

void TcbDSMixerChannel::SetSection(int32_t fromMs, int32_t toMs, int32_t passes) {
  const int32_t length = std::max(FLength, 0);
  fromMs = std::clamp(fromMs, 0, length);
  if (toMs >= 0) toMs = std::min(toMs, length);
  if (toMs < 0 || toMs - fromMs < kMinSectionMs) {
    fromMs = 0;
    toMs = -1;
  }
  FSectionFrom = fromMs;
  FSectionTo = toMs;
  FSectionPasses = std::max(passes, 0);
  FWrapFailed = false;
  ApplySectionEnd();
  if (!FPassEnded) {
    // Found again from the new end as the reads go on.
    FPassEndOut = -1;
  } else if (FPassCut && !WrapsAtPassEnd()) {
    // Cut for a wrap that is no longer due: the reader reads on.
    FPassEnded = FPassCut = false;
  }
  // A device failure here is met again, and reported, by the next tick.
  try {
    CutPassBehindReader();
  } catch (...) {
  }
}

void TcbDSMixerChannel::ApplySectionEnd() {
  if (!FReader) return;
  if (FSectionTo < 0) return FReader->SetSectionEnd(-1);
  // A pass that wraps runs the engine on past the end; the channel cuts it
  // there. The last ends as a render of the section does.
  const int64_t toMs = int64_t{FSectionTo} + (WrapsAtPassEnd() ? kPostRollMs : 0);
  FReader->SetSectionEnd(toMs * kUnitsPerMs);
}

int64_t TcbDSMixerChannel::SectionEndFrame() const {
  return FSectionTo < 0 ? -1 : UnitsToFrames(int64_t{FSectionTo} * kUnitsPerMs, FSampleRate);
}

bool TcbDSMixerChannel::WrapsAtPassEnd() const {
  return FSectionTo >= 0 && !FWrapFailed &&
         (FSectionPasses == 0 || FPassesDone + 1 < FSectionPasses);
}

TEngineTiming TcbDSMixerChannel::Timing() const {
  return EngineTiming ? EngineTiming() : TEngineTiming{};
}

void TcbDSMixerChannel::TakeWorth(const TEngineTiming& timing) {
  const int64_t at = FReader->ConvertedFrames();
  if (at <= FWorthAt) return;
  // The engine counts what its input is worth the same way, at the rate in
  // force when each block went in; no setting changes inside one read.
  const double perOutput = timing.SourcePerOutputFrame > 0.0 ? timing.SourcePerOutputFrame : 1.0;
  const int64_t end = SectionEndFrame();
  if (FPassEndOut < 0 && end >= 0 && FWorthAt < end && at >= end) {
    const double worth = FWorth + static_cast<double>(end - FWorthAt) / perOutput;
    FPassEndOut = static_cast<int64_t>(FStartOut) + std::llround(worth) * int64_t{FBlockAlign};
  }
  FWorth += static_cast<double>(at - FWorthAt) / perOutput;
  FWorthAt = at;
}

uint32_t TcbDSMixerChannel::ReadEngine(uint8_t* dest, uint32_t count, TEngineTiming& timing) {
  const uint32_t n = FReader->ReadProcessed(dest, count);
  FPassOut += n;
  timing = Timing();
  TakeWorth(timing);
  return n;
}

void TcbDSMixerChannel::StartStream(bool prime) {
  FStreamFresh = false;
  FPrimeNext = false;
  FPassCut = false;
  const int64_t target = FReader->ConvertedFrames();
  FPassOut = FStartOut = 0;
  FPassEndOut = -1;
  FWorth = 0.0;
  FWorthAt = target;
  const int64_t pre =
      prime ? std::min<int64_t>(target, int64_t{FSampleRate} * kPreRollMs / 1000) : 0;
  if (pre <= 0) return;
  FReader->Seek(FramesToUnits(target - pre, FSampleRate));
  TEngineTiming timing = Timing();
  const double perOutput = timing.SourcePerOutputFrame > 0.0 ? timing.SourcePerOutputFrame : 1.0;
  // The engine's output is on the stretched timeline: the frame for target
  // comes after what the pre-roll is worth.
  FStartOut =
      static_cast<uint64_t>(std::llround(static_cast<double>(pre) / perOutput)) * FBlockAlign;
  while (FPassOut < FStartOut) {
    const auto ask = static_cast<uint32_t>(std::min<uint64_t>(kScratchBytes, FStartOut - FPassOut));
    if (ReadEngine(FScratch.get(), ask, timing) == 0) break;
  }
}

void TcbDSMixerChannel::TopUpStage(uint32_t want) {
  want = std::min(want, FStageCapacity);
  if (FStreamFresh) StartStream(FPrimeNext);
  // A pass that wraps, or a last one on a primed engine, ends at the
  // section's processed length. A last pass from a cold start ends as the
  // render of the section does, by the engine's flush, byte for byte.
  const bool cuts = WrapsAtPassEnd() || (FSectionTo >= 0 && FStartOut > 0);
  // An end the reader had passed where it could not be placed by what is
  // heard (no ring playing): the pass ends with what has been read.
  if (cuts && FPassEndOut < 0 && FSectionTo >= 0 && FWorthAt >= SectionEndFrame())
    FPassEndOut = static_cast<int64_t>(FPassOut);
  while (!FPassEnded && FStageLength < want) {
    uint32_t ask = want - FStageLength;
    if (cuts && FPassEndOut >= 0) {
      const int64_t left = FPassEndOut - static_cast<int64_t>(FPassOut);
      if (left <= 0) {
        FPassEnded = FPassCut = true;
        break;
      }
      ask = static_cast<uint32_t>(std::min<int64_t>(ask, left));
    }
    TEngineTiming timing;
    const uint32_t n = ReadEngine(FStage.get() + FStageLength, ask, timing);
    if (n == 0) {
      FPassEnded = true;
      break;
    }
    // The pass's end found in this read: what came out beyond it goes.
    uint32_t cut = 0;
    if (cuts && FPassEndOut >= 0 && static_cast<int64_t>(FPassOut) > FPassEndOut)
      cut =
          static_cast<uint32_t>(std::min<int64_t>(n, static_cast<int64_t>(FPassOut) - FPassEndOut));
    FStageLength += n - cut;
    FStreamIn += n - cut;
    if (n > cut) PushMark(timing, cut);
    if (cuts && FPassEndOut >= 0 && static_cast<int64_t>(FPassOut) >= FPassEndOut)
      FPassEnded = FPassCut = true;
  }
}

// The pass has ended with the stage holding its last bytes (the seam's length
// at least, when the pass was that long): the engine starts again, primed
// from before the section's start, and the new pass's first bytes are faded
// in over the old pass's last ones.
void TcbDSMixerChannel::Wrap() {
  ++FPassesDone;
  FPassEnded = false;
  FMarkBreak = true;
  ApplySectionEnd();
  FReader->Seek(int64_t{FSectionFrom} * kUnitsPerMs);
  if (OnEngineRestart) OnEngineRestart();
  StartStream(true);
  uint32_t seam = std::min(FSeamBytes, FStageLength);
  seam -= seam % FBlockAlign;
  uint32_t got = 0;
  TEngineTiming timing;
  while (got < seam) {
    const uint32_t n = ReadEngine(FSeamHead.get() + got, seam - got, timing);
    if (n == 0) break;
    got += n;
  }
  if (got == 0 && seam > 0) {
    // A section that yields nothing would wrap for ever: the stream ends.
    FWrapFailed = true;
    FPassEnded = true;
    return;
  }
  got -= got % FBlockAlign;
  uint8_t* tail = FStage.get() + FStageLength - got;
  if (FBitsPerSample == 16) {
    EqualPowerCrossfade(tail, FSeamHead.get(), got / FBlockAlign, FChannels);
  } else {
    std::memcpy(tail, FSeamHead.get(), got);
  }
}

void TcbDSMixerChannel::CutPassBehindReader() {
  if (!FBuffer || !FPrefilled || FState != chPlaying || FDraining || FEndPos != -1 ||
      FStreamFresh || FPassEnded || FMarkCount == 0 || !WrapsAtPassEnd())
    return;
  const int64_t end = SectionEndFrame();
  if (FWorthAt < end) return;  // the reads find the pass's end
  // The stream offset where the end is heard: between the marks of the run
  // the stream has read since it last started afresh, or past the newest by
  // what the engine holds.
  const auto endFrame = static_cast<double>(end);
  const TMark& newest = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks];
  double at = static_cast<double>(newest.StreamEnd) +
              (endFrame - newest.SourceFrame) / newest.SourcePerFrame * FBlockAlign;
  for (size_t i = FMarkCount;
       i-- > 0 && endFrame < FMarks[(FMarkFirst + i) % kMarks].SourceFrame;) {
    const TMark& m = FMarks[(FMarkFirst + i) % kMarks];
    if (!m.JoinsPrevious || i == 0) {
      at = static_cast<double>(m.StreamEnd) -
           (m.SourceFrame - endFrame) / m.SourcePerFrame * FBlockAlign;
      break;
    }
    const TMark& p = FMarks[(FMarkFirst + i - 1) % kMarks];
    const double span = m.SourceFrame - p.SourceFrame;
    at = static_cast<double>(p.StreamEnd) + (span > 0 ? (endFrame - p.SourceFrame) / span : 1.0) *
                                                static_cast<double>(m.StreamEnd - p.StreamEnd);
  }
  // Not before what can still be faded out unheard: a seam and a frame
  // ahead of the cursor.
  const uint32_t cursor = PlayCursor();
  const double heard = HeardOffsetAt(cursor);
  at = std::max(at, heard + FramePad(cursor) + FSeamBytes + FBlockAlign);
  uint64_t cut = static_cast<uint64_t>(std::ceil(at / FBlockAlign)) * FBlockAlign;
  if (cut >= FStreamIn) {
    // Not read out yet: the reads stop there.
    FPassEndOut = static_cast<int64_t>(FPassOut + (cut - FStreamIn));
    return;
  }
  TruncateMarks(cut);
  const uint64_t staged = FStreamIn - FStageLength;  // stream offset of the stage's start
  if (cut >= staged) {
    FStageLength = static_cast<uint32_t>(cut - staged);
  } else {
    // Already in the ring: from a seam before the cut it is written anew,
    // that seam back in the stage for the crossfade.
    const uint64_t back = std::min<uint64_t>(staged - (cut - FSeamBytes), FBufferSize);
    FWritePos = static_cast<uint32_t>((FWritePos + FBufferSize - back) % FBufferSize);
    FRingWritten -= back;
    const uint32_t first = std::min(FSeamBytes, FBufferSize - FWritePos);
    std::memcpy(FStage.get(), FMirror.get() + FWritePos, first);
    std::memcpy(FStage.get() + first, FMirror.get(), FSeamBytes - first);
    FStageLength = FSeamBytes;
  }
  FStreamIn = cut;
  FPassEnded = FPassCut = true;
  Refill();
}

uint32_t TcbDSMixerChannel::ReadStream(uint8_t* dest, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const bool wraps = WrapsAtPassEnd();
    const uint32_t hold = wraps ? FSeamBytes : 0;
    TopUpStage(count - done + hold);
    if (FPassEnded && wraps) {
      Wrap();
      continue;
    }
    uint32_t give = FPassEnded ? FStageLength : FStageLength - std::min(FStageLength, hold);
    give = std::min(give, count - done);
    if (give == 0) break;
    std::memcpy(dest + done, FStage.get(), give);
    std::memmove(FStage.get(), FStage.get() + give, FStageLength - give);
    FStageLength -= give;
    done += give;
  }
  return done;
}

}  // namespace tvx
