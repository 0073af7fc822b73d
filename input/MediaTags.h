// The title and artist a song file names in its tags (ID3, RIFF INFO, ASF,
// Vorbis comments: whatever the FFmpeg demuxers read), for the desktop's media
// controls. Any thread; reads the file's header only.
#pragma once

#include <string>

namespace tvx {

struct TMediaTags {
  std::string title;   // UTF-8; empty when the file names none
  std::string artist;  // UTF-8; empty when the file names none
};

// Empty fields when the file cannot be opened or has no such tags.
TMediaTags ReadMediaTags(const std::string& fileName);

}  // namespace tvx
