// The decoder of the reader chain for every file that is not ".mp3" (WAV, WMA,
// FLAC and whatever else the media libraries demux and decode), on FFmpeg. It
// delivers PCM in the stream's own sample type, interleaved; failures raise
// EAudioReadError naming the failing step. Made by TProxyReader; used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/ReaderChain.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace tvx {

// Result codes the reader raises besides FFmpeg's own (which are carried as
// their 32-bit patterns, e.g. 0xBEBBB1B7 for invalid data).
constexpr uint32_t MS_S_ENDOFSTREAM = 0x00040003;
constexpr uint32_t MS_E_NOSTREAM = 0x80040403;

// The message for a failing result: the table's text, or FFmpeg's text with
// " Error Code: XXXXXXXX " appended, or "Unrecognized error value: XXXXXXXX";
// then " at " and the step.
std::string ReaderErrorMessage(uint32_t result, const std::string& step);
// Returns when result is 0; raises EAudioReadError(ReaderErrorMessage, result)
// for anything else.
void CheckResult(uint32_t result, const std::string& step);

class TcbAudioFileReader : public TBaseReader {
 public:
  // Opens the container ("OpenFile"), finds its audio stream
  // ("GetMediaStream"), opens the decoder ("CreateSample") and settles the
  // length ("GetDuration"). Format is the decoded sample type: 8-bit unsigned,
  // 16- or 32-bit integer (tag 1) or 32-bit float (tag 3); other decoder
  // output is converted to 32-bit float.
  // openPath: what is opened for fileName (empty: fileName).
  explicit TcbAudioFileReader(const std::string& fileName, const std::string& openPath = {});
  ~TcbAudioFileReader() override;
  TcbAudioFileReader(const TcbAudioFileReader&) = delete;
  TcbAudioFileReader& operator=(const TcbAudioFileReader&) = delete;

  // Never called: the proxy does not pass a play window on.
  void SetPlayLength(int64_t length) override { PlayLength = length; }
  void SetPlayStart(int64_t start) override { PlayStart = start; }
  // Sample-accurate: the next Read starts with the frame nearest to time,
  // clamped to 0 ... Duration. A Seek to Position does nothing. Failure:
  // "SetPositions".
  void Seek(int64_t time) override;
  // count 0 raises "Invalid buffer size. at InvalidSize". A decoder failure
  // raises at "EndOfStream"; damaged packets are skipped.
  uint32_t Read(void* dest, uint32_t count) override;

  // "pcm_s24le s32 (24 of 32 bits)" and the like: the codec, the decoder's
  // sample type and the bits it really carries.
  std::string SourceDescription() const;

 private:
  void OpenStreams();  // steps OpenFile ... CreateSample
  void CloseStreams();
  void FreeAll();                     // everything the reader holds; the destructor's work
  void ChooseFormat(bool fromFrame);  // from the frame just received, or the decoder
  int64_t CountFrames();              // a decoding pass from the start, frames
  int64_t SettleDuration();           // 100-ns units, before the first Read
  void Rewind();                      // back to the first frame by reopening
  // Makes the next decoded frame current; false at the end of the stream.
  bool NextFrame(const char* step);
  bool ReceiveFrame(const char* step);
  void ConvertFrame();
  int64_t FrameStart() const;  // frames since the stream start, from the timestamp
  void DropCurrent();
  void SeekToFrame(int64_t target);

  AVFormatContext* FFormat = nullptr;
  AVCodecContext* FCodec = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  SwrContext* FSwr = nullptr;
  int FStream = -1;

  // The delivered format as FFmpeg names it (packed; one of u8, s16, s32, flt).
  int FOutFormat = -1;
  int64_t FPreRoll = 0;  // 100-ns units decoded ahead of a seek target

  // The current frame: FFrameCount frames, FFrameOffset of them delivered.
  // Planar frames of the delivered type are interleaved while they are copied;
  // anything else was converted into FConverted first.
  bool FHaveFrame = false;
  bool FPlanar = false;
  bool FUseConverted = false;
  int64_t FFrameCount = 0;
  int64_t FFrameOffset = 0;
  std::vector<uint8_t> FConverted;
  // Parameters FSwr was made for.
  int FSwrFormat = -1;
  int FSwrRate = 0;
  int FSwrChannels = 0;
  bool FSwrFlushed = false;

  bool FDemuxEnded = false;   // the demuxer had no more packets; the decoder drains
  bool FDecodeEnded = false;  // the decoder has nothing more: Read returns 0
  int64_t FFramePos = 0;      // frames: the next frame Read delivers
  // Position was reached by decoding from the start or from real data, not by
  // a Seek that may lie past the end: only then does the end of data settle
  // the length.
  bool FOnData = true;
  // A chained stream (its timestamps start again in every part): Seek
  // decodes from the start.
  bool FSeekFromStart = false;
  int64_t FOriginPts = INT64_MIN;  // timestamp of the first frame (frame 0); none yet
  int64_t FFirstFrameSize = 0;     // frames in the first frame the decoder gave
  int FSourceFormat = -1;          // the decoder's own sample type
  std::string FCodecName;
  int FRawBits = 0;
};

}  // namespace tvx
