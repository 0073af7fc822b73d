// What the analysis workers (BPM, key) share: one pass over the open file's
// converted stream, without the player's effects (ReadConverted bypasses the
// processing hook), and the run that rewinds the reader after it and catches
// every failure at the worker thread's edge. Worker thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "core/WorkerThread.h"
#include "input/ReaderChain.h"

namespace tvx {

// The stream's format as the analysis takes it; throws for one without
// channels or rate.
struct TPassFormat {
  int32_t channels;
  int32_t rate;
};
TPassFormat PassFormat(const TConvertReader& reader);

// Rewinds the reader and reads the whole stream in blocks of blockBytes
// (whole frames), handing each block's frames to feed, until a read of 0 (the
// end, as every reader of the chain takes it, input/RefillStep.h). false when
// the worker was cancelled before the end.
bool ReadWholeStream(TConvertReader& reader, const TWorkerThread& worker, uint32_t blockBytes,
                     const std::function<void(const int16_t* samples, int32_t frames)>& feed);

// measure() on the worker, then the reader rewound. A failure of either goes
// into result.Error (failure when it has no message) and clears result.Ok.
template <typename TResult, typename TMeasure>
void RunAndRewind(TConvertReader& reader, TResult& result, const char* failure,
                  TMeasure&& measure) {
  try {
    measure();
  } catch (const std::exception& e) {
    result.Error = e.what();
    result.Ok = false;
  } catch (...) {
    result.Error = failure;
    result.Ok = false;
  }
  try {
    reader.Seek(0);
  } catch (const std::exception& e) {
    if (result.Error.empty()) result.Error = e.what();
    result.Ok = false;
  } catch (...) {
    if (result.Error.empty()) result.Error = failure;
    result.Ok = false;
  }
}

}  // namespace tvx
