// The causes of a failure with a file, in the plain words both front ends put
// after the file's name ("song.mp3: no such file"): the window's boxes and
// tonvarix-cli's error lines. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

// A file that opened but that no reader could play.
inline constexpr const char* kNotAudioCause = "not an audio file this program can read";

// A file that could not be opened or read (an errno value): "no such file",
// "permission denied", "a folder", else reason (the system's words, errno's
// own when empty) with its first letter lowered.
std::string CauseOfErrno(int errorNumber, const std::string& reason = {});

// A read that failed in the middle of the stream: "read error at 0:50
// (input/output error)", positionUnits in 100-ns units of the source.
std::string ReadErrorCause(int errorNumber, int64_t positionUnits);

}  // namespace tvx
