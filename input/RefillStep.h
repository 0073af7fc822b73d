// One refill of the processed stream: a block of converted bytes through the
// processing hook, its claimed length kept inside the block. The one road of
// every played and saved block: TBufferedReader::ReadProcessed (the channel)
// and the save pipeline's process stage both take it, on whichever thread
// runs them.
//
// End of the processed stream, the one rule: once a refill of the converted
// stream brings 0 bytes, each refill after it calls the hook with length 0
// (the engine flushes) until one yields 0 bytes; that empty refill is the end.
// ReadProcessed follows it: a short read may still be followed by the hook's
// held tail, so its callers read on until it returns 0. Only the end of the
// data brings the 0 bytes: a read the system fails raises EStreamReadError
// from the decoder, and it passes through every layer as the failure it is.
#pragma once

#include <cstdint>

#include "input/ReaderChain.h"

namespace tvx {

// block holds converted bytes (0: the converted stream has ended) and has room
// for TConvertReader::kBufferBytes. Returns the processed bytes now at block's
// start, 0 ... kBufferBytes; without a hook, converted.
uint32_t RefillStep(const TProcessBlockEvent& hook, uint8_t* block, uint32_t converted);

}  // namespace tvx
