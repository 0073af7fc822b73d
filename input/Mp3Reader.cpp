#include "input/Mp3Reader.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/FrontEnd.h"

namespace tvx {

// The file the MPEG decoder reads: the descriptor through a buffer of its own,
// of a disk block as stdio's would be (the decoder's frame-header scan of a
// 5-minute file then takes about 5 ms instead of 35: two system calls per
// frame otherwise), small enough that what the file holds now is what plays.
// A read the system fails is kept as Error, so that it is told from the end of
// the file; a seek clears it.
class TDecoderFile {
 public:
  static constexpr size_t kReadBufferBytes = 4'096;

  explicit TDecoderFile(int fd) : FFd(fd), FBuffer(std::make_unique<uint8_t[]>(kReadBufferBytes)) {}
  ~TDecoderFile() { ::close(FFd); }
  TDecoderFile(const TDecoderFile&) = delete;
  TDecoderFile& operator=(const TDecoderFile&) = delete;

  // Bytes read, 0 at the end of the file, -1 after a failed read (Error).
  mpg123_ssize_t Read(void* dest, size_t count) {
    auto* out = static_cast<uint8_t*>(dest);
    size_t done = 0;
    while (done < count && FError == 0) {
      if (FStart == FEnd) {
        // Large requests go straight to the caller's memory.
        const bool direct = count - done >= kReadBufferBytes;
        const ssize_t n =
            ReadSome(direct ? out + done : FBuffer.get(), direct ? count - done : kReadBufferBytes);
        if (n <= 0) break;
        if (direct) {
          done += static_cast<size_t>(n);
          FBufferPos += n;
          continue;
        }
        FStart = 0;
        FEnd = static_cast<size_t>(n);
      }
      const size_t n = std::min(count - done, FEnd - FStart);
      std::memcpy(out + done, FBuffer.get() + FStart, n);
      FStart += n;
      done += n;
    }
    if (done == 0 && FError != 0) return -1;
    return static_cast<mpg123_ssize_t>(done);
  }

  off_t Seek(off_t offset, int whence) {
    FError = 0;
    const off_t here = FBufferPos + static_cast<off_t>(FStart);
    if (whence == SEEK_CUR) {
      offset += here;
      whence = SEEK_SET;
    }
    if (whence == SEEK_SET && offset >= FBufferPos &&
        offset <= FBufferPos + static_cast<off_t>(FEnd)) {
      FStart = static_cast<size_t>(offset - FBufferPos);
      return offset;
    }
    const off_t reached = ::lseek(FFd, offset, whence);
    if (reached < 0) return -1;
    FBufferPos = reached;
    FStart = FEnd = 0;
    return reached;
  }

  // errno of the read that failed; 0 when none did since the last seek.
  int Error() const { return FError; }

 private:
  ssize_t ReadSome(uint8_t* dest, size_t count) {
    // The buffer's bytes are all handed out: it starts again where they end.
    FBufferPos += static_cast<off_t>(FEnd);
    FStart = FEnd = 0;
    for (;;) {
      const ssize_t n = ::read(FFd, dest, count);
      if (n >= 0) return n;
      if (errno != EINTR) {
        FError = errno;
        return -1;
      }
    }
  }

  int FFd;
  std::unique_ptr<uint8_t[]> FBuffer;
  off_t FBufferPos = 0;  // file offset of the buffer's first byte
  size_t FStart = 0;     // next byte of the buffer to hand out
  size_t FEnd = 0;       // bytes in the buffer
  int FError = 0;
};

namespace {

// Bit-reservoir frames decoded and dropped ahead of a seek target, so that the
// audio after a Seek equals a straight decode (VBR files need at least 6).
constexpr long kPreFrames = 8;

// libmpg123 hands out its first samples this many samples late and trims
// them together with the encoder delay (its gapless start).
constexpr int64_t kDecoderDelay = 529;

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

mpg123_ssize_t ReadFromFile(void* handle, void* dest, size_t count) {
  return static_cast<TDecoderFile*>(handle)->Read(dest, count);
}

off_t SeekInFile(void* handle, off_t offset, int whence) {
  return static_cast<TDecoderFile*>(handle)->Seek(offset, whence);
}

// Opens path for reading by the decoder; null, with the cause in words, when
// it cannot be read (a directory opens, but reads fail).
std::unique_ptr<TDecoderFile> OpenForDecoder(const std::string& path, std::string& cause) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    cause = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    cause = std::strerror(EISDIR);
    return nullptr;
  }
  return std::make_unique<TDecoderFile>(fd);
}

int AttachFile(mpg123_handle* mh, TDecoderFile* f) {
  int r = mpg123_replace_reader_handle(mh, ReadFromFile, SeekInFile, nullptr);
  if (r == MPG123_OK) r = mpg123_open_handle(mh, f);
  return r;
}

// The frames of the file by a scan of every frame header, on a handle of its
// own: a scan on the decoding handle that finds fewer frames than the
// encoder's tag states turns the gapless trimming off, shifting all the audio
// by the encoder delay. -1 when the file cannot be scanned.
int64_t ScanFrames(const std::string& path) {
  std::string unused;
  const std::unique_ptr<TDecoderFile> f = OpenForDecoder(path, unused);
  if (!f) return -1;
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  off_t frames = -1;
  if (mh) {
    if (mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
        AttachFile(mh, f.get()) == MPG123_OK && mpg123_scan(mh) == MPG123_OK)
      frames = mpg123_framelength(mh);
    mpg123_close(mh);
    mpg123_delete(mh);
  }
  return frames;
}

// The cause of a failure to find the first frame, in words. The decoder
// reports running out of input as a reader error too; only a failed read is
// one.
std::string NoFrameCause(int code, const TDecoderFile& f) {
  if (f.Error() != 0) return std::strerror(f.Error());
  switch (code) {
    case MPG123_ERR_READER:
    case MPG123_DONE:
    case MPG123_NEED_MORE:
    case MPG123_ERR:
    case MPG123_RESYNC_FAIL:
    case MPG123_OUT_OF_SYNC:
      return "No MPEG audio frames found";
    default:
      return mpg123_plain_strerror(code);
  }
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

TcbMP3FileReader::TcbMP3FileReader(const std::string& fileName, bool deferOpenNotice,
                                   const std::string& openPath) {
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
  OpenPath = openPath;
  PlayLength = 0;

  // 4. Opening: the file, its first frame's format, and its exact length.
  long rate = 0;
  int channels = 0, encoding = 0;
  FOpenError = MPG123_BAD_HANDLE;
  if (FHandle) {
    FFile = OpenForDecoder(PathToOpen(), FCause);
    int r = FFile ? AttachFile(FHandle, FFile.get()) : MPG123_BAD_FILE;
    if (r == MPG123_OK) {
      r = mpg123_getformat(FHandle, &rate, &channels, &encoding);
      if (r != MPG123_OK) {
        FNoFrames = true;
        FCause = NoFrameCause(HandleError(FHandle, r), *FFile);
      }
    }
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
      FOpen = true;
      FOpenError = MPG123_OK;
      SettleLength();
    } else {
      FOpenError = HandleError(FHandle, r);
      if (FCause.empty()) FCause = mpg123_plain_strerror(FOpenError);
      mpg123_close(FHandle);
      FFile.reset();
    }
  } else {
    FCause = "The MP3 decoder could not be set up";
  }
  if (!deferOpenNotice) ShowOpenNotice();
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

// The length the decoder will deliver. An encoder's info tag states it
// exactly, but a tag can be wrong: files joined after encoding play on past
// it, and a damaged or forged tag claims more frames than there are. So the
// frame headers are counted and the tag is believed only when the counts
// agree. Without a tag the decoder only estimates the length (and calls that
// accurate), so its own scan settles it.
void TcbMP3FileReader::SettleLength() {
  long delay = -1;
  double unused = 0;
  const bool tagged =
      mpg123_getstate(FHandle, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0;
  const int64_t tagFrames = tagged ? static_cast<int64_t>(mpg123_framelength(FHandle)) : -1;
  const int64_t found = tagFrames > 0 ? ScanFrames(PathToOpen()) : -1;
  off_t length = 0;
  if (found >= 0 && found < tagFrames) {
    // Fewer frames than the tag says: the decoder still trims the start but
    // never reaches the tag's end, so it delivers every frame found less the
    // trimmed start (exact to the sample once the end is read).
    const int64_t perFrame = std::max(mpg123_spf(FHandle), 1);
    length = static_cast<off_t>(std::clamp<int64_t>(found * perFrame - delay - kDecoderDelay, 0,
                                                    static_cast<int64_t>(mpg123_length(FHandle))));
  } else if (found >= 0 && found == tagFrames) {
    length = mpg123_length(FHandle);
  } else {
    // More frames than the tag says (files joined after encoding): the
    // decoder would trim by the tag and play the frames past it in full, but
    // its seeks there come out samples off. Such a stream is decoded as it
    // stands, untrimmed, which seeks exactly.
    if (found > tagFrames && tagFrames > 0) ReopenUntrimmed();
    // Without a tag (or now without trimming) the decoder's scan settles the
    // length.
    const off_t stated = mpg123_length(FHandle);
    const int scanned = mpg123_scan(FHandle);
    length = mpg123_length(FHandle);
    if (scanned != MPG123_OK && FFile->Error() != 0) {
      // The file fails to read before its end: the tag's or the decoder's
      // estimate stands, and reading fails where the file does.
      length = stated;
      mpg123_seek(FHandle, 0, SEEK_SET);
    }
  }
  FLengthFrames = length > 0 ? static_cast<int64_t>(length) : 0;
}

// Opens the file again on the same handle, without gapless trimming. The
// format stays the one of the first opening.
void TcbMP3FileReader::ReopenUntrimmed() {
  mpg123_close(FHandle);
  mpg123_param(FHandle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  FFile->Seek(0, SEEK_SET);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (AttachFile(FHandle, FFile.get()) == MPG123_OK)
    mpg123_getformat(FHandle, &rate, &channels, &encoding);
}

void TcbMP3FileReader::ShowOpenNotice() {
  if (FOpen || FOpenError == 0) return;
  Notify("Could not open audio file!" + CodeText(FOpenError));
  FOpenError = 0;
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
    if (r != MPG123_OK || done == 0) break;  // the end of the stream, or a failure
  }
  // The decoder takes a failed read for the end of its input: it is not.
  if (FFile->Error() != 0)
    throw EStreamReadError(FFile->Error(), FramesToUnits(FFramePos, Format.nSamplesPerSec));
  got -= got % align;
  FFramePos += static_cast<int64_t>(got / align);
  if (got > 0) FOnData = true;
  // Where the data really ends settles the length: past it, or short of it
  // after reading from an exact place (a Seek beyond the end proves nothing).
  if (FFramePos > FLengthFrames || (got < want && FOnData)) {
    FLengthFrames = FFramePos;
    Duration = FramesToUnits(FLengthFrames, Format.nSamplesPerSec);
  }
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
    FOnData = frame == 0;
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
