#include "effects/Enhancer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <utility>

#include "effects/EnhancerKernel.h"

namespace tvx {

namespace {

struct TPumpHook {
  TMessagePump pump;
  std::thread::id owner;  // the thread that installed it: the UI thread
};

TPumpHook& PumpHook() {
  static TPumpHook hook;
  return hook;
}

void PumpMessages() {
  const TPumpHook& hook = PumpHook();
  if (hook.pump && hook.owner == std::this_thread::get_id()) hook.pump();
}

using TFilterBlock = void (*)(const enhancer::TFilterJob&);

// Chosen once, on first use: both kernels give identical bytes.
TFilterBlock FilterBlockKernel() {
  static const TFilterBlock kernel = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("fma")) return &enhancer::FilterBlockFma;
#endif
    return &enhancer::FilterBlockPlain;
  }();
  return kernel;
}

}  // namespace

namespace enhancer {
void FilterBlockPlain(const TFilterJob& job) { FilterBlock(job); }
}  // namespace enhancer

void SetEnhancerMessagePump(TMessagePump pump) {
  PumpHook() = {std::move(pump), std::this_thread::get_id()};
}

TDCEnhancer::TDCEnhancer(TTap tap, int32_t frequency) : FTap(tap) { SetFrequency(frequency); }

void TDCEnhancer::SetVolume(uint8_t channel, uint16_t value) {
  if (channel < kMaxChannels) FVolume[channel] = value;
}

uint16_t TDCEnhancer::GetVolume(uint8_t channel) const {
  return channel < kMaxChannels ? FVolume[channel] : 0;
}

void TDCEnhancer::SetFrequency(int32_t value) {
  const int32_t half = FSampleRate / 2;
  if (value > half)
    value = half;
  else if (value < 0)
    value = 0;
  FFrequency = value;
  FCoefficient = static_cast<float>(std::sin(std::numbers::pi_v<long double> * FFrequency /
                                             static_cast<long double>(FSampleRate)));
}

void TDCEnhancer::SetSampleRate(int32_t rate) {
  FSampleRate = rate < 1 ? 1 : rate;
  SetFrequency(FFrequency);
}

void TDCEnhancer::Reset() {
  std::fill(std::begin(FLow), std::end(FLow), 0.0f);
  std::fill(std::begin(FBand), std::end(FBand), 0.0f);
  std::fill(std::begin(FHigh), std::end(FHigh), 0.0f);
}

void TDCEnhancer::Process(void* buffer, int32_t size, int32_t sampleRate, uint8_t bits,
                          uint8_t channels, bool isFloat) {
  if (!Enabled) return;
  // The player only passes 8 to 32 bits and 1 to 10 channels. Anything else
  // returns here, before the rate is adopted and with the buffer untouched:
  // no channels or under 8 bits would make the chunk length 0 (an endless
  // loop) and the frame count a division by zero, and more than 10 channels
  // would run past the per-channel state.
  if (buffer == nullptr || channels == 0 || channels > kMaxChannels || bits < 8) return;

  if (sampleRate != FSampleRate) SetSampleRate(sampleRate);

  auto* bytes = static_cast<uint8_t*>(buffer);
  if (SampleSize == 0) {
    BlockFilter(bytes, size, bits, channels, isFloat);
    return;
  }
  // 64 bits: SampleSize frames of up to 10 channels of 4 bytes overflow 32.
  const int64_t chunk = static_cast<int64_t>(SampleSize) * (bits / 8) * channels;
  for (int64_t remaining = size; remaining > 0; remaining -= chunk) {
    BlockFilter(bytes + (size - remaining), static_cast<int32_t>(std::min(chunk, remaining)), bits,
                channels, isFloat);
    if (ProcessMessages) PumpMessages();
  }
}

void TDCEnhancer::BlockFilter(uint8_t* block, int32_t length, uint8_t bits, uint8_t channels,
                              bool isFloat) {
  if (length <= 0) return;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return;
  // A trailing partial frame is left as it is.
  const int32_t frames = length / (bits / 8) / channels;
  if (frames == 0) return;

  // Read once per channel per block: a pump between chunks may change them.
  double gain[kMaxChannels];
  for (int c = 0; c < channels; ++c) gain[c] = FVolume[Seperate ? c : 0] / 400.0;

  const enhancer::TFilterJob job{block,        frames, bits, isFloat, channels, FTap == TTap::tHigh,
                                 FCoefficient, gain,   FLow, FBand,   FHigh};
  FilterBlockKernel()(job);
}

}  // namespace tvx
