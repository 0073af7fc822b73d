#include "input/cbAudioFileRead3.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/FrontEnd.h"

namespace tvx {
namespace {

// Bit-reservoir frames decoded and dropped ahead of a seek target, so that the
// audio after a Seek equals a straight decode (VBR files need at least 6).
constexpr long kPreFrames = 8;

// More frames than any MPEG audio stream packs into one byte of its file (the
// densest, Layer II at 8 kbit/s and 16 kHz, holds 16).
constexpr uintmax_t kMostFramesPerByte = 32;

// What an empty reader describes: the rate the decoder would have been set up
// for, 16-bit stereo.
constexpr uint32_t kEmptyRate = 44'100;

std::string CodeText(int code) { return "\r\n(Error code: " + std::to_string(code) + ")"; }

// The decoder's code for a failed call on an open handle; never 0, so that a
// message always names a cause.
int HandleError(mpg123_handle* mh, int result) {
  int code = mh ? mpg123_errcode(mh) : MPG123_BAD_HANDLE;
  if (code == MPG123_OK) code = result > 0 ? result : MPG123_RESYNC_FAIL;
  return code;
}

// Only 16-bit signed output, at every rate and channel count the decoder
// knows; the first frame then chooses among these.
int AllowSigned16(mpg123_handle* mh) {
  int r = mpg123_format_none(mh);
  if (r != MPG123_OK) return r;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count && r == MPG123_OK; ++i)
    r = mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return r;
}

}  // namespace

bool TcbMP3FileReader::LibraryVersionMatches() {
#if MPG123_API_VERSION >= 48
  unsigned int patch = 0;
  if (mpg123_libversion(&patch) < MPG123_API_VERSION) return false;
#endif
  // Libraries without a version query are judged by the features this reader
  // relies on: Layer III decoding to 16-bit and a frame index for seeking.
  return mpg123_feature(MPG123_FEATURE_DECODE_LAYER3) &&
         mpg123_feature(MPG123_FEATURE_OUTPUT_16BIT) && mpg123_feature(MPG123_FEATURE_INDEX);
}

TcbMP3FileReader::TcbMP3FileReader(const std::string& fileName) {
  // 1. Version check.
  if (!LibraryVersionMatches()) {
    Notify("An incorrect version of the MP3 decoder library was loaded");
    std::exit(EXIT_FAILURE);
  }

  // 2. Initialisation: a decoder handle set up for 16-bit gapless output.
  int err = mpg123_init();
  if (err == MPG123_OK) FHandle = mpg123_new(nullptr, &err);
  if (FHandle) {
    if (err == MPG123_OK)
      err = mpg123_param(FHandle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    if (err == MPG123_OK) err = mpg123_param(FHandle, MPG123_PREFRAMES, kPreFrames, 0);
    if (err == MPG123_OK) err = AllowSigned16(FHandle);
    if (err != MPG123_OK) {
      err = HandleError(FHandle, err);
      mpg123_delete(FHandle);
      FHandle = nullptr;
    }
  }
  if (!FHandle) Notify("Error initializing audio!" + CodeText(err == MPG123_OK ? MPG123_ERR : err));

  // 3.
  FileName = fileName;
  PlayLength = 0;

  // 4. Opening: the file, its first frame's format, and its exact length.
  long rate = 0;
  int channels = 0, encoding = 0;
  int openError = MPG123_BAD_HANDLE;
  if (FHandle) {
    int r = mpg123_open(FHandle, fileName.c_str());
    if (r == MPG123_OK) r = mpg123_getformat(FHandle, &rate, &channels, &encoding);
    if (r == MPG123_OK &&
        (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || (channels != 1 && channels != 2)))
      r = MPG123_BAD_OUTFORMAT;
    if (r == MPG123_OK) {
      // Later frames of another rate or channel count (stitched files) are
      // converted by the decoder to the first frame's format, which is the
      // only one left allowed: what Read delivers always matches Format.
      r = mpg123_format_none(FHandle);
      if (r == MPG123_OK)
        r = mpg123_format(FHandle, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16);
    }
    if (r == MPG123_OK) {
      // An encoder's info tag states the exact length. Without one the
      // decoder only estimates it (and calls that accurate), so every frame
      // header is scanned. A tagged file is not scanned: on a truncated one
      // the scan's count disagrees with the tag, and the decoder then gives up
      // trimming the encoder delay, shifting all the audio.
      long delay = -1;
      double unused = 0;
      const bool tagged =
          mpg123_getstate(FHandle, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0;
      off_t length = tagged ? mpg123_length(FHandle) : 0;
      // Nor is a tag believed that claims more audio than the file could
      // hold: a damaged one made the length days long, and a seek towards
      // it kept the decoder busy for seconds.
      std::error_code ec;
      const uintmax_t fileBytes = std::filesystem::file_size(fileName, ec);
      if (!tagged || (!ec && static_cast<uintmax_t>(length) > kMostFramesPerByte * fileBytes)) {
        mpg123_scan(FHandle);
        length = mpg123_length(FHandle);
      }
      FLengthFrames = length > 0 ? static_cast<int64_t>(length) : 0;
      FOpen = true;
      openError = MPG123_OK;
    } else {
      openError = HandleError(FHandle, r);
      mpg123_close(FHandle);
    }
  }
  if (!FOpen) Notify("Could not open audio file!" + CodeText(openError));
  StreamHandle = FOpen ? 1 : 0;

  // 5-7. Duration and Format.
  if (FOpen) {
    Format = MakeWaveFormat(WAVE_FORMAT_PCM, static_cast<uint32_t>(rate),
                            static_cast<uint16_t>(channels), 16);
    Duration = FramesToUnits(FLengthFrames, Format.nSamplesPerSec);
  } else {
    Format = MakeWaveFormat(WAVE_FORMAT_PCM, kEmptyRate, 2, 16);
    Duration = 0;
  }
}

TcbMP3FileReader::~TcbMP3FileReader() {
  if (FHandle) {
    mpg123_close(FHandle);
    mpg123_delete(FHandle);
  }
}

uint32_t TcbMP3FileReader::Read(void* dest, uint32_t count) {
  if (!IsOpen() || FEnded) return 0;
  const uint32_t align = Format.nBlockAlign;
  const size_t want = count - count % align;
  auto* out = static_cast<unsigned char*>(dest);
  size_t got = 0;
  // One call normally fills the request; the loop only steps over format
  // notices. A call that makes no progress ends the request, so a damaged
  // stream cannot spin here.
  while (got < want) {
    size_t done = 0;
    const int r = mpg123_read(FHandle, out + got, want - got, &done);
    got += done;
    if (r == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(FHandle, &rate, &channels, &encoding);
      if (static_cast<uint32_t>(rate) != Format.nSamplesPerSec || channels != Format.nChannels ||
          encoding != MPG123_ENC_SIGNED_16) {
        // The decoder could not keep to the first format: what follows is not
        // what Format describes, so the stream ends here.
        FEnded = true;
        break;
      }
      continue;
    }
    if (r != MPG123_OK || done == 0) break;  // end of the stream, or a failure read as it
  }
  got -= got % align;
  FFramePos += static_cast<int64_t>(got / align);
  Position = FramesToUnits(FFramePos, Format.nSamplesPerSec);
  return static_cast<uint32_t>(got);
}

void TcbMP3FileReader::Seek(int64_t time) {
  time = std::clamp<int64_t>(time, 0, Duration);
  if (IsOpen()) {
    const int64_t frame = std::min(UnitsToFrames(time, Format.nSamplesPerSec), FLengthFrames);
    const off_t reached = mpg123_seek(FHandle, static_cast<off_t>(frame), SEEK_SET);
    FFramePos = reached >= 0 ? static_cast<int64_t>(reached) : frame;
    FEnded = false;
  }
  Position = time;
}

std::string TcbMP3FileReader::SourceDescription() const {
  if (!IsOpen()) return {};
  mpg123_frameinfo info{};
  if (mpg123_info(FHandle, &info) != MPG123_OK) return {};
  static const char* const kVersions[] = {"1", "2", "2.5"};
  static const char* const kLayers[] = {"?", "I", "II", "III"};
  static const char* const kModes[] = {"CBR", "VBR", "ABR"};
  const int version = info.version >= 0 && info.version <= 2 ? info.version : 0;
  const int layer = info.layer >= 1 && info.layer <= 3 ? info.layer : 0;
  const int mode = info.vbr >= 0 && info.vbr <= 2 ? info.vbr : 0;
  char text[96];
  std::snprintf(text, sizeof text, "MPEG %s Layer %s, %d kbit/s %s", kVersions[version],
                kLayers[layer], info.bitrate, kModes[mode]);
  return text;
}

}  // namespace tvx
