/*
 * Pulls a reader's converted 16-bit stream from start to end through one reused buffer into a
 * callback, once the format is known to have a channel and a rate.
 */
#include "tempo/ReaderPass.h"

#include <memory>
#include <stdexcept>

#include "input/ReaderChain.h"

namespace tvx {

TPassFormat PassFormat(const TConvertReader& reader) {
  const TPassFormat f{reader.OutputFormat.nChannels,
                      static_cast<int32_t>(reader.OutputFormat.nSamplesPerSec)};
  if (f.channels < 1 || f.rate < 1) throw std::runtime_error("Invalid audio format.");
  return f;
}

bool ReadWholeStream(TConvertReader& reader, const std::function<bool()>& canceled,
                     uint32_t blockBytes,
                     const std::function<void(const int16_t* samples, int32_t frames)>& feed) {
  // PassFormat throws on zero channels, so the division below has a divisor of at least 2; stereo
  // gives 4, and 4096 bytes make 1024 frames.
  const int32_t frameBytes = PassFormat(reader).channels * 2;
  reader.Seek(0);
  // int16_t storage keeps the samples aligned.
  auto buffer = std::make_unique<int16_t[]>(blockBytes / 2);
  for (;;) {
    // Asked once per block, so a cancel waits for the read and feed in progress.
    if (canceled()) return false;
    const uint32_t n = reader.ReadConverted(buffer.get(), blockBytes);
    if (n == 0) return true;
    feed(buffer.get(), static_cast<int32_t>(n) / frameBytes);
  }
}

void RewindPass(TConvertReader& reader) { reader.Seek(0); }

}  // namespace tvx
