// What the fuzz targets share: a private scratch folder for the files they
// write, a silenced notifier, a check that stops the run with a message (so
// that libFuzzer keeps the input as a crash), and a plain reference for the
// 16-bit conversion the converter must match. Each fuzzer is single-threaded.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/FrontEnd.h"

namespace tvx::fuzz {

// A wrong result is reported like a crash: libFuzzer saves the input.
#define TVX_FUZZ_CHECK(cond, ...)                             \
  do {                                                        \
    if (!(cond)) {                                            \
      std::fprintf(stderr, "fuzz check failed: %s: ", #cond); \
      std::fprintf(stderr, __VA_ARGS__);                      \
      std::fputc('\n', stderr);                               \
      std::abort();                                           \
    }                                                         \
  } while (0)

// The folder the running fuzzer writes its files into, made on first use under
// TMPDIR and removed when the process ends normally.
class TScratchDir {
 public:
  TScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvx-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    FPath = pattern;
  }
  ~TScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

inline const std::string& ScratchDir() {
  static const TScratchDir dir;
  return dir.Path();
}

inline std::string ScratchFile(const std::string& name) { return ScratchDir() + "/" + name; }

inline void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  TVX_FUZZ_CHECK(f != nullptr, "cannot create %s", path.c_str());
  TVX_FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size, "short write to %s",
                 path.c_str());
  std::fclose(f);
}

// Readers tell the user why a file failed to open; the fuzzers only care that
// it did not crash.
inline void SilenceNotices() {
  SetNotifyHandler([](const std::string&) {});
}

// NewSRC's type codes and their sample widths in bytes (0: not a type).
inline int32_t SampleBytes(int32_t typeCode) {
  switch (typeCode) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
    case 8:
    case 16:
      return 4;
    default:
      return 0;
  }
}

// The converter's documented result for one sample of typeCode at p, written
// independently of dsplib: integers rounded to nearest with ties to even,
// floats scaled by 32768 and rounded the same way (NaN gives 0), all clipped.
inline int16_t Reference16(int32_t typeCode, const uint8_t* p) {
  auto clip = [](double v) -> int16_t {
    if (std::isnan(v)) return 0;
    if (v <= -32768.0) return -32768;
    if (v >= 32767.0) return 32767;
    return static_cast<int16_t>(std::nearbyint(v));  // default mode: ties to even
  };
  switch (typeCode) {
    case 1:
      return static_cast<int16_t>((p[0] - 128) * 256);
    case 2:
      return static_cast<int16_t>(p[0] | p[1] << 8);
    case 4: {
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                             static_cast<uint32_t>(p[1]) << 16 |
                                             static_cast<uint32_t>(p[2]) << 24) /
                        256;
      return clip(v / 256.0);
    }
    case 8: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return clip(v / 65536.0);
    }
    case 16: {
      float v;
      std::memcpy(&v, p, 4);
      return clip(static_cast<double>(v) * 32768.0);
    }
    default:
      std::abort();
  }
}

}  // namespace tvx::fuzz
