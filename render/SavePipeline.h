// The save's road for its blocks: the reader's converted stream through the
// processing hook (RefillStep, the same step ReadProcessed takes) into the
// caller's writing, on three threads so that decoding, the engine and the
// encoder work at once. Called on the save worker's thread, which writes; the
// decode and process stages run on two threads of the pipeline's own, which
// own the reader chain and the hook until it returns.
#pragma once

#include <cstdint>
#include <functional>

namespace tvx {

class TBufferedReader;

// Called on the writing thread for each refill, in stream order: the refill's
// processed bytes, the percent of the source read after it, and whether it is
// the stream's end. False stops the pipeline (cancelled, or the writer failed).
using TWriteRefill =
    std::function<bool(const uint8_t* data, uint32_t bytes, int32_t percent, bool last)>;

// Runs reader's processed stream, by the end-of-stream rule of
// input/RefillStep.h, into write. percent runs on the decode thread after each
// refill. A stage that fails ends the stream where it failed, so everything read
// before is still written; its error is thrown once the writing has ended,
// unless write stopped first. Returns whether write took the whole stream.
bool RunSavePipeline(TBufferedReader& reader, const std::function<int32_t()>& percent,
                     const TWriteRefill& write);

}  // namespace tvx
