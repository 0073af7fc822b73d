// The reader selection and the two outer layers of the chain. Buffers are made
// once per chain; reads and refills are plain copies.
#include "input/ReaderChain.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "dsplib/audiodsp.h"
#include "input/FailureCauses.h"
#include "input/MediaReader.h"
#include "input/Mp3Reader.h"
#include "input/RefillStep.h"
#include "input/ResampleReader.h"

namespace tvx {
namespace {

// Source bytes one refill asks for, before cutting to whole frames.
constexpr uint32_t kChunkTarget = 8'192;

// One delivery step of both layers: copies from a buffer's undelivered bytes
// (available of them at readPtr) into out, at most remaining. A buffer that is
// emptied goes back to its start, so the undelivered bytes are always the
// last ones the refill wrote.
void Deliver(uint8_t*& out, uint32_t& remaining, uint8_t*& readPtr, uint32_t& available,
             uint8_t* start) {
  if (available == 0) return;
  if (remaining < available) {
    std::memcpy(out, readPtr, remaining);
    readPtr += remaining;
    available -= remaining;
    out += remaining;
    remaining = 0;
  } else {
    std::memcpy(out, readPtr, available);
    out += available;
    remaining -= available;
    available = 0;
    readPtr = start;
  }
}

// Refuses a name that stands for something other than a regular file or a
// folder, before anything opens it (opening a pipe for reading blocks until a
// writer comes). Missing files and folders are left to the decoders, which
// name those causes in their own words.
void RefuseSpecialFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return;
  const char* kind = S_ISFIFO(st.st_mode)   ? "a named pipe"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                                            : "not a file";
  throw EAudioReadError(std::string("Not a regular file (") + kind + ") at OpenFile",
                        kNotRegularFileCode);
}

// The decoder for fileName. An ".mp3" the MPEG decoder finds no frame in
// (zeros or other data before the first one, another format under the name)
// goes to the media reader if that finds audio; otherwise the MPEG decoder's
// notice is shown and its empty reader kept, as for any file it cannot open.
std::unique_ptr<TBaseReader> OpenDecoder(const std::string& fileName, const std::string& openPath,
                                         std::string& cause) {
  RefuseSpecialFile(openPath.empty() ? fileName : openPath);
  if (!TProxyReader::IsMP3Name(fileName))
    return std::make_unique<TcbAudioFileReader>(fileName, openPath);
  auto mp3 = std::make_unique<TcbMP3FileReader>(fileName, true, openPath);
  if (mp3->NoFramesFound()) {
    try {
      auto media = std::make_unique<TcbAudioFileReader>(fileName, openPath);
      if (media->Duration > 0) return media;
    } catch (const EAudioReadError&) {
      // Not readable that way either: the MPEG decoder's words stand.
    }
  }
  mp3->ShowOpenNotice();
  cause = mp3->FailureCause();
  return mp3;
}

}  // namespace

EStreamReadError::EStreamReadError(int errorNumber, int64_t positionUnits)
    : EAudioReadError(ReadErrorCause(errorNumber, positionUnits), kReadFaultCode),
      ErrorNumber(errorNumber) {}

// ---------------------------------------------------------------- TProxyReader

bool TProxyReader::IsMP3Name(const std::string& fileName) {
  // The extension starts at the last period after the last path or drive
  // separator; backslash and colon count too, so that names written the
  // platform's way select the same decoder.
  const size_t sep = fileName.find_last_of("/\\:");
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return false;
  std::string ext = fileName.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext == ".MP3";
}

TProxyReader::TProxyReader(const std::string& fileName, const std::string& openPath) {
  Inner = OpenDecoder(fileName, openPath, OpenFailureCause);
  // The engine stretches only some rates: the others are resampled here, so
  // that no setting is ignored anywhere after the chain.
  const uint32_t rate = Inner->Format.nSamplesPerSec;
  if (TResampleReader::EngineRate(rate) != rate)
    Inner = std::make_unique<TResampleReader>(std::move(Inner), TResampleReader::EngineRate(rate));
}

TProxyReader::TProxyReader(std::unique_ptr<TBaseReader> inner) : Inner(std::move(inner)) {}

TProxyReader::~TProxyReader() = default;

void TProxyReader::Seek(int64_t time) { Inner->Seek(time); }

uint32_t TProxyReader::Read(void* dest, uint32_t count) { return Inner->Read(dest, count); }

int64_t TProxyReader::GetPosition() const { return Inner->Position; }
int64_t TProxyReader::GetPlayLength() const { return Inner->PlayLength; }
int64_t TProxyReader::GetPlayStart() const { return Inner->PlayStart; }
int64_t TProxyReader::GetDuration() const { return Inner->Duration; }
WAVEFORMATEX TProxyReader::GetSourceFormat() const { return Inner->Format; }

const TBaseReader& TProxyReader::Decoder() const {
  if (auto* resampler = dynamic_cast<const TResampleReader*>(Inner.get()))
    return resampler->Source();
  return *Inner;
}

// -------------------------------------------------------------- TConvertReader

int32_t SampleTypeCode(const WAVEFORMATEX& format) {
  switch (format.wBitsPerSample) {
    case 8:
      return 1;
    case 16:
      return 2;
    case 24:
      return 4;
    case 32:
      return format.wFormatTag == WAVE_FORMAT_PCM ? 8 : 16;
    default:
      return -1;
  }
}

TConvertReader::TConvertReader(const std::string& fileName, const std::string& openPath)
    : TProxyReader(fileName, openPath) {
  SetUpConversion();
}

TConvertReader::TConvertReader(std::unique_ptr<TBaseReader> inner)
    : TProxyReader(std::move(inner)) {
  SetUpConversion();
}

// Everything that can fail comes before NewSRC, and nothing after it throws, so
// a failed construction leaves no converter behind (the buffers and Inner are
// released by their owners).
void TConvertReader::SetUpConversion() {
  const WAVEFORMATEX source = Inner->Format;
  if (source.nBlockAlign == 0)
    throw EAudioReadError("Unsupported audio format: 0 bytes per frame.", kUnsupportedFormatCode);
  OutputFormat = MakeWaveFormat(source.wFormatTag, source.nSamplesPerSec, source.nChannels, 16);
  // 8,192 bytes cut down to whole frames. A frame wider than that (only
  // possible with hundreds of channels) is asked for one at a time, so that a
  // refill never asks for 0 bytes.
  ChunkSize = kChunkTarget - kChunkTarget % source.nBlockAlign;
  if (ChunkSize == 0) ChunkSize = source.nBlockAlign;

  OutBuffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes);
  InBuffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes);
  OutReadPtr = OutBuffer.get();
  OutAvailable = 0;
  EndOfInput = false;

  Converter = NewSRC(static_cast<int32_t>(source.nSamplesPerSec),
                     static_cast<int32_t>(OutputFormat.nSamplesPerSec), source.nChannels,
                     OutputFormat.nChannels, SampleTypeCode(source), SampleTypeCode(OutputFormat),
                     96, 8000, 1024);
  if (!Converter)
    throw EAudioReadError("Unsupported audio format: " + std::to_string(source.wBitsPerSample) +
                              "-bit samples, format tag " + std::to_string(source.wFormatTag) + ".",
                          kUnsupportedFormatCode);
}

TConvertReader::~TConvertReader() {
  if (Converter) DeleteSRC(Converter);
}

void TConvertReader::Seek(int64_t time) {
  OutAvailable = 0;
  OutReadPtr = OutBuffer.get();
  TProxyReader::Seek(time);
}

uint32_t TConvertReader::ReadConverted(void* dest, uint32_t count) {
  auto* out = static_cast<uint8_t*>(dest);
  EndOfInput = false;
  uint32_t remaining = count;
  while (remaining > 0 && !EndOfInput) {
    Deliver(out, remaining, OutReadPtr, OutAvailable, OutBuffer.get());
    if (remaining > 0) {
      const uint32_t got = Read(InBuffer.get(), ChunkSize);
      int32_t k = 0;
      if (got == 0) {
        EndOfInput = true;
        SRC_flush(Converter, OutBuffer.get(), &k);
      } else {
        // A reader never returns more than it was asked for; the clamp keeps a
        // faulty one from making the converter read past InBuffer.
        SRC_process(Converter, InBuffer.get(), static_cast<int32_t>(std::min(got, ChunkSize)),
                    OutBuffer.get(), &k);
      }
      OutAvailable = static_cast<uint32_t>(std::max(k, 0));
      OutReadPtr = OutBuffer.get();
    }
  }
  return count - remaining;
}

// ------------------------------------------------------------- TBufferedReader

TBufferedReader::TBufferedReader(const std::string& fileName, const std::string& openPath)
    : TConvertReader(fileName, openPath) {
  Block = std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes);
  ResetBuffer();
}

TBufferedReader::TBufferedReader(std::unique_ptr<TBaseReader> inner)
    : TConvertReader(std::move(inner)) {
  Block = std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes);
  ResetBuffer();
}

TBufferedReader::~TBufferedReader() { OnProcessBlock = nullptr; }

void TBufferedReader::ResetBuffer() {
  BlockAvailable = 0;
  BlockReadPtr = Block.get();
  FEnded = false;
}

void TBufferedReader::Seek(int64_t time) {
  ResetBuffer();
  TConvertReader::Seek(time);
  // The decoders seek to the frame UnitsToFrames gives (and clamp to the data).
  FConvertedFrames = std::max<int64_t>(0, UnitsToFrames(time, OutputFormat.nSamplesPerSec));
}

uint32_t TBufferedReader::ReadSection(void* dest, uint32_t count) {
  if (FSectionEndFrame >= 0) {
    const int64_t left = std::max<int64_t>(0, FSectionEndFrame - FConvertedFrames);
    count = static_cast<uint32_t>(std::min<int64_t>(count, left * OutputFormat.nBlockAlign));
  }
  const uint32_t converted = count > 0 ? ReadConverted(dest, count) : 0;
  FConvertedFrames += converted / OutputFormat.nBlockAlign;
  return converted;
}

void TBufferedReader::SetSectionEnd(int64_t time) {
  FSectionEndFrame = time < 0 ? -1 : UnitsToFrames(time, OutputFormat.nSamplesPerSec);
  if (FEnded && (FSectionEndFrame < 0 || FSectionEndFrame > FConvertedFrames)) FEnded = false;
}

uint32_t TBufferedReader::ReadProcessed(void* dest, uint32_t count) {
  auto* out = static_cast<uint8_t*>(dest);
  uint32_t remaining = count;
  while (remaining > 0 && !FEnded) {
    Deliver(out, remaining, BlockReadPtr, BlockAvailable, Block.get());
    if (remaining == 0) break;
    const uint32_t converted = ReadSection(Block.get(), kRefillBytes);
    BlockAvailable = RefillStep(OnProcessBlock, Block.get(), converted);
    BlockReadPtr = Block.get();
    if (converted == 0) {
      // The hook's flushed tail, if any, comes with the next read; but a read
      // that has delivered nothing yet (the last one ended exactly with the
      // data) takes it now, for 0 would be the end.
      FEnded = BlockAvailable == 0;
      if (FEnded || remaining < count) break;
    }
  }
  return count - remaining;
}

// ------------------------------------------------------------------ the channel

int32_t DurationMs(const TProxyReader& reader) {
  // Lengths beyond 32 bits of milliseconds (about 24 days) saturate rather
  // than wrap, so a long file is never taken for an empty one.
  const int64_t ms = reader.GetDuration() / kUnitsPerMs;
  return static_cast<int32_t>(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
}

int32_t CheckPlayable(const TBufferedReader& reader) {
  const int32_t length = DurationMs(reader);
  if (length <= 0) {
    const std::string& cause = reader.OpenFailureCause;
    throw std::runtime_error(cause.empty() ? "Audio file is empty."
                                           : "Audio file is empty. " + cause);
  }
  const WAVEFORMATEX& f = reader.OutputFormat;
  if (f.nChannels != 1 && f.nChannels != 2) throw std::runtime_error("Invalid number of channels.");
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
    throw std::runtime_error("Invalid number of bits per sample.");
  return length;
}

}  // namespace tvx
