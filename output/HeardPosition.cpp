// The position heard: a mark per block read says which source frame the
// stream's bytes came from, and the play cursor's place in the stream maps
// back through them to milliseconds of the file. UI thread.
#include <algorithm>

#include "input/ReaderChain.h"
#include "output/cbDSMixer.h"

namespace tvx {

void TcbDSMixerChannel::PushMark(const TEngineTiming& timing, uint32_t cutBytes) {
  // The last byte read stands where the hook's input stands, less what the
  // engine still holds and what the reader's block has not handed out (or
  // the pass's end cut off).
  const double ratio = timing.SourcePerOutputFrame;
  const double held =
      static_cast<double>(FReader->GetBlockAvailable() + cutBytes) / FBlockAlign * ratio;
  double frame =
      static_cast<double>(FReader->ConvertedFrames()) - timing.LatencySourceFrames - held;
  const bool joins = FMarkCount > 0 && !FMarkBreak;
  if (joins) {
    // The engine's hold changes with its settings: taken in at once it would
    // make the figure jump, so a block moves it by at most a fifth more or
    // less than its own length at the rate in force.
    const TMark& last = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks];
    const double span = static_cast<double>(FStreamIn - last.StreamEnd) / FBlockAlign * ratio;
    frame = std::clamp(frame, last.SourceFrame + 0.8 * span, last.SourceFrame + 1.2 * span);
  }
  FMarkBreak = false;
  const TMark mark{FStreamIn, frame, ratio, joins};
  if (FMarkCount == kMarks) {
    FMarkFirst = (FMarkFirst + 1) % kMarks;
    --FMarkCount;
  }
  FMarks[(FMarkFirst + FMarkCount) % kMarks] = mark;
  ++FMarkCount;
}

double TcbDSMixerChannel::SourceFrameAt(double streamOffset) const {
  double frame = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks].SourceFrame;
  for (size_t i = 0; i < FMarkCount; ++i) {
    const TMark& m = FMarks[(FMarkFirst + i) % kMarks];
    if (static_cast<double>(m.StreamEnd) < streamOffset) continue;
    if (m.JoinsPrevious && i > 0) {
      const TMark& p = FMarks[(FMarkFirst + i - 1) % kMarks];
      const double span = static_cast<double>(m.StreamEnd - p.StreamEnd);
      frame = p.SourceFrame + (m.SourceFrame - p.SourceFrame) *
                                  (span > 0 ? (streamOffset - p.StreamEnd) / span : 1.0);
    } else {
      frame = m.SourceFrame - (m.StreamEnd - streamOffset) / FBlockAlign * m.SourcePerFrame;
    }
    break;
  }
  return frame;
}

void TcbDSMixerChannel::TruncateMarks(uint64_t streamOffset) {
  if (FMarkCount == 0) return;
  const double frame = SourceFrameAt(static_cast<double>(streamOffset));
  double ratio = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks].SourcePerFrame;
  while (FMarkCount > 0) {
    const TMark& m = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks];
    if (m.StreamEnd <= streamOffset) break;
    ratio = m.SourcePerFrame;
    --FMarkCount;
  }
  FMarks[(FMarkFirst + FMarkCount) % kMarks] = TMark{streamOffset, frame, ratio, FMarkCount > 0};
  ++FMarkCount;
}

double TcbDSMixerChannel::HeardOffsetAt(uint32_t cursor) const {
  // After a seek's fade-out the new stream is not reached yet: its start.
  return std::max(
      0.0, static_cast<double>(FRingWritten) - AheadOf(cursor) - static_cast<double>(FHoldSilence));
}

double TcbDSMixerChannel::StreamHeardOffset() const {
  uint32_t cursor = 0;
  if (!FBuffer || !FPrefilled || FBlockAlign == 0 ||
      FBuffer->GetCurrentPosition(cursor) != TDeviceResult::drOk)
    return 0.0;
  if (FState == chPaused && FPauseSaved) cursor = FPauseCursor;
  return HeardOffsetAt(cursor);
}

double TcbDSMixerChannel::HeardPositionMs() const {
  if (!FReader) return 0.0;
  uint32_t cursor = 0;
  if (!FBuffer || !FPrefilled || FMarkCount == 0 || FBlockAlign == 0 || FSampleRate == 0 ||
      FBuffer->GetCurrentPosition(cursor) != TDeviceResult::drOk)
    return static_cast<double>(FReader->GetPosition()) / kUnitsPerMs;
  // A pause fading out is heard where it was pressed.
  if (FState == chPaused && FPauseSaved) cursor = FPauseCursor;
  const double frame = SourceFrameAt(HeardOffsetAt(cursor));
  return std::clamp(frame * 1000.0 / FSampleRate, 0.0, static_cast<double>(std::max(FLength, 0)));
}

}  // namespace tvx
