#include "render/Mp3Writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tvx {

namespace {

void Silent(const char*, va_list) {}

// LAME's stated worst case for n frames per call, counted at its output rate:
// below 8 kHz it upsamples, and a buffer sized for the input frames is too
// small ("LAME error -1").
int32_t WorstCaseBytes(int32_t frames) { return frames + frames / 4 + 7200; }

// Hz. The reader chain delivers no less; below it the upsampled output of one
// chunk would want a buffer out of all proportion.
constexpr uint32_t kMinInputRate = 1000;

// UTF-8 as LAME's UTF-16 setters take it: a byte-order mark first, 0 last.
// A byte that starts no valid sequence stands for itself (Latin-1).
std::vector<unsigned short> Utf16(const std::string& text) {
  std::vector<unsigned short> out{0xFEFF};
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int more = b >= 0xF8   ? -1
                     : b >= 0xF0 ? 3
                     : b >= 0xE0 ? 2
                     : b >= 0xC0 ? 1
                     : b >= 0x80 ? -1
                                 : 0;
    uint32_t c = more <= 0 ? b : b & (0x7Fu >> (more + 1));
    bool valid = more >= 0 && i + static_cast<size_t>(more) < text.size();
    for (int k = 1; valid && k <= more; ++k) {
      const auto n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      valid = (n & 0xC0) == 0x80;
      c = c << 6 | (n & 0x3Fu);
    }
    if (valid && c <= 0x10FFFF) {
      i += static_cast<size_t>(more) + 1;
    } else {
      c = b;
      i += 1;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<unsigned short>(0xD800 | c >> 10));
      out.push_back(static_cast<unsigned short>(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back(static_cast<unsigned short>(c));
    }
  }
  out.push_back(0);
  return out;
}

// Before lame_init_params. Only the ID3v2 tag: the version 1 tag at the end
// would cut the texts to 30 Latin-1 characters.
void SetTags(lame_global_flags* lame, const TMediaTags& tags) {
  id3tag_init(lame);
  id3tag_add_v2(lame);
  id3tag_v2_only(lame);
  const std::pair<const char*, const std::string*> texts[] = {
      {"TIT2", &tags.title}, {"TPE1", &tags.artist}, {"TALB", &tags.album}};
  for (const auto& [id, text] : texts)
    if (!text->empty()) id3tag_set_textinfo_utf16(lame, id, Utf16(*text).data());
  if (!tags.year.empty()) id3tag_set_year(lame, tags.year.c_str());
  if (!tags.track.empty()) id3tag_set_track(lame, tags.track.c_str());
  if (!tags.cover.empty())
    id3tag_set_albumart(lame, reinterpret_cast<const char*>(tags.cover.data()), tags.cover.size());
}

}  // namespace

MP3writer::MP3writer(const std::string& fileName, const WAVEFORMATEX& format, int32_t bitrateKbps,
                     const TMediaTags& tags)
    : FFormat(format), FBitrateAsked(bitrateKbps) {
  // Refused before the file exists, so nothing is left behind.
  if (format.nSamplesPerSec < kMinInputRate)
    throw std::runtime_error("Error opening encoding stream");
  FileName = WithFileExt(fileName, ".mp3");
  FStream = std::make_unique<TOutputFile>(FileName);

  FLame = lame_init();
  bool ok = FLame != nullptr && format.wBitsPerSample == 16 &&
            (format.nChannels == 1 || format.nChannels == 2) && format.nSamplesPerSec > 0;
  if (ok) {
    lame_set_errorf(FLame, Silent);
    lame_set_debugf(FLame, Silent);
    lame_set_msgf(FLame, Silent);
    lame_set_num_channels(FLame, format.nChannels);
    lame_set_in_samplerate(FLame, static_cast<int>(format.nSamplesPerSec));
    lame_set_mode(FLame, format.nChannels == 1 ? MONO : STEREO);
    lame_set_VBR(FLame, vbr_off);
    lame_set_brate(FLame, bitrateKbps);
    lame_set_bWriteVbrTag(FLame, 0);
    lame_set_write_id3tag_automatic(FLame, 0);
    if (!tags.Empty()) SetTags(FLame, tags);
    ok = lame_init_params(FLame) >= 0;
  }
  if (ok && !tags.Empty()) {
    std::vector<unsigned char> tag(lame_get_id3v2_tag(FLame, nullptr, 0));
    if (!tag.empty() && lame_get_id3v2_tag(FLame, tag.data(), tag.size()) == tag.size()) {
      if (FStream->Append(tag.data(), tag.size()) != tag.size()) {
        const int err = FStream->LastErrno();
        lame_close(FLame);
        FLame = nullptr;
        FStream.reset();
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(err));
      }
      FTagBytes = static_cast<int32_t>(tag.size());
    }
  }
  if (!ok) {
    if (FLame) lame_close(FLame);
    FLame = nullptr;
    FStream.reset();  // the partial file goes, FileName stays as it was
    throw std::runtime_error("Error opening encoding stream");
  }
  FBitrateUsed = lame_get_brate(FLame);
  FOutRate = lame_get_out_samplerate(FLame);
  const int32_t upFactor =
      std::max<int32_t>(1, (FOutRate + static_cast<int32_t>(format.nSamplesPerSec) - 1) /
                               static_cast<int32_t>(format.nSamplesPerSec));
  FOutBytes = WorstCaseBytes(kChunkFrames * upFactor);
  FOut = std::make_unique<uint8_t[]>(static_cast<size_t>(FOutBytes));
  FPcm = std::make_unique<short[]>(static_cast<size_t>(kChunkFrames) * format.nChannels);
}

MP3writer::~MP3writer() { Close(); }

void MP3writer::Release() {
  if (FLame) lame_close(FLame);
  FLame = nullptr;
  // The file is closed here and put in place (or dropped) by Close.
  if (FStream && !FStream->Close() && !FFailed) {
    FFailed = true;
    SetError(kDataWriteError, FStream->LastErrno());
  }
  FOut.reset();
  FPcm.reset();
}

bool MP3writer::Emit(int encoded) {
  if (encoded < 0) {
    FFailed = true;
    SetError("Error encoding MP3 data (LAME error " + std::to_string(encoded) + ")");
    Release();
    return false;
  }
  const size_t n = static_cast<size_t>(encoded);
  if (FStream->Append(FOut.get(), n) != n) {
    FFailed = true;
    SetError(kDataWriteError, FStream->LastErrno());
    Release();
    return false;
  }
  return true;
}

int32_t MP3writer::Write(const void* data, int32_t count) {
  if (FFailed || FClosed || count < 0) return -1;
  const int32_t frameBytes = FFormat.nChannels * 2;
  const int32_t capacity = kChunkFrames * frameBytes;
  const auto* p = static_cast<const uint8_t*>(data);
  auto* pcm = reinterpret_cast<uint8_t*>(FPcm.get());
  int64_t added = FTagBytes;
  FTagBytes = 0;
  // The block goes through FPcm in pieces: LAME reads aligned 16-bit values
  // whatever the caller's address, and a frame split between two calls is
  // completed by the next one.
  while (count > 0) {
    const int32_t take = std::min(count, capacity - FPcmBytes);
    std::memcpy(pcm + FPcmBytes, p, static_cast<size_t>(take));
    FPcmBytes += take;
    p += take;
    count -= take;
    const int32_t frames = FPcmBytes / frameBytes;
    if (frames == 0) break;
    const int n =
        FFormat.nChannels == 1
            ? lame_encode_buffer(FLame, FPcm.get(), FPcm.get(), frames, FOut.get(), FOutBytes)
            : lame_encode_buffer_interleaved(FLame, FPcm.get(), frames, FOut.get(), FOutBytes);
    if (!Emit(n)) return -1;
    added += n;
    const int32_t used = frames * frameBytes;
    std::memmove(pcm, pcm + used, static_cast<size_t>(FPcmBytes - used));
    FPcmBytes -= used;
  }
  return static_cast<int32_t>(std::min<int64_t>(added, INT32_MAX));
}

bool MP3writer::Close() {
  if (FClosed) return FCloseResult;
  FClosed = true;
  if (!FFailed && FLame && !Discarded()) {
    // The flush needs 7,200 bytes at most; FOut holds more.
    Emit(lame_encode_flush(FLame, FOut.get(), FOutBytes));
  }
  Release();
  FCloseResult = PutInPlace(!FFailed) && !FFailed;
  return FCloseResult;
}

}  // namespace tvx
