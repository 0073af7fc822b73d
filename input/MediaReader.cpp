// The FFmpeg reader's decoding: frames received, converted or interleaved into
// the delivered format, and the sample-accurate seek, decoding from before the
// target where the codec needs it. Opening is in MediaReaderOpen.cpp.
#include "input/MediaReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "input/MediaReaderDetail.h"

namespace tvx {
namespace {

using media::Fail;
using media::kUnitBase;

// Consecutive damaged packets or frames skipped before the rest of the stream
// is given up as unreadable.
constexpr int kMaxSkippedErrors = 1000;
// An errno value from the system (a read, a seek) rather than one of the
// libraries' own codes; EAGAIN and EINTR are retried by FFmpeg itself.
bool IsSystemError(int averror) {
  return averror < 0 && averror > -4096 && averror != AVERROR(EAGAIN) &&
         averror != AVERROR(EINTR) && averror != AVERROR(ENOMEM);
}
// Interleaves n frames of planar samples of Bytes bytes each from offset on.
template <size_t Bytes>
void Interleave(uint8_t* out, uint8_t* const* planes, int channels, int64_t offset, int64_t n) {
  for (int c = 0; c < channels; ++c) {
    const uint8_t* in = planes[c] + offset * Bytes;
    uint8_t* o = out + c * Bytes;
    for (int64_t i = 0; i < n; ++i) {
      std::memcpy(o, in, Bytes);
      in += Bytes;
      o += Bytes * channels;
    }
  }
}

}  // namespace

// ------------------------------------------------------------ decoding

void TcbAudioFileReader::DropCurrent() {
  if (FFrame) av_frame_unref(FFrame);
  FHaveFrame = false;
  FFrameCount = 0;
  FFrameOffset = 0;
}

// Decodes until a frame comes out. Damaged input is skipped; a demuxer that
// has nothing more (or cannot read on) ends the input; any other decoder
// failure raises at step.
bool TcbAudioFileReader::ReceiveFrame(const char* step) {
  if (FDecodeEnded) return false;
  int skipped = 0;
  for (;;) {
    int r = avcodec_receive_frame(FCodec, FFrame);
    if (r == 0) {
      if (FFrame->nb_samples > 0) return true;
      av_frame_unref(FFrame);
      continue;
    }
    if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && FDemuxEnded)) break;
    if (r == AVERROR_INVALIDDATA) {
      if (++skipped > kMaxSkippedErrors) break;
      continue;
    }
    if (r != AVERROR(EAGAIN)) Fail(r, step);

    r = av_read_frame(FFormat, FPacket);
    if (r < 0) {
      if (r == AVERROR(ENOMEM)) Fail(r, step);
      // Only the end of the data or damage ends the input; a read the system
      // failed is no end (some demuxers report it as the end, but the I/O
      // context keeps the error).
      const int ioError = FFormat->pb && FFormat->pb->error < 0 ? FFormat->pb->error : r;
      if (IsSystemError(ioError)) throw EStreamReadError(AVUNERROR(ioError), Position);
      FDemuxEnded = true;
      avcodec_send_packet(FCodec, nullptr);  // drain what the decoder holds
      continue;
    }
    if (FPacket->stream_index != FStream) {
      av_packet_unref(FPacket);
      continue;
    }
    r = avcodec_send_packet(FCodec, FPacket);
    av_packet_unref(FPacket);
    if (r == AVERROR_INVALIDDATA) {
      if (++skipped > kMaxSkippedErrors) break;
      continue;
    }
    if (r < 0 && r != AVERROR(EAGAIN)) Fail(r, step);
  }
  FDecodeEnded = true;
  return false;
}

// Makes the frame just received deliverable: planar or packed frames of the
// delivered type are used where they lie; anything else goes through the
// resampler into FConverted (other sample types, and a rate or channel count
// that changed mid-stream).
void TcbAudioFileReader::ConvertFrame() {
  FFrameOffset = 0;
  const auto format = static_cast<AVSampleFormat>(FFrame->format);
  const int channels = FFrame->ch_layout.nb_channels;
  if (av_get_packed_sample_fmt(format) == FOutFormat &&
      FFrame->sample_rate == static_cast<int>(Format.nSamplesPerSec) &&
      channels == Format.nChannels) {
    FUseConverted = false;
    FPlanar = av_sample_fmt_is_planar(format);
    FFrameCount = FFrame->nb_samples;
    return;
  }

  if (!FSwr || FSwrFormat != format || FSwrRate != FFrame->sample_rate ||
      FSwrChannels != channels) {
    swr_free(&FSwr);
    AVChannelLayout inLayout{}, outLayout{};
    if (FFrame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&inLayout, channels);
    else
      av_channel_layout_copy(&inLayout, &FFrame->ch_layout);
    if (channels == Format.nChannels)
      av_channel_layout_copy(&outLayout, &inLayout);
    else
      av_channel_layout_default(&outLayout, Format.nChannels);
    int r = swr_alloc_set_opts2(&FSwr, &outLayout, static_cast<AVSampleFormat>(FOutFormat),
                                static_cast<int>(Format.nSamplesPerSec), &inLayout, format,
                                FFrame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (r >= 0) r = swr_init(FSwr);
    if (r < 0) {
      swr_free(&FSwr);
      Fail(r, "EndOfStream");
    }
    FSwrFormat = format;
    FSwrRate = FFrame->sample_rate;
    FSwrChannels = channels;
  }
  const int room = swr_get_out_samples(FSwr, FFrame->nb_samples);
  if (room < 0) Fail(room, "EndOfStream");
  FConverted.resize(std::max<size_t>(FConverted.size(), size_t(room) * Format.nBlockAlign));
  uint8_t* out = FConverted.data();
  const int n = swr_convert(FSwr, &out, room, const_cast<const uint8_t**>(FFrame->extended_data),
                            FFrame->nb_samples);
  if (n < 0) Fail(n, "EndOfStream");
  FUseConverted = true;
  FPlanar = false;
  FFrameCount = n;
}

bool TcbAudioFileReader::NextFrame(const char* step) {
  DropCurrent();
  while (ReceiveFrame(step)) {
    ConvertFrame();
    if (FFrameCount > 0) {
      FHaveFrame = true;
      return true;
    }
    av_frame_unref(FFrame);  // a resampler still filling up
  }
  // At the very end a resampler gives back what it still holds, once.
  if (FSwr && !FSwrFlushed && swr_get_delay(FSwr, Format.nSamplesPerSec) > 0) {
    FSwrFlushed = true;
    const int room = swr_get_out_samples(FSwr, 0);
    if (room > 0) {
      FConverted.resize(std::max<size_t>(FConverted.size(), size_t(room) * Format.nBlockAlign));
      uint8_t* out = FConverted.data();
      const int n = swr_convert(FSwr, &out, room, nullptr, 0);
      if (n > 0) {
        FUseConverted = true;
        FPlanar = false;
        FFrameCount = n;
        FFrameOffset = 0;
        FHaveFrame = true;
        return true;
      }
    }
  }
  return false;
}

int64_t TcbAudioFileReader::CountFrames() {
  int64_t frames = FHaveFrame ? FFrameCount : 0;
  while (NextFrame("GetDuration")) frames += FFrameCount;
  return frames;
}

void TcbAudioFileReader::Rewind() {
  CloseStreams();
  swr_free(&FSwr);
  FSwrFormat = -1;
  FSwrFlushed = false;
  OpenStreams();
  FFramePos = 0;
}

// Frames are counted from the first frame the decoder gives after opening:
// its timestamp is the origin (a decoder with a delay stamps it later than
// the stream start). Where the time base is coarser than a frame (WMA's
// milliseconds), a timestamp only says roughly where a frame starts; decoders
// with one fixed frame length start every frame at a multiple of it, which
// settles the exact frame.
int64_t TcbAudioFileReader::FrameStart() const {
  int64_t pts = FFrame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = FFrame->pts;
  if (pts == AV_NOPTS_VALUE) return INT64_MIN;
  const AVStream* st = FFormat->streams[FStream];
  int64_t origin = FOriginPts;
  if (origin == AV_NOPTS_VALUE) origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const int64_t rate = Format.nSamplesPerSec;
  int64_t start =
      av_rescale_q_rnd(pts - origin, st->time_base, AVRational{1, int(rate)},
                       static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  const bool coarse = int64_t(st->time_base.num) * rate > st->time_base.den;
  const int64_t n = FFirstFrameSize;
  if (coarse && n > 0 && FFrame->nb_samples == n && !FUseConverted)
    start = (start >= 0 ? start + n / 2 : start - n / 2) / n * n;
  return start;
}

// ------------------------------------------------------------ Read and Seek

uint32_t TcbAudioFileReader::Read(void* dest, uint32_t count) {
  if (count == 0) CheckResult(kInvalidSizeCode, "InvalidSize");
  const uint32_t align = Format.nBlockAlign;
  if (align == 0 || !FFormat) return 0;
  const int64_t want = count / align;
  auto* out = static_cast<uint8_t*>(dest);
  int64_t done = 0;
  while (done < want) {
    if (!FHaveFrame || FFrameOffset >= FFrameCount) {
      if (!NextFrame("EndOfStream")) break;
    }
    const int64_t n = std::min(want - done, FFrameCount - FFrameOffset);
    uint8_t* o = out + done * align;
    if (FUseConverted) {
      std::memcpy(o, FConverted.data() + FFrameOffset * align, size_t(n) * align);
    } else if (!FPlanar || Format.nChannels == 1) {
      std::memcpy(o, FFrame->extended_data[0] + FFrameOffset * align, size_t(n) * align);
    } else {
      const int channels = Format.nChannels;
      switch (align / channels) {
        case 1:
          Interleave<1>(o, FFrame->extended_data, channels, FFrameOffset, n);
          break;
        case 2:
          Interleave<2>(o, FFrame->extended_data, channels, FFrameOffset, n);
          break;
        default:
          Interleave<4>(o, FFrame->extended_data, channels, FFrameOffset, n);
          break;
      }
    }
    FFrameOffset += n;
    done += n;
  }
  if (done > 0) {
    FFramePos += done;
    FOnData = true;
    Position = FramesToUnits(FFramePos, Format.nSamplesPerSec);
  }
  // Where the data really ends settles the length: past it, or short of it
  // after reading from real data (a Seek beyond the end proves nothing).
  const int64_t end = FramesToUnits(FFramePos, Format.nSamplesPerSec);
  if (end > Duration || (done < want && FOnData)) Duration = end;
  return static_cast<uint32_t>(done * align);
}

void TcbAudioFileReader::Seek(int64_t time) {
  if (time == Position) return;
  time = std::clamp<int64_t>(time, 0, Duration);
  SeekToFrame(UnitsToFrames(time, Format.nSamplesPerSec));
  Position = time;
}

// The container moves to a packet at or before the target (FPreRoll earlier
// for codecs that need a run-up); frames are then decoded and dropped up to
// the target, so the next Read starts with the target frame exactly. Where the
// container cannot seek, or gives no usable timestamps, the stream starts over
// and is decoded from its start.
void TcbAudioFileReader::SeekToFrame(int64_t target) {
  FOnData = target == 0;
  DropCurrent();
  swr_free(&FSwr);
  FSwrFormat = -1;
  FSwrFlushed = false;

  int64_t reached = 0;  // frame at which the current frame starts
  bool placed = false;
  if (FFormat && !FSeekFromStart) {
    const AVStream* st = FFormat->streams[FStream];
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    int64_t back = FPreRoll;
    for (int attempt = 0; attempt < 6 && !placed; ++attempt) {
      const int64_t aim = FramesToUnits(target, Format.nSamplesPerSec) - back;
      const bool fromStart = aim <= 0;
      const int64_t ts = fromStart ? start : start + av_rescale_q(aim, kUnitBase, st->time_base);
      // A read error met before is the old place's: the new one reads afresh.
      if (FFormat->pb) FFormat->pb->error = 0;
      if (av_seek_frame(FFormat, FStream, ts, AVSEEK_FLAG_BACKWARD) < 0) break;
      avcodec_flush_buffers(FCodec);
      FDemuxEnded = false;
      FDecodeEnded = false;
      if (!NextFrame("SetPositions")) {
        if (fromStart) break;
        FFramePos = target;  // the target lies past the last frame
        return;
      }
      const int64_t s = FrameStart();
      if (s == INT64_MIN) break;
      if (fromStart) {
        // Back at the start only if the decoder gives the very first frame
        // again, as it did after opening (delays and trimming included).
        placed = s == 0 && FFrame->nb_samples == FFirstFrameSize;
        break;
      }
      if (s <= target) {
        reached = s;
        placed = true;
      } else {
        back = 2 * back + FramesToUnits(s - target, Format.nSamplesPerSec) + kUnitsPerSecond;
      }
    }
  }
  if (!placed) {
    Rewind();
    if (!NextFrame("SetPositions")) {
      FFramePos = target;
      return;
    }
    reached = 0;
  }
  while (reached + FFrameCount <= target) {
    reached += FFrameCount;
    if (!NextFrame("SetPositions")) break;
  }
  if (FHaveFrame) FFrameOffset = target - reached;
  FFramePos = target;
}

std::string TcbAudioFileReader::SourceDescription() const {
  const auto format = static_cast<AVSampleFormat>(FSourceFormat);
  const char* name = av_get_sample_fmt_name(format);
  const int width = av_get_bytes_per_sample(format) * 8;
  std::string text = FCodecName + " " + (name ? name : "?");
  if (FRawBits > 0 && FRawBits < width)
    text += " (" + std::to_string(FRawBits) + " of " + std::to_string(width) + " bits)";
  return text;
}

}  // namespace tvx
