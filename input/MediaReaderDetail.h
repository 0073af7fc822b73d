// What the two halves of the FFmpeg reader share, private to input/: the
// 100-ns time base and the failure that carries FFmpeg's result and the step
// that failed.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include "input/WaveFormat.h"

namespace tvx::media {

constexpr AVRational kUnitBase{1, static_cast<int>(kUnitsPerSecond)};

// Raises EAudioReadError(ReaderErrorMessage(averror, step), averror).
[[noreturn]] void Fail(int averror, const char* step);

}  // namespace tvx::media
