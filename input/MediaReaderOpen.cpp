// The FFmpeg reader's opening: the container probed and its audio stream and
// decoder opened, the length settled against the packets, the delivered format
// chosen; and the texts of the results it fails with. The decoding, Read and
// Seek are in MediaReader.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "input/MediaReader.h"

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

struct TResultText {
  uint32_t result;
  const char* text;
};

constexpr TResultText kResultTexts[] = {
    {0x00040001, "The asynchronous update is pending."},
    {0x00040002, "Sample was not updated after forced completion."},
    {0x00040003, "Reached the end of the stream; the sample wasn't updated."},
    {0x08000001, "Invalid buffer size."},
    {0x80004002, "No interface."},
    {0x80004003, "This method tried to access an invalid pointer."},
    {0x80004004, "The update aborted."},
    {0x80040110, "This class cannot be created as part of an aggregate."},
    {0x80040154, "A specified class is not registered in the registration database."},
    {0x80040401,
     "An IMediaStream object could not be removed from an IMultiMediaStream object because it "
     "still contains at least one allocated sample."},
    {0x80040402, "The specified purpose ID can't be used for the call."},
    {0x80040403, "No stream can be found with the specified attributes."},
    {0x80040404, "One or more media streams don't support seeking."},
    {0x80040405, "The stream formats are not compatible."},
    {0x80040406, "This sample already has a pending update."},
    {0x80040407,
     "The object can't accept the call because its initialize function or equivalent has not "
     "been called."},
    {0x80040408, "Source already defined."},
    {0x80040409, "The stream type is not valid for this operation."},
    {0x8004040A, "The IMultiMediaStream object is not in running state."},
    {0x80070057, "One of the parameters is invalid."},
};
// Decoding ahead of a seek target for codecs whose frames depend on the ones
// before (overlapping transforms, bit reservoirs), 100-ns units.
constexpr int64_t kLossyPreRoll = 5'000'000;
// A container's length is checked against its packets when it differs from
// their sum by more than this many codec frames (the first frame's size, at
// least kMinFrameSize): encoder priming and trimming stay inside it.
constexpr int64_t kLengthSlackFrames = 3;
constexpr int64_t kMinFrameSize = 576;

// Opens url for demuxing and probes its streams. Only plain files: a playlist
// or reference file must not make the demuxer reach anything but local files.
int OpenDemuxer(AVFormatContext*& format, const std::string& url) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int r = avformat_open_input(&format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (r >= 0) r = avformat_find_stream_info(format, nullptr);
  return r;
}

// Hands every packet of stream to each, from a demuxer of its own (no
// decoding) that first seeks to ts (in the stream's time base) unless that is
// AV_NOPTS_VALUE. start receives the stream's start time. False when the file
// cannot be demuxed again or the seek fails.
template <typename TEach>
bool ForEachPacket(const std::string& url, int stream, int64_t ts, int64_t& start, TEach each) {
  AVFormatContext* format = nullptr;
  bool ok = OpenDemuxer(format, url) >= 0 && stream < static_cast<int>(format->nb_streams) &&
            (ts == AV_NOPTS_VALUE || av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD) >= 0);
  AVPacket* packet = ok ? av_packet_alloc() : nullptr;
  if (packet) {
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    start = format->streams[stream]->start_time;
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream) each(*packet);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return ok;
}

// The sum of the durations of every packet of stream, in its time base; -1
// when none has one. Unlike a header or the last timestamp it counts every
// chained or appended part. Header packets (those of a chained Ogg stream)
// carry no duration.
int64_t PacketDurations(const std::string& url, int stream) {
  int64_t total = 0, start = 0;
  const bool ok = ForEachPacket(url, stream, AV_NOPTS_VALUE, start, [&](const AVPacket& p) {
    if (p.duration > 0) total += p.duration;
  });
  return ok && total > 0 ? total : -1;
}

// Where the packets of stream end, in its time base from its start, found by
// seeking to the stated end ts and reading from there; -1 when that cannot be
// told. Only the tail of the file is read when the statement is right.
int64_t PacketsEnd(const std::string& url, int stream, int64_t ts) {
  int64_t end = -1, start = 0;
  const bool ok = ForEachPacket(url, stream, ts, start, [&](const AVPacket& p) {
    if (p.pts != AV_NOPTS_VALUE && p.duration > 0) end = std::max(end, p.pts + p.duration);
  });
  if (!ok || end < 0) return -1;
  return start != AV_NOPTS_VALUE ? end - start : end;
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::string ResultText(uint32_t result) {
  for (const auto& entry : kResultTexts)
    if (entry.result == result) return entry.text;
  char text[300];
  if (av_strerror(static_cast<int>(result), text, sizeof text) == 0 && text[0])
    return std::string(text) + " Error Code: " + Hex8(result) + " ";
  return "Unrecognized error value: " + Hex8(result);
}
// FFmpeg's own log stays silent: failures reach the user as exceptions only.
void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The sample types the converter takes, packed, with their tag and width.
bool DeliverableType(AVSampleFormat packed, uint16_t& tag, uint16_t& bits) {
  switch (packed) {
    case AV_SAMPLE_FMT_U8:
      tag = WAVE_FORMAT_PCM, bits = 8;
      return true;
    case AV_SAMPLE_FMT_S16:
      tag = WAVE_FORMAT_PCM, bits = 16;
      return true;
    case AV_SAMPLE_FMT_S32:
      tag = WAVE_FORMAT_PCM, bits = 32;
      return true;
    case AV_SAMPLE_FMT_FLT:
      tag = WAVE_FORMAT_IEEE_FLOAT, bits = 32;
      return true;
    default:
      return false;
  }
}
}  // namespace

namespace media {

[[noreturn]] void Fail(int averror, const char* step) {
  const auto result = static_cast<uint32_t>(averror);
  throw EAudioReadError(ReaderErrorMessage(result, step), result);
}

}  // namespace media

using media::Fail;
using media::kUnitBase;

std::string ReaderErrorMessage(uint32_t result, const std::string& step) {
  return ResultText(result) + " at " + step;
}

void CheckResult(uint32_t result, const std::string& step) {
  if (result != 0) throw EAudioReadError(ReaderErrorMessage(result, step), result);
}

bool DirectShowAvailable() {
  QuietLibraries();
  return av_find_input_format("wav") && av_find_input_format("asf") &&
         avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE) && avcodec_find_decoder(AV_CODEC_ID_WMAV2);
}

// ------------------------------------------------------------ construction

TcbAudioFileReader::TcbAudioFileReader(const std::string& fileName, const std::string& openPath) {
  QuietLibraries();
  FileName = fileName;
  OpenPath = openPath;
  try {
    FPacket = av_packet_alloc();
    FFrame = av_frame_alloc();
    if (!FPacket || !FFrame) Fail(AVERROR(ENOMEM), "OpenFile");
    OpenStreams();

    // The first frame settles the delivered format (some decoders tell it only
    // then) and shows whether the file holds any audio at all.
    if (ReceiveFrame("CreateSample")) {
      FOriginPts = FFrame->best_effort_timestamp;
      if (FOriginPts == AV_NOPTS_VALUE) FOriginPts = FFrame->pts;
      FFirstFrameSize = FFrame->nb_samples;
      ChooseFormat(true);
      ConvertFrame();
      FHaveFrame = FFrameCount > 0;
    } else {
      ChooseFormat(false);
    }

    Duration = FHaveFrame ? SettleDuration() : 0;
  } catch (...) {
    FreeAll();
    throw;
  }
  PlayLength = 0;
}

TcbAudioFileReader::~TcbAudioFileReader() { FreeAll(); }

// The length is what decodes. A container's own length is believed when its
// packets bear it out (they end where it says, or for Ogg add up to it);
// without one, with only a guess from the bit rate, or where the packets say
// otherwise (a FLAC header's sample count that is wrong, chained Ogg streams)
// the audio is decoded once and counted. Raw PCM is not checked: its
// demuxers derive the length from the data's size. What is left unchecked is
// settled by the end of the data when it is read (Read).
int64_t TcbAudioFileReader::SettleDuration() {
  const AVStream* st = FFormat->streams[FStream];
  int64_t duration = -1;
  if (FFormat->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      duration = av_rescale_q(st->duration, st->time_base, kUnitBase);
    else if (FFormat->duration != AV_NOPTS_VALUE && FFormat->duration > 0)
      duration = av_rescale(FFormat->duration, kUnitsPerSecond, AV_TIME_BASE);
  }
  const AVCodecID codec = st->codecpar->codec_id;
  const bool rawPcm = codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT;
  // Packet durations in a time base coarser than a sample (ASF's
  // milliseconds) are rounded and add up to nothing exact.
  const int64_t rate = Format.nSamplesPerSec;
  const bool coarse = int64_t(st->time_base.num) * rate > st->time_base.den;
  if (duration >= 0 && !rawPcm && !coarse) {
    // Ogg streams may be chained, each part's timestamps starting again, so
    // only the sum of all packets tells; elsewhere the end of the last one
    // does, and a seek finds it without reading the whole file.
    const std::string url = "file:" + PathToOpen();
    const bool chainable = std::strcmp(FFormat->iformat->name, "ogg") == 0;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t statedEnd = start + av_rescale_q(duration, kUnitBase, st->time_base);
    const int64_t packets =
        chainable ? PacketDurations(url, FStream) : PacketsEnd(url, FStream, statedEnd);
    if (packets >= 0) {
      const int64_t slack = kLengthSlackFrames * std::max(FFirstFrameSize, kMinFrameSize);
      const int64_t claimed = UnitsToFrames(duration, Format.nSamplesPerSec);
      const int64_t counted = av_rescale_q(packets, st->time_base, AVRational{1, int(rate)});
      if (std::abs(claimed - counted) > slack) {
        duration = -1;
        // Nor are a chained stream's timestamps fit to seek by: they start
        // again at 0 in every part.
        FSeekFromStart = chainable;
      }
    }
  }
  if (duration < 0) {
    duration = FramesToUnits(CountFrames(), Format.nSamplesPerSec);
    Rewind();
  }
  return duration;
}

void TcbAudioFileReader::FreeAll() {
  CloseStreams();
  swr_free(&FSwr);
  av_frame_free(&FFrame);
  av_packet_free(&FPacket);
}

void TcbAudioFileReader::OpenStreams() {
  // The "file:" prefix keeps a name with a colon from being taken for a
  // protocol.
  int r = OpenDemuxer(FFormat, "file:" + PathToOpen());
  if (r < 0) Fail(r, "OpenFile");
  // The WAV demuxer's 4 KiB packets make per-packet bookkeeping cost more
  // than the bytes; larger ones from here on (set after the probing above,
  // which would otherwise read that much more).
  // (priv_data holds options only for demuxers that declare a class.)
  if (FFormat->iformat->priv_class && FFormat->priv_data &&
      av_opt_find(FFormat->priv_data, "max_size", nullptr, 0, 0))
    av_opt_set_int(FFormat->priv_data, "max_size", 65536, 0);

  const AVCodec* decoder = nullptr;
  r = av_find_best_stream(FFormat, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (r == AVERROR_STREAM_NOT_FOUND) CheckResult(MS_E_NOSTREAM, "GetMediaStream");
  if (r == AVERROR_DECODER_NOT_FOUND) Fail(r, "CreateSample");
  if (r < 0) Fail(r, "GetMediaStream");
  FStream = r;
  for (unsigned i = 0; i < FFormat->nb_streams; ++i)
    if (static_cast<int>(i) != FStream) FFormat->streams[i]->discard = AVDISCARD_ALL;
  AVStream* st = FFormat->streams[FStream];

  FCodec = avcodec_alloc_context3(decoder);
  if (!FCodec) Fail(AVERROR(ENOMEM), "CreateSample");
  r = avcodec_parameters_to_context(FCodec, st->codecpar);
  if (r < 0) Fail(r, "CreateSample");
  FCodec->pkt_timebase = st->time_base;
  r = avcodec_open2(FCodec, decoder, nullptr);
  if (r < 0) Fail(r, "CreateSample");
  FCodecName = decoder->name;
  FRawBits = FCodec->bits_per_raw_sample;

  const AVCodecDescriptor* desc = avcodec_descriptor_get(FCodec->codec_id);
  const bool independent =
      desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
  FPreRoll = independent ? 0 : kLossyPreRoll;
  FDemuxEnded = false;
  FDecodeEnded = false;
}

void TcbAudioFileReader::CloseStreams() {
  DropCurrent();
  avcodec_free_context(&FCodec);
  avformat_close_input(&FFormat);
  FStream = -1;
}

void TcbAudioFileReader::ChooseFormat(bool fromFrame) {
  const int format = fromFrame ? FFrame->format : FCodec->sample_fmt;
  const int rate = fromFrame ? FFrame->sample_rate : FCodec->sample_rate;
  const int channels = fromFrame ? FFrame->ch_layout.nb_channels : FCodec->ch_layout.nb_channels;
  if (rate <= 0 || channels <= 0 || channels > 1024) Fail(AVERROR_INVALIDDATA, "CreateSample");

  FSourceFormat = format;
  uint16_t tag = 0, bits = 0;
  AVSampleFormat packed = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format));
  if (!DeliverableType(packed, tag, bits)) {
    // 64-bit integers and doubles: delivered as 32-bit float.
    packed = AV_SAMPLE_FMT_FLT;
    DeliverableType(packed, tag, bits);
  }
  FOutFormat = packed;
  Format = MakeWaveFormat(tag, static_cast<uint32_t>(rate), static_cast<uint16_t>(channels), bits);
}

}  // namespace tvx
