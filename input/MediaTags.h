// The tags a song file names (ID3, RIFF INFO, ASF, Vorbis comments, FLAC
// pictures: whatever the FFmpeg demuxers read), for the desktop's media
// controls and for a save, which carries them into its output. Any thread;
// reads the file's header only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

struct TMediaTags {
  // UTF-8; each empty when the file names none.
  std::string title;
  std::string artist;
  std::string album;
  std::string track;  // as the file gives it: "3" or "3/12"
  std::string year;   // the four digits the file's date starts with
  // The attached cover picture as its file's bytes (JPEG or PNG); empty when
  // there is none.
  std::vector<uint8_t> cover;
  std::string coverMime;  // "image/jpeg", "image/png"

  bool Empty() const {
    return title.empty() && artist.empty() && album.empty() && track.empty() && year.empty() &&
           cover.empty();
  }
};

// Empty fields when the file cannot be opened, is not a regular file (a pipe
// is never opened) or has no such tags.
TMediaTags ReadMediaTags(const std::string& fileName);

}  // namespace tvx
