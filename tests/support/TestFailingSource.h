// A decoder for tests of the workers: 16-bit stereo at 44,100 Hz that delivers
// a constant for failAt - 1 reads and then throws, as a broken file would (or,
// with diskError, as a disk failing there does: EStreamReadError, EIO).
#pragma once

#include <cerrno>
#include <cstring>

#include "input/ReaderChain.h"

namespace tvx::test {

class TFailingSource final : public TBaseReader {
 public:
  explicit TFailingSource(int failAt, bool diskError = false)
      : FFailAt(failAt), FDiskError(diskError) {
    Format = MakeWaveFormat(1, 44100, 2, 16);
    Duration = 10 * kUnitsPerSecond;
  }
  void SetPlayLength(int64_t) override {}
  void SetPlayStart(int64_t) override {}
  void Seek(int64_t time) override {
    Position = time;
    FReads = 0;
  }
  uint32_t Read(void* dest, uint32_t count) override {
    if (++FReads >= FFailAt && FDiskError) throw EStreamReadError(EIO, Position);
    if (FReads == FFailAt) throw EAudioReadError("Stream read error.", 0x80004005);
    std::memset(dest, 0x10, count);
    Position += static_cast<int64_t>(count / 4) * kUnitsPerSecond / 44100;
    return count;
  }

 private:
  int FFailAt;
  bool FDiskError;
  int FReads = 0;
};

}  // namespace tvx::test
