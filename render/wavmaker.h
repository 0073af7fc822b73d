// The WAV writer: a RIFF/WAVE PCM file with the 44-byte header, whose sizes are
// written when the file is closed. Save worker thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input/WaveFormat.h"
#include "render/maker.h"

namespace tvx {

class WAVwriter final : public Writer {
 public:
  static constexpr uint32_t kHeaderBytes = 44;
  // The most audio the 32-bit size fields can describe: the RIFF size holds
  // DataSize + 36.
  static constexpr uint32_t kMaxDataSize = 0xFFFFFFFFu - 36;

  // Creates fileName with its extension replaced by ".wav" and writes a header
  // of no audio into its first 44 bytes. format describes the PCM that Write
  // receives. maxDataSize lowers the size limit (tests). Throws EFCreateError.
  WAVwriter(const std::string& fileName, const WAVEFORMATEX& format,
            uint32_t maxDataSize = kMaxDataSize);
  ~WAVwriter() override;

  // Writes the block as received and returns count. A block that would take
  // the audio past the size limit is refused (-1) and the file keeps what it
  // holds; a failed or short disk write returns -1 with the file cut back to
  // whole frames. Either way Close still writes a header that describes it.
  int32_t Write(const void* data, int32_t count) override;
  // Writes the header for the audio the file holds and closes it.
  bool Close() override;

  uint32_t DataSize() const { return FDataSize; }  // audio bytes in the file

  // The 44 header bytes for dataSize bytes of audio in format.
  static void MakeHeader(const WAVEFORMATEX& format, uint32_t dataSize, uint8_t (&out)[44]);

 private:
  WAVEFORMATEX FFormat;
  uint32_t FMaxDataSize;
  uint32_t FDataSize = 0;
  bool FFailed = false;
  bool FClosed = false;
  bool FCloseResult = false;
  std::unique_ptr<TOutputFile> FStream;
};

}  // namespace tvx
