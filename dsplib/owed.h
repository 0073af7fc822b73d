// The one rule both stretch engines end a stream by: once it is flushed, an
// engine hands out exactly what its input is worth (in output frames), its
// own tail cut there or made up with silence, so a stream's length is the
// same whichever engine stretched it. Private to dsplib; the thread that owns
// the handle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tvx::dsp {

// Fills dest (interleaved floats, channels a frame) with up to maxFrames
// frames: pull(out, want) writes up to want frames at out and returns how many
// (0: none ready). owedFrames is what the stream is still worth once flushed;
// until then nothing is owed and pull alone decides. After the flush what
// pull cannot give is silence, and nothing past what is owed is handed out.
// chunkFrames: the most one pull may be asked for. Returns the frames written.
template <typename TPull>
int32_t GiveOwed(bool flushed, int64_t owedFrames, float* dest, int32_t maxFrames, int32_t channels,
                 int32_t chunkFrames, TPull&& pull) {
  const int64_t owed = flushed ? owedFrames : std::numeric_limits<int64_t>::max();
  int32_t done = 0;
  while (done < maxFrames && owed - done > 0) {
    const int32_t want = static_cast<int32_t>(
        std::min<int64_t>({int64_t{maxFrames} - done, int64_t{chunkFrames}, owed - done}));
    float* out = dest + static_cast<size_t>(done) * channels;
    int32_t n = pull(out, want);
    if (n <= 0 && flushed) {
      n = want;
      std::fill_n(out, static_cast<size_t>(n) * channels, 0.0f);
    }
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace tvx::dsp
