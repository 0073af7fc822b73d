// Resampling over FFmpeg's libswresample. Seeks are exact because a restart
// happens only at a source frame where the two rates meet on a whole output
// frame: from there the resampler's filter phases follow the same sequence as
// in a straight read, and the output frames before the target (enough to fill
// the filter) are dropped.
#include "input/ResampleReader.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "dsplib/audiodsp.h"

namespace tvx {
namespace {

// Output frames one refill aims at; source chunks are cut to fit it.
constexpr int64_t kTargetOutFrames = 4096;
// The resampler's filter is 32 taps of the slower rate; this many of them on
// each side is more than it reaches.
constexpr int64_t kFilterTaps = 64;
// Source bytes one refill reads at most, whatever the frame width.
constexpr int64_t kChunkBytes = 65536;
// Hz. Below it a source is refused: its filter would reach over seconds of
// output, all resampled and dropped again at every seek.
constexpr uint32_t kMinSourceRate = 100;

AVSampleFormat SampleFormatOf(const WAVEFORMATEX& f) {
  switch (f.wBitsPerSample) {
    case 8:
      return AV_SAMPLE_FMT_U8;
    case 16:
      return AV_SAMPLE_FMT_S16;
    case 32:
      return f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S32;
    default:
      return AV_SAMPLE_FMT_NONE;
  }
}

std::string RateText(uint32_t from, uint32_t to) {
  return std::to_string(from) + " Hz to " + std::to_string(to) + " Hz";
}

}  // namespace

uint32_t TResampleReader::EngineRate(uint32_t sourceRate) {
  if (sourceRate < DSP_MIN_RATE) return 8000;
  if (sourceRate > DSP_MAX_RATE) return DSP_MAX_RATE;
  return sourceRate;
}

TResampleReader::TResampleReader(std::unique_ptr<TBaseReader> source, uint32_t rate)
    : FSource(std::move(source)) {
  const WAVEFORMATEX in = FSource->Format;
  FInRate = in.nSamplesPerSec;
  const AVSampleFormat type = SampleFormatOf(in);
  if (FInRate < kMinSourceRate)
    throw EAudioReadError("Cannot resample audio at " + std::to_string(FInRate) +
                              " Hz: the lowest rate taken is " + std::to_string(kMinSourceRate) +
                              " Hz.",
                          kUnsupportedFormatCode);
  if (type == AV_SAMPLE_FMT_NONE || in.nChannels == 0 || rate == 0 ||
      in.nBlockAlign != in.nChannels * (in.wBitsPerSample / 8))
    throw EAudioReadError("Cannot resample " + std::to_string(in.wBitsPerSample) +
                              "-bit audio from " + RateText(FInRate, rate) + ".",
                          kUnsupportedFormatCode);
  Format = MakeWaveFormat(in.wFormatTag, rate, in.nChannels, in.wBitsPerSample);
  FileName = FSource->FileName;
  Duration = FSource->Duration;
  PlayStart = FSource->PlayStart;
  PlayLength = FSource->PlayLength;

  const int64_t g = std::gcd(int64_t{FInRate}, int64_t{rate});
  FInStep = FInRate / g;
  FOutStep = rate / g;
  const int64_t upFactor = (int64_t{rate} + FInRate - 1) / FInRate;
  FPreRoll = kFilterTaps * std::max<int64_t>(upFactor, 1) + kFilterTaps;
  FChunkFrames = static_cast<uint32_t>(std::clamp<int64_t>(
      kTargetOutFrames * FInRate / rate, 1, std::max<int64_t>(kChunkBytes / in.nBlockAlign, 1)));
  // A chunk's worth plus what the filter may still hold back from before.
  FOutCapacity = static_cast<uint32_t>(int64_t{FChunkFrames} * rate / FInRate + 2 * FPreRoll);
  FIn = std::make_unique_for_overwrite<uint8_t[]>(size_t{FChunkFrames} * in.nBlockAlign);
  FOut = std::make_unique_for_overwrite<uint8_t[]>(size_t{FOutCapacity} * in.nBlockAlign);

  AVChannelLayout layout{};
  av_channel_layout_default(&layout, in.nChannels);
  int r = swr_alloc_set_opts2(&FSwr, &layout, type, static_cast<int>(rate), &layout, type,
                              static_cast<int>(FInRate), 0, nullptr);
  av_channel_layout_uninit(&layout);
  // Integer types would otherwise be filtered in 16-bit fixed point.
  if (r >= 0) r = av_opt_set_sample_fmt(FSwr, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
  if (r >= 0) r = swr_init(FSwr);
  if (r < 0) {
    swr_free(&FSwr);
    throw EAudioReadError("Cannot resample " + std::to_string(in.nChannels) +
                              "-channel audio from " + RateText(FInRate, rate) + ".",
                          kUnsupportedFormatCode);
  }
}

TResampleReader::~TResampleReader() { swr_free(&FSwr); }

int64_t TResampleReader::AlignedStart(int64_t frame) const {
  return std::max<int64_t>(frame - FPreRoll, 0) / FOutStep * FOutStep;
}

void TResampleReader::Restart() {
  swr_close(FSwr);
  if (swr_init(FSwr) < 0)
    throw EAudioReadError("Cannot resample from " + RateText(FInRate, Format.nSamplesPerSec) + ".",
                          kUnsupportedFormatCode);
  FOutAvailable = 0;
  FOutOffset = 0;
  FFlushed = false;
  FEnded = false;
}

void TResampleReader::Seek(int64_t time) {
  const int64_t t = std::clamp<int64_t>(time, 0, Duration);
  if (t == Position) return;
  FOnData = false;
  if (t == Duration) {
    FOutAvailable = 0;
    FDrop = 0;
    FEnded = true;
    Position = t;
    return;
  }
  const int64_t target = UnitsToFrames(t, Format.nSamplesPerSec);
  const int64_t start = AlignedStart(target);
  FSource->Seek(FramesToUnits(start / FOutStep * FInStep, FInRate));
  Restart();
  FFramePos = target;
  FDrop = target - start;
  Position = t;
}

bool TResampleReader::Refill() {
  if (FFlushed) return false;
  const uint32_t align = Format.nBlockAlign;
  const uint32_t got = FSource->Read(FIn.get(), FChunkFrames * align);
  const int frames = static_cast<int>(std::min(got, FChunkFrames * align) / align);
  uint8_t* out = FOut.get();
  const uint8_t* in = FIn.get();
  // At the end of the source the resampler gives back what it holds.
  const int n = frames > 0 ? swr_convert(FSwr, &out, static_cast<int>(FOutCapacity), &in, frames)
                           : swr_convert(FSwr, &out, static_cast<int>(FOutCapacity), nullptr, 0);
  if (n < 0)
    throw EAudioReadError(
        "Resampling from " + RateText(FInRate, Format.nSamplesPerSec) + " failed.",
        kUnsupportedFormatCode);
  if (frames == 0 && n == 0) {
    FFlushed = true;
    return false;
  }
  FOutAvailable = static_cast<uint32_t>(n);
  FOutOffset = 0;
  return true;
}

uint32_t TResampleReader::Read(void* dest, uint32_t count) {
  const uint32_t align = Format.nBlockAlign;
  const uint32_t wanted = count / align;
  auto* to = static_cast<uint8_t*>(dest);
  uint32_t delivered = 0;
  while (delivered < wanted && !FEnded) {
    if (FOutAvailable == 0) {
      if (!Refill()) FEnded = true;
      continue;
    }
    if (FDrop > 0) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(FDrop, FOutAvailable));
      FOutOffset += n;
      FOutAvailable -= n;
      FDrop -= n;
      continue;
    }
    const uint32_t n = std::min(wanted - delivered, FOutAvailable);
    std::memcpy(to + size_t{delivered} * align, FOut.get() + size_t{FOutOffset} * align,
                size_t{n} * align);
    FOutOffset += n;
    FOutAvailable -= n;
    delivered += n;
    FFramePos += n;
  }
  if (delivered > 0) {
    FOnData = true;
    Position = FramesToUnits(FFramePos, Format.nSamplesPerSec);
  }
  // Where the resampled data really ends settles the length, as the decoders
  // settle theirs (a Seek beyond the end proves nothing).
  const int64_t end = FramesToUnits(FFramePos, Format.nSamplesPerSec);
  if (end > Duration || (delivered < wanted && FOnData)) Duration = end;
  return delivered * align;
}

}  // namespace tvx
