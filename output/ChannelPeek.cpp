// The bytes about to be heard, handed to the spectrum display from the
// Mirror; while the display holds them the refill keeps off (ChannelRing.cpp).
// UI thread.
#include <algorithm>

#include "output/cbDSMixer.h"

namespace tvx {

void TcbDSMixerChannel::PeekPlaying(uint32_t offset, uint32_t count, uint8_t*& first,
                                    uint32_t& firstLength, uint8_t*& second,
                                    uint32_t& secondLength) {
  FDataHeld = false;
  first = second = nullptr;
  firstLength = secondLength = 0;
  if (!FPrefilled || !FBuffer) return;
  const uint32_t cursor = PlayCursor();
  // Once prefilled, the cursor standing on WritePos means a full ring: every
  // refill ends with WritePos on the cursor, and this device's cursor moves in
  // steps, so it often still stands there when the display asks.
  int64_t available =
      FWritePos > cursor ? int64_t{FWritePos} - cursor : int64_t{FWritePos} + FBufferSize - cursor;
  available -= offset;
  if (available <= 0) return;
  count = static_cast<uint32_t>(std::min<int64_t>(count, available));
  uint64_t start = uint64_t{cursor} + offset;
  if (start >= FBufferSize) start -= FBufferSize;
  first = FMirror.get() + start;
  firstLength = FBufferSize - static_cast<uint32_t>(start);
  if (count <= firstLength) {
    firstLength = count;
  } else {
    second = FMirror.get();
    secondLength = count - firstLength;
  }
  FDataHeld = true;
}

}  // namespace tvx
