// The gains the channel's fades and the section's crossfade share, private
// to output/: equal-power pairs over a fade's frames, applied in place to the
// channel's 8- or 16-bit interleaved samples.
#pragma once

#include <cstdint>

namespace tvx::fade {

// The equal-power pair at frame f of a fade over frames: out falls from 1 to 0
// as in rises from 0 to 1, their squares summing to 1.
void FadeGains(uint32_t f, uint32_t frames, double& out, double& in);

// Scales count frames, frames first ... first + count of a fade over total,
// by the fade's rising (fadeIn) or falling gain. 8-bit samples are unsigned
// around 128, 16-bit ones signed.
void ScaleFrames(uint8_t* data, uint32_t first, uint32_t count, uint32_t total, bool fadeIn,
                 uint32_t channels, uint32_t bits);

}  // namespace tvx::fade
