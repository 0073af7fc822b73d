#include "input/MediaTags.h"

#include <sys/stat.h>

#include <cctype>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace tvx {

namespace {

std::string Tag(const AVDictionary* tags, const char* name) {
  const AVDictionaryEntry* entry = av_dict_get(tags, name, nullptr, 0);
  return entry && entry->value ? std::string(entry->value) : std::string();
}

// "2019", "2019-05-01", "2019/05": the year; anything else names none.
std::string YearOf(const std::string& date) {
  size_t i = 0;
  while (i < date.size() && i < 4 && std::isdigit(static_cast<unsigned char>(date[i]))) ++i;
  const bool alone = i == date.size() || !std::isdigit(static_cast<unsigned char>(date[i]));
  return i == 4 && alone ? date.substr(0, 4) : std::string();
}

}  // namespace

TMediaTags ReadMediaTags(const std::string& fileName) {
  TMediaTags result;
  // Opening a pipe or a device would wait for a writer or read for ever: only
  // a file has tags to give.
  struct stat st {};
  if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return result;
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, fileName.c_str(), nullptr, nullptr) < 0) return result;
  // Containers that keep their tags in a stream (Ogg) name them there.
  const AVDictionary* streamTags =
      context->nb_streams > 0 ? context->streams[0]->metadata : nullptr;
  std::string date;
  for (const AVDictionary* tags :
       {static_cast<const AVDictionary*>(context->metadata), streamTags}) {
    if (result.title.empty()) result.title = Tag(tags, "title");
    if (result.artist.empty()) result.artist = Tag(tags, "artist");
    if (result.album.empty()) result.album = Tag(tags, "album");
    if (result.track.empty()) result.track = Tag(tags, "track");
    if (date.empty()) date = Tag(tags, "date");
    if (date.empty()) date = Tag(tags, "year");
  }
  result.year = YearOf(date);
  // The demuxer hands a cover over as a stream of one picture; the first
  // front cover if one says so, else the first picture.
  const AVStream* cover = nullptr;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* s = context->streams[i];
    const AVCodecID codec = s->codecpar->codec_id;
    if (!(s->disposition & AV_DISPOSITION_ATTACHED_PIC) || s->attached_pic.size <= 0 ||
        (codec != AV_CODEC_ID_MJPEG && codec != AV_CODEC_ID_PNG))
      continue;
    const std::string kind = Tag(s->metadata, "comment");
    if (!cover || kind == "Cover (front)") cover = s;
    if (kind == "Cover (front)") break;
  }
  if (cover) {
    const AVPacket& pic = cover->attached_pic;
    result.cover.assign(pic.data, pic.data + pic.size);
    result.coverMime = cover->codecpar->codec_id == AV_CODEC_ID_PNG ? "image/png" : "image/jpeg";
  }
  avformat_close_input(&context);
  return result;
}

}  // namespace tvx
