// Fixtures made at test time: temporary folders, generated tones, WAV files of
// any PCM layout, and the outside tools (ffmpeg, lame, sox) a test may call.
// A test that needs an absent tool skips with TVX_REQUIRE_TOOL.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tvx::test {

// A fresh folder under the system's temporary folder, removed at destruction.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  const std::filesystem::path& Path() const { return FPath; }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

// Interleaved 16-bit frames of a sine (each channel a little higher in pitch,
// so that channel order is visible), at amplitude of full scale.
std::vector<int16_t> Tone16(uint32_t rate, uint16_t channels, double seconds, double hz = 440.0,
                            double amplitude = 0.5);

// Writes a RIFF/WAVE file with a 44-byte header (tag 1 or 3) around data.
void WriteWav(const std::string& path, uint16_t formatTag, uint32_t rate, uint16_t channels,
              uint16_t bits, const void* data, size_t bytes);
void WriteWav16(const std::string& path, uint32_t rate, uint16_t channels,
                const std::vector<int16_t>& samples);

void WriteFile(const std::string& path, const void* data, size_t bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// Where needle's bytes start inside haystack, found by needle's first 4,096
// bytes after its leading zeros: a stretched stream may open with silence,
// which would otherwise match the device's own silence before it. The offset
// of needle's first byte, or -1 when it is not there (or would start before
// haystack does).
std::ptrdiff_t FindStream(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle);
// The names in folder of the partial files a save writes before it puts its
// output in place (".NAME.tonvarix-partial-XXXXXX"); a save that has ended
// leaves none.
std::vector<std::string> PartialFiles(const std::string& folder);

bool HaveTool(const std::string& name);
// Runs a shell command with stdout and stderr sent to /dev/null unless
// captured; returns its exit status.
int Run(const std::string& command);
std::string Quote(const std::string& text);  // for the shell

// ffmpeg's own decode of path to interleaved 16-bit PCM (channels and rate as
// the file's); empty on failure.
std::vector<int16_t> FfmpegDecode16(const std::string& path);

// The four little-endian bytes of one 32-bit integer or float element.
std::vector<uint8_t> Bytes32(int32_t value);
std::vector<uint8_t> Bytes32(float value);

}  // namespace tvx::test

#define TVX_REQUIRE_TOOL(name)                                                     \
  do {                                                                             \
    if (!::tvx::test::HaveTool(name)) GTEST_SKIP() << name << " is not installed"; \
  } while (0)
