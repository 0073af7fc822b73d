// The reader chain: a file name goes through TProxyReader's selection into a
// decoder, TConvertReader turns the decoder's PCM into 16-bit, TBufferedReader
// hands it out in processed blocks. One chain per reader of a file: the
// playback channel's, and one of its own for each save or BPM run; each used by
// one thread at a time (the UI thread while playing, the worker while it
// runs). No locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/BlockBytes.h"
#include "input/WaveFormat.h"

namespace tvx {

// A reader failure: the fixed English message and a 32-bit result code.
class EAudioReadError : public std::runtime_error {
 public:
  EAudioReadError(const std::string& message, uint32_t errorCode)
      : std::runtime_error(message), ErrorCode(errorCode) {}
  uint32_t ErrorCode;
};

// A read that failed in the middle of the stream (the disk or the file system
// gave an error): a failure, never the stream's end. The message is the cause
// in words (FailureCauses.h); ErrorNumber is errno's value.
class EStreamReadError : public EAudioReadError {
 public:
  EStreamReadError(int errorNumber, int64_t positionUnits);
  int ErrorNumber;
};

// Result code of a read of 0 bytes.
constexpr uint32_t kInvalidSizeCode = 0x08000001;
// Result code of a name that is not a regular file (a pipe, a socket, a
// device), refused before anything is read from it.
constexpr uint32_t kNotRegularFileCode = 0x800700DE;
// Result code of a read that failed in the middle of the stream.
constexpr uint32_t kReadFaultCode = 0x8007001E;
// Result code of a source format the chain cannot convert to 16-bit
// ("The stream formats are not compatible.").
constexpr uint32_t kUnsupportedFormatCode = 0x80040405;

class TBaseReader {
 public:
  virtual ~TBaseReader() = default;

  virtual void SetPlayLength(int64_t length) = 0;  // 100-ns units
  virtual void SetPlayStart(int64_t start) = 0;    // 100-ns units
  // The next Read delivers data from time on; Position is time afterwards.
  virtual void Seek(int64_t time) = 0;
  // Writes at most count (> 0) bytes of whole frames in Format; 0 at the end.
  virtual uint32_t Read(void* dest, uint32_t count) = 0;

  std::string FileName;
  // The path the file is opened through (a kept source's descriptor, see
  // input/KeptSource.h); empty: FileName itself.
  std::string OpenPath;
  const std::string& PathToOpen() const { return OpenPath.empty() ? FileName : OpenPath; }
  // 100-ns units: the audio Read delivers. Settled when opened; a Read that
  // meets the end of the data earlier or later settles it again.
  int64_t Duration = 0;
  int64_t PlayStart = 0;   // 100-ns units; never set by this system
  int64_t PlayLength = 0;  // 100-ns units; 0 = no limit
  int64_t Position = 0;    // 100-ns units; end of the data last delivered
  uint32_t StreamHandle = 0;
  WAVEFORMATEX Format;
};

// Chooses the decoder by extension: ".MP3" in any letter case gets
// TcbMP3FileReader, everything else TcbAudioFileReader. An ".mp3" in which
// the MPEG decoder finds no frame goes to TcbAudioFileReader when that reads
// it. A name that exists but is no regular file or folder is refused with
// EAudioReadError (kNotRegularFileCode) before it is opened: reading a pipe
// would block, and the decoders read their input more than once. A decoder at
// a rate the engine does not take is put under a TResampleReader.
class TProxyReader : public TBaseReader {
 public:
  // openPath: what the decoder opens for fileName (empty: fileName).
  explicit TProxyReader(const std::string& fileName, const std::string& openPath = {});
  // Over a reader made elsewhere (a test's fake source); takes ownership.
  explicit TProxyReader(std::unique_ptr<TBaseReader> inner);
  ~TProxyReader() override;

  void SetPlayLength(int64_t) override {}
  void SetPlayStart(int64_t) override {}
  void Seek(int64_t time) override;
  uint32_t Read(void* dest, uint32_t count) override;

  int64_t GetPosition() const;
  int64_t GetPlayLength() const;
  int64_t GetPlayStart() const;
  int64_t GetDuration() const;
  // What Inner delivers: the decoder's format, at the rate it is resampled to.
  WAVEFORMATEX GetSourceFormat() const;
  // The decoder under a resampling stage, or Inner itself.
  const TBaseReader& Decoder() const;

  // True when the selection rule picks the MP3 decoder for fileName.
  static bool IsMP3Name(const std::string& fileName);

  std::unique_ptr<TBaseReader> Inner;
  // Why a decoder that opened empty could not read the file, in words
  // ("No such file or directory"); empty otherwise.
  std::string OpenFailureCause;
};

// Converts Inner's PCM to 16-bit of the same rate and channel count.
class TConvertReader : public TProxyReader {
 public:
  static constexpr uint32_t kBufferBytes = kProcessedBlockBytes;

  // Throws EAudioReadError (kUnsupportedFormatCode) when Inner's format has
  // no frame size or the converter cannot take it.
  explicit TConvertReader(const std::string& fileName, const std::string& openPath = {});
  explicit TConvertReader(std::unique_ptr<TBaseReader> inner);
  ~TConvertReader() override;
  TConvertReader(const TConvertReader&) = delete;
  TConvertReader& operator=(const TConvertReader&) = delete;

  void Seek(int64_t time) override;
  // Converted bytes; fewer than count only at the end of the stream, and 0 is
  // its end (the rule of input/RefillStep.h).
  uint32_t ReadConverted(void* dest, uint32_t count);

  WAVEFORMATEX OutputFormat;
  uint32_t ChunkSize = 0;  // source bytes asked for per refill, whole frames

 protected:
  void* Converter = nullptr;
  std::unique_ptr<uint8_t[]> OutBuffer;
  std::unique_ptr<uint8_t[]> InBuffer;
  uint32_t OutAvailable = 0;
  uint8_t* OutReadPtr = nullptr;
  bool EndOfInput = false;

 private:
  void SetUpConversion();
};

// Called with the block's address and its length in bytes; may rewrite the
// block in place and set length to what it now holds (0 ... kBufferBytes).
// Runs on whichever thread called ReadProcessed.
using TProcessBlockEvent = std::function<void(uint8_t* block, int32_t& length)>;

class TBufferedReader : public TConvertReader {
 public:
  static constexpr uint32_t kRefillBytes = 8'192;  // converted bytes per refill

  explicit TBufferedReader(const std::string& fileName, const std::string& openPath = {});
  explicit TBufferedReader(std::unique_ptr<TBaseReader> inner);
  ~TBufferedReader() override;

  void Seek(int64_t time) override;
  // Processed bytes, each refill through RefillStep. Fewer than count only once
  // the converted stream has ended, and the hook's held tail may still follow:
  // 0 is the end of the stream (input/RefillStep.h), so read on until 0.
  uint32_t ReadProcessed(void* dest, uint32_t count);
  void ResetBuffer();
  uint32_t GetBlockAvailable() const { return BlockAvailable; }

  // The converted stream ends at time (100-ns units) as if the file ended
  // there, to the frame; -1 lifts the end. A stream that ended only there
  // reads on once the end is lifted or moved later.
  void SetSectionEnd(int64_t time);
  // Frames of OutputFormat handed to the processing hook so far, counted from
  // the file's start: the source position of the block being processed.
  int64_t ConvertedFrames() const { return FConvertedFrames; }
  // ReadConverted up to the section's end: the converted stream every
  // processed block is made from (ReadProcessed's, the save pipeline's).
  uint32_t ReadSection(void* dest, uint32_t count);

  TProcessBlockEvent OnProcessBlock;

 protected:
  std::unique_ptr<uint8_t[]> Block;
  uint32_t BlockAvailable = 0;
  uint8_t* BlockReadPtr = nullptr;
  bool FEnded = false;  // the refill that ends the stream has been made

 private:
  int64_t FConvertedFrames = 0;
  int64_t FSectionEndFrame = -1;  // -1: the file's own end
};

// NewSRC's code for a sample format: 8 -> 1, 16 -> 2, 24 -> 4, 32 PCM -> 8,
// 32 other -> 16, anything else -> -1.
int32_t SampleTypeCode(const WAVEFORMATEX& format);

// The channel's refusals of a freshly built chain, shared with tonvarix-cli so
// that both refuse the same files with the same words: "Audio file is empty."
// (duration under 1 ms; followed by the reader's OpenFailureCause when it has
// one), "Invalid number of channels.", "Invalid number of bits per sample.".
// Throws std::runtime_error; returns the length in milliseconds.
int32_t CheckPlayable(const TBufferedReader& reader);
// The reader's Duration in whole milliseconds, saturated to 32 bits.
int32_t DurationMs(const TProxyReader& reader);

// Probe that the media demuxers are usable (stands where the platform's
// media-streaming check stood).
bool DirectShowAvailable();

}  // namespace tvx
