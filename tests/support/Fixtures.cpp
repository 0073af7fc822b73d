/*
 * Builds the samples and files that tests work on, and runs shell commands for them. Commands go
 * through Run, with Quote keeping each path or name a single word; FfmpegDecode16 joins both with
 * a TTempDir and ReadFile, so its raw output is deleted as it returns. The writers throw when
 * their stream fails, whereas a file that cannot be opened reads as empty.
 */
#include "support/Fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tvx::test {

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  std::string pattern = (fs::temp_directory_path() / "tvx-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so pattern must be a writable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(FPath, ec);
}

std::vector<int16_t> Tone16(uint32_t rate, uint16_t channels, double seconds, double hz,
                            double amplitude) {
  const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
  std::vector<int16_t> out(frames * channels);
  for (size_t n = 0; n < frames; ++n)
    for (uint16_t c = 0; c < channels; ++c) {
      // Channel c sounds at hz * (1 + c / 4): with hz 440, channel 0 has 440 Hz and channel 1 has
      // 550 Hz.
      double f = hz * (1.0 + 0.25 * c);
      out[n * channels + c] = static_cast<int16_t>(
          std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * f * n / rate)));
    }
  return out;
}

namespace {
void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xff);
  s += char(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xff);
}
}  // namespace

void WriteWav(const std::string& path, uint16_t formatTag, uint32_t rate, uint16_t channels,
              uint16_t bits, const void* data, size_t bytes) {
  std::string h = "RIFF";
  // The RIFF size leaves out its own eight bytes of tag and size: 44 header bytes less 8 gives 36,
  // plus the data.
  Put32(h, static_cast<uint32_t>(36 + bytes));
  h += "WAVEfmt ";
  Put32(h, 16);
  Put16(h, formatTag);
  Put16(h, channels);
  Put32(h, rate);
  const uint16_t align = static_cast<uint16_t>(bits / 8 * channels);
  Put32(h, rate * align);
  Put16(h, align);
  Put16(h, bits);
  h += "data";
  Put32(h, static_cast<uint32_t>(bytes));
  std::ofstream f(path, std::ios::binary);
  f.write(h.data(), static_cast<std::streamsize>(h.size()));
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  if (!f) throw std::runtime_error("cannot write " + path);
}

void WriteWav16(const std::string& path, uint32_t rate, uint16_t channels,
                const std::vector<int16_t>& samples) {
  WriteWav(path, 1, rate, channels, 16, samples.data(), samples.size() * 2);
}

void WriteFile(const std::string& path, const void* data, size_t bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::string> PartialFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives no entries instead of an exception.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tonvarix-partial-") != std::string::npos) names.push_back(name);
  }
  return names;
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool HaveTool(const std::string& name) {
  return Run("command -v " + Quote(name) + " >/dev/null 2>&1") == 0;
}

int Run(const std::string& command) {
  // The braces make the redirection cover the whole command, even a list or a pipeline.
  int status = std::system(("{ " + command + " ; } >/dev/null 2>&1").c_str());
  if (status == -1) return -1;
  // A shell ended by a signal has no exit status, so 128 stands in and still counts as failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::vector<int16_t> FfmpegDecode16(const std::string& path) {
  TTempDir dir;
  const std::string raw = dir.File("decoded.raw");
  if (Run("ffmpeg -v error -nostdin -y -i " + Quote(path) + " -f s16le -acodec pcm_s16le " +
          Quote(raw)) != 0)
    return {};
  auto bytes = ReadFile(raw);
  // The division drops an odd last byte, so the copy stays within both buffers.
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::vector<uint8_t> Bytes32(int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}

std::vector<uint8_t> Bytes32(float value) {
  int32_t bits;
  // Copies the bit pattern instead of converting the value: 1.0f gives 00 00 80 3F.
  std::memcpy(&bits, &value, sizeof bits);
  return Bytes32(bits);
}

std::ptrdiff_t FindStream(const std::vector<uint8_t>& haystack,
                          const std::vector<uint8_t>& needle) {
  const auto sound = std::find_if(needle.begin(), needle.end(), [](uint8_t b) { return b != 0; });
  const std::ptrdiff_t lead = sound - needle.begin();
  const auto end = sound + std::min<std::ptrdiff_t>(4096, needle.end() - sound);
  // An empty or all-zero needle has nothing to search for.
  if (sound == end) return -1;
  const auto at = std::search(haystack.begin(), haystack.end(), sound, end);
  // The match must leave room for the leading zeros, which are counted but not compared. For
  // needle 0 0 5 6 in haystack 0 0 0 5 6, lead is 2 and the match is at 3, so the result is 1.
  if (at == haystack.end() || at - haystack.begin() < lead) return -1;
  return at - haystack.begin() - lead;
}

}  // namespace tvx::test
