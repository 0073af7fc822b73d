// The WAV writer: a RIFF/WAVE PCM file with the 44-byte header, whose sizes are
// written when the file is closed, and the song's tags in a LIST/INFO chunk
// after the audio when it has any. Save worker thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/MediaTags.h"
#include "input/WaveFormat.h"
#include "render/Writer.h"

namespace tvx {

class WAVwriter final : public Writer {
 public:
  static constexpr uint32_t kHeaderBytes = 44;
  // The most audio the 32-bit size fields can describe: the RIFF size holds
  // DataSize + 36.
  static constexpr uint32_t kMaxDataSize = 0xFFFFFFFFu - 36;

  // Writes fileName with its extension made ".wav" (WithFileExt) through a
  // partial file that Close puts in place; a header of no audio goes into its
  // first 44 bytes. format describes the PCM that Write
  // receives. maxDataSize lowers the size limit (tests). tags: title (INAM),
  // artist (IART), album (IPRD), track (ITRK) and year (ICRD), written by
  // Close. Throws EFCreateError.
  WAVwriter(const std::string& fileName, const WAVEFORMATEX& format,
            uint32_t maxDataSize = kMaxDataSize, const TMediaTags& tags = {});
  ~WAVwriter() override;

  // Writes the block as received and returns count. A block that would take
  // the audio past the size limit is refused (-1) and the file keeps what it
  // holds: Close writes its header and puts it in place. A failed or short
  // disk write returns -1 with the file cut back to whole frames; Close then
  // drops it and FileName stays as it was.
  int32_t Write(const void* data, int32_t count) override;
  // Writes the header for the audio the file holds and closes it.
  bool Close() override;

  uint32_t DataSize() const { return FDataSize; }  // audio bytes in the file

  // The 44 header bytes for dataSize bytes of audio in format, followed by
  // chunkBytes of further chunks.
  static void MakeHeader(const WAVEFORMATEX& format, uint32_t dataSize, uint8_t (&out)[44],
                         uint32_t chunkBytes = 0);
  // The LIST/INFO chunk of tags, padded to an even length; empty when they
  // name nothing it holds.
  static std::vector<uint8_t> InfoChunk(const TMediaTags& tags);

 private:
  WAVEFORMATEX FFormat;
  uint32_t FMaxDataSize;
  uint32_t FDataSize = 0;
  std::vector<uint8_t> FInfo;  // InfoChunk of the tags
  bool FFailed = false;
  bool FFull = false;  // the size limit refused a block: the file is still whole
  bool FClosed = false;
  bool FCloseResult = false;
};

}  // namespace tvx
