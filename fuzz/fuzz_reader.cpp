// The whole reader chain on arbitrary bytes: the input is written to a file
// named .mp3 (the MP3 decoder), .wav and .wma (the media decoder), and each is
// opened as the player opens it, read to its end with a seek to the middle on
// the way and a rewind after. Opening may fail with the chain's errors; nothing
// may crash, hang, or deliver anything but whole frames within the count asked.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "input/ReaderChain.h"

namespace {

using tvx::fuzz::ScratchFile;

constexpr uint32_t kBlockBytes = tvx::TBufferedReader::kRefillBytes;
// Enough for any decoder's output from the largest input the fuzzer makes; a
// chain that delivers more than this has stopped ending.
constexpr uint64_t kMostBytes = 1ull << 31;

// Reads to the end of the stream (a read of 0), or until most bytes have come,
// checking every delivery; returns the bytes read. Asks for whole frames, as
// the channel and the saver do.
uint64_t ReadToEnd(tvx::TBufferedReader& reader, std::vector<uint8_t>& block, uint64_t most) {
  const uint32_t align = std::max<uint32_t>(reader.OutputFormat.nBlockAlign, 1);
  const uint32_t count = align <= kBlockBytes ? kBlockBytes - kBlockBytes % align : kBlockBytes;
  uint64_t total = 0;
  for (;;) {
    const uint32_t n = reader.ReadProcessed(block.data(), count);
    TVX_FUZZ_CHECK(n <= count, "ReadProcessed gave %u of %u bytes", n, count);
    TVX_FUZZ_CHECK(count % align != 0 || n % align == 0, "%u bytes are not whole %u-byte frames", n,
                   align);
    total += n;
    TVX_FUZZ_CHECK(total <= kMostBytes, "the chain does not end (%llu bytes)",
                   static_cast<unsigned long long>(total));
    if (n == 0 || total >= most) return total;
  }
}

void OpenAndRead(const std::string& path) {
  std::unique_ptr<tvx::TBufferedReader> reader;
  try {
    reader = std::make_unique<tvx::TBufferedReader>(path);
  } catch (const tvx::EAudioReadError&) {
    return;  // refused at opening: what a bad file must get
  }
  // The channel's refusals. A refused chain is read all the same: the chain
  // itself must stay safe whatever the file holds.
  try {
    tvx::CheckPlayable(*reader);
  } catch (const std::runtime_error&) {
  }
  std::vector<uint8_t> block(kBlockBytes);
  try {
    const int64_t duration = reader->GetDuration();
    TVX_FUZZ_CHECK(duration >= 0, "negative duration %lld", static_cast<long long>(duration));
    // One block from the start, then the middle on to the end.
    if (ReadToEnd(*reader, block, 1) > 0) {
      // A read that met the end of the data has settled the length.
      const int64_t settled = reader->GetDuration();
      TVX_FUZZ_CHECK(settled >= 0, "negative duration %lld", static_cast<long long>(settled));
      reader->Seek(settled / 2);
      TVX_FUZZ_CHECK(reader->GetPosition() == settled / 2, "Seek(%lld) left Position at %lld",
                     static_cast<long long>(settled / 2),
                     static_cast<long long>(reader->GetPosition()));
      ReadToEnd(*reader, block, kMostBytes);
    }
    // Back to the start, as the channel does at the end of play.
    reader->Seek(0);
    ReadToEnd(*reader, block, kMostBytes);
  } catch (const tvx::EAudioReadError&) {
    // A decoder failure part way through surfaces as the chain's error.
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::SilenceNotices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* name : {"input.mp3", "input.wav", "input.wma"}) {
    const std::string path = ScratchFile(name);
    tvx::fuzz::WriteAll(path, data, size);
    OpenAndRead(path);
  }
  return 0;
}
