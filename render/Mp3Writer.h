// The MP3 writer: libmp3lame at a constant bitrate, mono or plain stereo as the
// PCM is, no VBR header, LAME's default quality, and the song's tags as an ID3v2
// tag at the start when it has any. Save worker thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input/MediaTags.h"
#include "input/WaveFormat.h"
#include "render/Writer.h"

struct lame_global_struct;

namespace tvx {

// The bitrates the save offers, kbit/s.
inline constexpr int32_t kMP3Bitrates[] = {96, 112, 128, 160, 192, 224, 256, 320};

class MP3writer final : public Writer {
 public:
  // Frames handed to LAME per call: larger blocks are fed in pieces, so the
  // output buffer is sized once from LAME's worst case for this many.
  static constexpr int32_t kChunkFrames = 8192;

  // Writes fileName with its extension made ".mp3" (WithFileExt) through a
  // partial file that Close puts in place, and opens the
  // encoder for format (16-bit, 1 or 2 channels) at bitrateKbps. LAME picks
  // the output rate, and at rates where bitrateKbps is not allowed the nearest
  // bitrate it can reach: BitrateUsed says which. tags not Empty: title,
  // artist, album, track, year and cover go into an ID3v2 tag before the
  // audio. Throws EFCreateError, or std::runtime_error("Error opening
  // encoding stream"), FileName untouched.
  MP3writer(const std::string& fileName, const WAVEFORMATEX& format, int32_t bitrateKbps,
            const TMediaTags& tags = {});
  ~MP3writer() override;

  // Encodes the block and writes what LAME returns before it returns; the
  // result is the MP3 bytes added. A trailing part of a frame waits for the
  // next call. -1 on an encoder failure or a failed disk write: encoder and
  // file are released then, and Close leaves FileName as it was.
  int32_t Write(const void* data, int32_t count) override;
  // Flushes the encoder's last frames into the file and closes it.
  bool Close() override;

  int32_t BitrateUsed() const { return FBitrateUsed; }    // kbit/s
  int32_t OutSampleRate() const { return FOutRate; }      // Hz
  int32_t BitrateAsked() const { return FBitrateAsked; }  // kbit/s

 private:
  bool Emit(int encoded);  // writes encoded bytes of FOut; false on failure
  void Release();          // encoder and file, after a failure or at Close

  WAVEFORMATEX FFormat;
  int32_t FBitrateAsked;
  int32_t FBitrateUsed = 0;
  int32_t FOutRate = 0;
  lame_global_struct* FLame = nullptr;
  std::unique_ptr<uint8_t[]> FOut;  // LAME's output for one chunk
  int32_t FOutBytes = 0;
  std::unique_ptr<short[]> FPcm;  // PCM waiting for LAME, up to kChunkFrames frames
  int32_t FPcmBytes = 0;          // less than one frame between Write calls
  int32_t FTagBytes = 0;          // the ID3v2 tag, counted in the first Write
  bool FFailed = false;
  bool FClosed = false;
  bool FCloseResult = false;
};

}  // namespace tvx
