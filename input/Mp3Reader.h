// The MP3 decoder of the reader chain, on libmpg123: 16-bit PCM at the stream's
// own rate and channel count, positions exact to the frame (gapless decoding).
// Made by TProxyReader for ".mp3" names; used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input/ReaderChain.h"

struct mpg123_handle_struct;

namespace tvx {

class TDecoderFile;

class TcbMP3FileReader : public TBaseReader {
 public:
  // Opens the file. A failure to set up the decoder or to open the file is
  // shown through Notify with the decoder's error code, and the reader is made
  // all the same, empty: Duration 0, nothing to read, Format 16-bit stereo at
  // 44.1 kHz (so that the chain builds and the channel refuses the file as
  // empty); FailureCause then says why in words. With deferOpenNotice the
  // notice of a failed opening waits for ShowOpenNotice, so that a caller
  // can try another decoder first. A decoder library older than the one
  // built against ends the program after its message.
  // openPath: what is opened for fileName (empty: fileName).
  explicit TcbMP3FileReader(const std::string& fileName, bool deferOpenNotice = false,
                            const std::string& openPath = {});
  ~TcbMP3FileReader() override;
  TcbMP3FileReader(const TcbMP3FileReader&) = delete;
  TcbMP3FileReader& operator=(const TcbMP3FileReader&) = delete;

  // A play window is not supported; both calls are accepted and ignored.
  void SetPlayLength(int64_t) override {}
  void SetPlayStart(int64_t) override {}
  // Moves to the frame nearest to time, clamped to 0 ... Duration; Position is
  // the clamped time afterwards.
  void Seek(int64_t time) override;
  uint32_t Read(void* dest, uint32_t count) override;

  // True when the stream is open and decodable.
  bool IsOpen() const { return FHandle != nullptr && FOpen; }
  // Why the opening failed ("No such file or directory", "No MPEG audio
  // frames found", ...); empty when open.
  const std::string& FailureCause() const { return FCause; }
  // The file could be read but held nothing the decoder could sync to.
  bool NoFramesFound() const { return FNoFrames; }
  // The deferred "Could not open audio file!" notice, once; nothing when open.
  void ShowOpenNotice();
  // "MPEG 1 Layer III, 128 kbit/s" and the like; empty when not open.
  std::string SourceDescription() const;

  // The version check of the first construction step: the loaded decoder
  // library offers what this build relies on.
  static bool LibraryVersionMatches();

 private:
  void SettleLength();
  void ReopenUntrimmed();

  mpg123_handle_struct* FHandle = nullptr;
  std::unique_ptr<TDecoderFile> FFile;  // read by the decoder
  bool FOpen = false;
  bool FNoFrames = false;
  int FOpenError = 0;  // the decoder's code for a failed opening; 0 when open
  std::string FCause;
  bool FEnded = false;        // a format change ended the stream until a Seek
  int64_t FFramePos = 0;      // frames: the next frame Read delivers
  int64_t FLengthFrames = 0;  // frames in the whole stream, as far as known
  // Position was reached by decoding from the start or from real data, not by
  // a Seek that may lie past the end: only then does the end of data settle
  // the length.
  bool FOnData = true;
};

}  // namespace tvx
