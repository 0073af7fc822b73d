// The channel's fades around a jump and its pause: a stop, a pause or a seek
// fades out what plays while the ring runs on, and a resume fades the ring as
// Pause kept it back in. UI thread, like the rest of the channel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "input/ReaderChain.h"
#include "output/FadeGains.h"
#include "output/cbDSMixer.h"

namespace tvx {

namespace fade {

constexpr double kQuarterTurn = 1.5707963267948966;

void FadeGains(uint32_t f, uint32_t frames, double& out, double& in) {
  const double t = (f + 0.5) / frames * kQuarterTurn;
  out = std::cos(t);
  in = std::sin(t);
}

void ScaleFrames(uint8_t* data, uint32_t first, uint32_t count, uint32_t total, bool fadeIn,
                 uint32_t channels, uint32_t bits) {
  for (uint32_t f = 0; f < count; ++f) {
    double out = 0.0, in = 0.0;
    FadeGains(first + f, total, out, in);
    const double gain = fadeIn ? in : out;
    for (uint32_t c = 0; c < channels; ++c) {
      const size_t i = size_t{f} * channels + c;
      if (bits == 8) {
        data[i] = static_cast<uint8_t>(std::lround((data[i] - 128) * gain) + 128);
      } else {
        int16_t v;
        std::memcpy(&v, data + i * sizeof v, sizeof v);
        v = static_cast<int16_t>(std::lround(v * gain));
        std::memcpy(data + i * sizeof v, &v, sizeof v);
      }
    }
  }
}

}  // namespace fade

using fade::ScaleFrames;

void TcbDSMixerChannel::StopRing(bool fade) {
  if (!FBuffer) return;
  FPauseSaved = false;
  if (fade && FState == chPlaying && FPrefilled) {
    if (!BeginFadeOut(PlayCursor())) return;
  } else if (!(fade && FDraining)) {
    // A fade-out under way from a pause runs on as the stop's.
    FDraining = false;
    FTimer->SetEnabled(false);
    RaiseOnDeviceFailure(FBuffer->Stop());
    RaiseOnDeviceFailure(FBuffer->SetCurrentPosition(0));
  }
  FState = chStopped;
  FWritePos = 0;
  FPrefilled = false;
  FEndPos = -1;
  FEndArmed = false;
  ResetStream();
  // Last: a rewind that fails (the file went away) leaves the ring stopped
  // and ready for a fresh prefill all the same.
  FReader->Seek(0);
}

uint32_t TcbDSMixerChannel::FadeFrames() const {
  return std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{FSampleRate} * FadeMs / 1000));
}

bool TcbDSMixerChannel::BeginFadeOut(uint32_t cursor) {
  const uint32_t pad = FramePad(cursor);
  const uint32_t ahead = AheadOf(cursor);
  const uint32_t frames = ahead > pad ? std::min(FadeFrames(), (ahead - pad) / FBlockAlign) : 0;
  const uint32_t bytes = pad + frames * FBlockAlign;
  const uint32_t channels = FChannels, bits = FBitsPerSample, align = FBlockAlign;
  const uint8_t silence = SilenceByte();
  // Only the stream ahead is silenced: the bytes behind it were heard, and
  // the fade ends long before the cursor gets there.
  const bool ok = EditRing(
      cursor + pad, std::max(ahead, pad) - pad, [&](uint8_t* p, uint32_t n, uint32_t before) {
        const uint32_t fadeBytes = frames * align;
        const uint32_t faded = before < fadeBytes ? std::min(n, fadeBytes - before) : 0;
        ScaleFrames(p, before / align, faded / align, frames, false, channels, bits);
        std::memset(p + faded, silence, n - faded);
      });
  if (!ok) return false;
  FDraining = true;
  FDrainStart = cursor;
  FDrainBytes = bytes;
  FDrainTick = FTickCount();
  FTimer->SetEnabled(true);
  return true;
}

void TcbDSMixerChannel::EndFadeOut() {
  FDraining = false;
  FTimer->SetEnabled(false);
  RaiseOnDeviceFailure(FBuffer->Stop());
  RaiseOnDeviceFailure(
      FBuffer->SetCurrentPosition(FState == chPaused && FPauseSaved ? FPauseCursor : 0));
}

bool TcbDSMixerChannel::FadeIn(uint32_t offset, uint32_t frames, uint32_t total) {
  const uint32_t channels = FChannels, bits = FBitsPerSample, align = FBlockAlign;
  return EditRing(offset, frames * align, [&](uint8_t* p, uint32_t n, uint32_t before) {
    ScaleFrames(p, total - frames + before / align, n / align, total, true, channels, bits);
  });
}

// Back to the ring as Pause found it, the bytes at the cursor faded in.
bool TcbDSMixerChannel::Resume() {
  FPauseSaved = false;
  const uint32_t ahead = AheadOf(FPauseCursor);
  const uint32_t pad = FramePad(FPauseCursor);
  const uint32_t frames = (FDrainBytes - pad) / FBlockAlign;  // of the fade-out
  uint32_t from = 0;  // bytes of the saved ring already heard
  if (FDraining) {
    int64_t played = int64_t{PlayCursor()} - FDrainStart;
    if (played < 0) played += FBufferSize;
    FDraining = false;
    if (played < FDrainBytes) {
      // The fade-out is still heard: it turns round where it stands, over the
      // stream as it was, so that neither the level nor the position jumps.
      const uint32_t done =
          played > pad ? static_cast<uint32_t>((played - pad + FBlockAlign - 1) / FBlockAlign) : 0;
      from = pad + done * FBlockAlign;
      if (!EditRing(FPauseCursor + from, ahead - from,
                    [&](uint8_t* p, uint32_t n, uint32_t before) {
                      std::memcpy(p, FPauseRing.data() + from + before, n);
                    }))
        return false;
      return done == 0 || FadeIn(FPauseCursor + from, done, frames);
    }
    RaiseOnDeviceFailure(FBuffer->Stop());
  }
  // Silent: from the pause's cursor again, faded in.
  RaiseOnDeviceFailure(FBuffer->SetCurrentPosition(FPauseCursor));
  if (!EditRing(FPauseCursor, ahead, [&](uint8_t* p, uint32_t n, uint32_t before) {
        std::memcpy(p, FPauseRing.data() + before, n);
      }))
    return false;
  const uint32_t in = ahead > pad ? std::min(FadeFrames(), (ahead - pad) / FBlockAlign) : 0;
  return in == 0 || FadeIn(FPauseCursor + pad, in, in);
}

void TcbDSMixerChannel::Pause() {
  CreateBuffer();
  if (FState != chPlaying) return;
  if (FadeMs > 0 && FPrefilled) {
    const uint32_t cursor = PlayCursor();
    FPauseRing.resize(FBufferSize);
    if (!EditRing(cursor, AheadOf(cursor), [&](uint8_t* p, uint32_t n, uint32_t before) {
          std::memcpy(FPauseRing.data() + before, p, n);
        }))
      return;
    if (!BeginFadeOut(cursor)) return;
    FPauseCursor = cursor;
    FPauseSaved = true;
    FState = chPaused;
    return;
  }
  FTimer->SetEnabled(false);
  RaiseOnDeviceFailure(FBuffer->Stop());
  FState = chPaused;
}

}  // namespace tvx
