#include "render/WavWriter.h"

#include <cstring>
#include <utility>

namespace tvx {

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void WAVwriter::MakeHeader(const WAVEFORMATEX& format, uint32_t dataSize, uint8_t (&out)[44],
                           uint32_t chunkBytes) {
  std::memcpy(out + 0, "RIFF", 4);
  Put32(out + 4, dataSize + 36 + chunkBytes);
  std::memcpy(out + 8, "WAVE", 4);
  std::memcpy(out + 12, "fmt ", 4);
  Put32(out + 16, 16);
  Put16(out + 20, format.wFormatTag);
  Put16(out + 22, format.nChannels);
  Put32(out + 24, format.nSamplesPerSec);
  Put32(out + 28, format.nAvgBytesPerSec);
  // Computed from the format, not copied from its nBlockAlign.
  Put16(out + 32, static_cast<uint16_t>(format.wBitsPerSample / 8 * format.nChannels));
  Put16(out + 34, format.wBitsPerSample);
  std::memcpy(out + 36, "data", 4);
  Put32(out + 40, dataSize);
}

std::vector<uint8_t> WAVwriter::InfoChunk(const TMediaTags& tags) {
  std::vector<uint8_t> chunk;
  const std::pair<const char*, const std::string*> fields[] = {{"INAM", &tags.title},
                                                               {"IART", &tags.artist},
                                                               {"IPRD", &tags.album},
                                                               {"ITRK", &tags.track},
                                                               {"ICRD", &tags.year}};
  for (const auto& [id, text] : fields) {
    if (text->empty()) continue;
    // The text and its terminating 0, padded to an even size; the size field
    // leaves the pad out.
    const size_t size = text->size() + 1;
    const size_t at = chunk.size();
    chunk.resize(at + 8 + size + size % 2, 0);
    std::memcpy(chunk.data() + at, id, 4);
    Put32(chunk.data() + at + 4, static_cast<uint32_t>(size));
    std::memcpy(chunk.data() + at + 8, text->data(), text->size());
  }
  if (chunk.empty()) return chunk;
  uint8_t head[12];
  std::memcpy(head, "LIST", 4);
  Put32(head + 4, static_cast<uint32_t>(chunk.size() + 4));
  std::memcpy(head + 8, "INFO", 4);
  chunk.insert(chunk.begin(), head, head + 12);
  return chunk;
}

WAVwriter::WAVwriter(const std::string& fileName, const WAVEFORMATEX& format, uint32_t maxDataSize,
                     const TMediaTags& tags)
    : FFormat(format),
      FMaxDataSize(maxDataSize < kMaxDataSize ? maxDataSize : kMaxDataSize),
      FInfo(InfoChunk(tags)) {
  // The tags' chunk must fit in the RIFF size beside the most audio.
  if (!FInfo.empty() && FInfo.size() + 1 > kMaxDataSize - FMaxDataSize)
    FMaxDataSize = kMaxDataSize - static_cast<uint32_t>(FInfo.size()) - 1;
  FileName = WithFileExt(fileName, ".wav");
  FStream = std::make_unique<TOutputFile>(FileName);
  // A header of no audio from the start: a file cut short by a crash still
  // reads as a valid, if empty, WAV.
  uint8_t header[kHeaderBytes];
  MakeHeader(FFormat, 0, header);
  if (FStream->Append(header, kHeaderBytes) != kHeaderBytes) {
    const int err = FStream->LastErrno();
    FStream.reset();  // the partial file goes, FileName stays as it was
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(err));
  }
}

WAVwriter::~WAVwriter() { Close(); }

int32_t WAVwriter::Write(const void* data, int32_t count) {
  if (FFailed || FClosed || count < 0) return -1;
  if (count == 0) return 0;
  if (static_cast<uint64_t>(FDataSize) + static_cast<uint32_t>(count) > FMaxDataSize) {
    FFailed = true;
    FFull = true;
    SetError("The WAV file has reached its size limit of 4 GB; it holds the audio saved so far.");
    return -1;
  }
  const size_t n = FStream->Append(data, static_cast<size_t>(count));
  if (n == static_cast<size_t>(count)) {
    FDataSize += static_cast<uint32_t>(count);
    return count;
  }
  // Short: keep only the whole frames that reached the disk, so the header
  // Close writes describes exactly what the file holds.
  FFailed = true;
  SetError(kDataWriteError, FStream->LastErrno());
  const uint32_t align = FFormat.nBlockAlign ? FFormat.nBlockAlign : 1;
  const uint64_t held = static_cast<uint64_t>(FDataSize) + n;
  FDataSize = static_cast<uint32_t>(held - held % align);
  FStream->Truncate(kHeaderBytes + static_cast<uint64_t>(FDataSize));
  return -1;
}

bool WAVwriter::Close() {
  if (FClosed) return FCloseResult;
  FClosed = true;
  if (Discarded()) return FCloseResult = false;
  // The tags after the audio, so that the audio starts at byte 44 whatever
  // they hold; a chunk starts on an even offset.
  const uint32_t pad = FDataSize % 2;
  bool ok = true;
  uint32_t chunks = 0;
  if (!FInfo.empty()) {
    const uint8_t zero = 0;
    ok = (pad == 0 || FStream->Append(&zero, 1) == 1) &&
         FStream->Append(FInfo.data(), FInfo.size()) == FInfo.size();
    chunks = pad + static_cast<uint32_t>(FInfo.size());
  }
  uint8_t header[kHeaderBytes];
  MakeHeader(FFormat, FDataSize, header, chunks);
  ok = ok && FStream->WriteAt(0, header, kHeaderBytes);
  if (!ok) SetError(kDataWriteError, FStream->LastErrno());
  // A file that reached the size limit is whole and is what the user asked
  // for as far as a WAV can hold it; any other failure leaves FileName alone.
  const bool placed = PutInPlace(ok && (!FFailed || FFull));
  FCloseResult = placed && ok && !FFailed;
  return FCloseResult;
}

}  // namespace tvx
