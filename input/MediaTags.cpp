#include "input/MediaTags.h"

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

}  // namespace

TMediaTags ReadMediaTags(const std::string& fileName) {
  TMediaTags result;
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, fileName.c_str(), nullptr, nullptr) < 0) return result;
  // Containers that keep their tags in a stream (Ogg) name them there.
  const AVDictionary* streamTags =
      context->nb_streams > 0 ? context->streams[0]->metadata : nullptr;
  for (const AVDictionary* tags :
       {static_cast<const AVDictionary*>(context->metadata), streamTags}) {
    if (result.title.empty()) result.title = Tag(tags, "title");
    if (result.artist.empty()) result.artist = Tag(tags, "artist");
  }
  avformat_close_input(&context);
  return result;
}

}  // namespace tvx
