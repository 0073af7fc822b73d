// What a save of a section writes, made in the test: the reference the
// channel's passes are measured against.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chain/ProcessChain.h"
#include "input/ReaderChain.h"

namespace tvx::test {

// The section [fromMs, toMs) of file through a fresh chain set up by setup,
// as a save of that section makes it.
inline std::vector<uint8_t> ProcessedSection(const std::string& file, int32_t fromMs, int32_t toMs,
                                             const std::function<void(TProcessChain&)>& setup) {
  TBufferedReader reader(file);
  TProcessChain chain;
  chain.SetFormat(static_cast<int32_t>(reader.OutputFormat.nSamplesPerSec),
                  reader.OutputFormat.nChannels);
  setup(chain);
  chain.ClearEngine();
  reader.OnProcessBlock = chain.Hook();
  reader.Seek(int64_t{fromMs} * kUnitsPerMs);
  reader.SetSectionEnd(int64_t{toMs} * kUnitsPerMs);
  std::vector<uint8_t> out;
  std::vector<uint8_t> block(65536);
  while (const uint32_t n = reader.ReadProcessed(block.data(), block.size()))
    out.insert(out.end(), block.begin(), block.begin() + n);
  return out;
}

}  // namespace tvx::test
