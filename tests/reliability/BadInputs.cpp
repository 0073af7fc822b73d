/*
 * Builds the corpus from one static table that pairs each input's description with a function that
 * writes its file. BadInputs hands out the descriptions alone, and no corpus file is written until
 * MakeBadInput finds the entry by id and calls its maker. Makers write bytes or tones directly,
 * cut or patch a good file, or encode a tone with an outside tool. Several of them use helper
 * files with fixed names in the same folder, so two makers must not run in one folder at once.
 */
#include "reliability/BadInputs.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>

#include "support/Fixtures.h"

namespace tvx::test {
namespace {

using TMaker = std::function<void(const std::string& path, const std::string& folder)>;

// The standard fixes what mt19937 yields for a given seed, so a noise file has the same bytes on
// every run and a failure can be reproduced.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Throws with the failing command or path in the message, so a test doesn't go on with an input
// that was never properly made.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("could not make the input: " + what);
}

// WAV header fields are little-endian, so the low byte goes first: 0x5A01 becomes 01 5A. Nothing
// checks the range; at + 1 must lie inside b.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Goes through a helper file because WriteWav16 writes to a path. The file is removed once read,
// so only the input itself stays in the folder.
std::vector<uint8_t> ToneWavBytes(const std::string& folder, uint32_t rate, uint16_t channels,
                                  double seconds) {
  const std::string path = folder + "/tone-source.wav";
  WriteWav16(path, rate, channels, Tone16(rate, channels, seconds));
  auto bytes = ReadFile(path);
  std::filesystem::remove(path);
  return bytes;
}

// A 3 s stereo tone encoded into path by the outside tool command(in, out) names.
using TCommand = std::function<std::string(const std::string& in, const std::string& out)>;
void Encoded(const std::string& path, const std::string& folder, const TCommand& command) {
  const std::string wav = folder + "/encoder-input.wav";
  WriteWav16(wav, 44100, 2, Tone16(44100, 2, 3.0));
  const std::string line = command(wav, path);
  // The command line doubles as the error text. On failure this throws before the removal below,
  // so the source WAV stays in the folder.
  Check(Run(line) == 0, line);
  std::filesystem::remove(wav);
}
// Quote keeps spaces, quotes, backslashes and dollar signs in the corpus names from being
// interpreted by the shell.
std::string Lame(const std::string& in, const std::string& out) {
  return "lame --quiet -b 128 " + Quote(in) + " " + Quote(out);
}
std::string Wma(const std::string& in, const std::string& out) {
  return "ffmpeg -v error -nostdin -y -i " + Quote(in) + " -c:a wmav2 -b:a 64k " + Quote(out);
}

// resize_file also grows a file, filling it with zeros, so size must be below the current length
// for this to cut anything.
void Truncate(const std::string& path, size_t size) { std::filesystem::resize_file(path, size); }
void Half(const std::string& path) { Truncate(path, std::filesystem::file_size(path) / 2); }

// A WAV of a 1 s 16-bit stereo tone with one header field rewritten.
TMaker PatchedWav(size_t at, uint32_t value, int bytes) {
  // Captures by value because the maker sits in the static table and runs long after PatchedWav
  // has returned. Offsets follow the 44-byte header that LongWav spells out: 4 is the RIFF size,
  // 22 the channel count, 40 the data size. Only the header field changes; the audio behind it
  // stays whole.
  return [=](const std::string& path, const std::string& folder) {
    auto b = ToneWavBytes(folder, 44100, 2, 1.0);
    if (bytes == 2)
      Put16(b, at, static_cast<uint16_t>(value));
    else
      Put32(b, at, value);
    WriteFile(path, b.data(), b.size());
  };
}

TMaker Tone(uint32_t rate, uint16_t channels, double seconds) {
  return [=](const std::string& path, const std::string&) {
    WriteWav16(path, rate, channels, Tone16(rate, channels, seconds));
  };
}

// The maker keeps its own copy of the content, which therefore lives as long as the table does.
TMaker Bytes(std::vector<uint8_t> content) {
  return [content](const std::string& path, const std::string&) {
    WriteFile(path, content.data(), content.size());
  };
}

// 20 minutes of 8 kHz mono 16-bit tone (19.2 MB), written a second at a time.
void LongWav(const std::string& path, const std::string&) {
  constexpr uint32_t kRate = 8000, kSeconds = 1200;
  const auto second = Tone16(kRate, 1, 1.0);  // 440 Hz: whole cycles, so it repeats seamlessly
  std::vector<uint8_t> header(44);
  const uint32_t data = kRate * kSeconds * 2;
  // The length is given explicitly because the literal contains zero bytes, which would end a
  // string copy after "RIFF".
  std::memcpy(header.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
  // The RIFF size counts everything after its own 8 bytes: 36 remaining header bytes plus
  // 19,200,000 of data gives 19,200,036.
  Put32(header, 4, data + 36);
  Put32(header, 16, 16);
  Put16(header, 20, 1);
  Put16(header, 22, 1);
  Put32(header, 24, kRate);
  Put32(header, 28, kRate * 2);
  Put16(header, 32, 2);
  Put16(header, 34, 16);
  std::memcpy(header.data() + 36, "data", 4);
  Put32(header, 40, data);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, path);
  bool ok = std::fwrite(header.data(), 1, 44, f) == 44;
  for (uint32_t s = 0; s < kSeconds && ok; ++s)
    ok = std::fwrite(second.data(), 2, second.size(), f) == second.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts too, since buffered data may fail to reach the disk only at this point.
  ok = std::fclose(f) == 0 && ok;
  Check(ok, path);
}

struct TEntry {
  TBadInput input;
  TMaker make;
};

const std::vector<TEntry>& Entries() {
  using enum TVerdict;
  const std::string text = "This is not audio at all.\nJust a few lines of text.\n";
  // Built once, on the first call. Makers are only stored here, not run, so listing the inputs
  // needs neither lame nor ffmpeg.
  static const std::vector<TEntry> entries = {
      {{"empty_mp3", "empty.mp3", vRefused}, Bytes({})},
      {{"empty_wav", "empty.wav", vRefused}, Bytes({})},
      {{"empty_wma", "empty.wma", vRefused}, Bytes({})},
      {{"noise_mp3", "noise.mp3", vEither}, Bytes(RandomBytes(200'000, 1))},
      {{"noise_wav", "noise.wav", vEither}, Bytes(RandomBytes(200'000, 2))},
      {{"noise_wma", "noise.wma", vEither}, Bytes(RandomBytes(200'000, 3))},
      {{"text_named_mp3", "notes.mp3", vRefused}, Bytes({text.begin(), text.end()})},
      {{"missing_file", "missing.wav", vRefused}, [](const std::string&, const std::string&) {}},
      {{"folder_named_wav", "folder.wav", vRefused},
       [](const std::string& path, const std::string&) {
         std::filesystem::create_directory(path);
       }},
      // Truncated: what is left plays; a file cut inside its header does not.
      {{"mp3_cut_in_half", "cut.mp3", vPlays, 2, 44100, 1500, "lame"},
       [](const std::string& path, const std::string& folder) {
         Encoded(path, folder, Lame);
         // Lame encodes at a constant 128 kbit/s, so half the bytes hold about half the 3 s, hence
         // the 1500 ms expected above.
         Half(path);
       }},
      {{"mp3_cut_to_300_bytes", "stub.mp3", vEither, 0, 0, -1, "lame"},
       [](const std::string& path, const std::string& folder) {
         Encoded(path, folder, Lame);
         // An MP3 frame at 128 kbit/s and 44100 Hz takes about 417 bytes, so not even one whole
         // frame is left.
         Truncate(path, 300);
       }},
      {{"wav_cut_in_half", "cut.wav", vPlays, 2, 44100, 1500},
       [](const std::string& path, const std::string& folder) {
         Tone(44100, 2, 3.0)(path, folder);
         // A frame is 4 bytes, so a second is 176,400 bytes. Keeping 264,600 after the header
         // leaves exactly 1500 ms, while the header still announces 3 s.
         Truncate(path, 44 + 44100 * 4 * 3 / 2);
       }},
      {{"wav_cut_inside_a_frame", "odd.wav", vPlays, 2, 44100, 1000},
       [](const std::string& path, const std::string& folder) {
         Tone(44100, 2, 2.0)(path, folder);
         // One second plus 3 bytes of the next 4-byte frame; the expected 1000 ms leaves that
         // incomplete frame out.
         Truncate(path, 44 + 44100 * 4 + 3);
       }},
      {{"wav_cut_inside_its_header", "stub.wav", vRefused},
       [](const std::string& path, const std::string& folder) {
         Tone(44100, 2, 1.0)(path, folder);
         // Byte 30 falls inside the fmt fields, so the data chunk's header is gone as well as the
         // audio.
         Truncate(path, 30);
       }},
      // How much of it decodes depends on where the cut falls in its packets.
      {{"wma_cut_in_half", "cut.wma", vPlays, 2, 44100, -1, "ffmpeg"},
       [](const std::string& path, const std::string& folder) {
         Encoded(path, folder, Wma);
         Half(path);
       }},
      {{"wma_cut_inside_its_header", "stub.wma", vEither, 0, 0, -1, "ffmpeg"},
       [](const std::string& path, const std::string& folder) {
         Encoded(path, folder, Wma);
         Truncate(path, 2000);
       }},
      // Headers that lie or make no sense.
      {{"wav_claims_2_GB", "liar.wav", vPlays, 2, 44100, 1000}, PatchedWav(40, 0x7FFFFFF0, 4)},
      {{"wav_claims_4_GB_riff", "riff.wav", vPlays, 2, 44100, 1000}, PatchedWav(4, 0xFFFFFFFF, 4)},
      {{"wav_0_channels", "nochannels.wav", vEither}, PatchedWav(22, 0, 2)},
      {{"wav_7_bits", "sevenbits.wav", vEither}, PatchedWav(34, 7, 2)},
      {{"wav_0_block_align", "noalign.wav", vEither}, PatchedWav(32, 0, 2)},
      {{"wav_0_rate", "norate.wav", vEither}, PatchedWav(24, 0, 4)},
      {{"wav_unknown_format_tag", "tag.wav", vEither}, PatchedWav(20, 0x5A5A, 2)},
      {{"wav_huge_fmt_chunk", "fmtsize.wav", vEither}, PatchedWav(16, 0xFFFFFFF0, 4)},
      {{"wav_riff_garbage", "garbage.wav", vEither},
       [](const std::string& path, const std::string&) {
         auto b = RandomBytes(50'000, 4);
         // Overwrites only the first 16 bytes, so a reader recognises a WAV and then meets random
         // values from the fmt chunk's size onward.
         std::memcpy(b.data(), "RIFF\xff\xff\xff\xffWAVEfmt ", 16);
         WriteFile(path, b.data(), b.size());
       }},
      // Content and name disagree.
      {{"wav_named_mp3", "wave.mp3", vEither}, Tone(44100, 2, 1.0)},
      {{"mp3_named_wav", "mpeg.wav", vPlays, 2, 44100, 3000, "lame"},
       [](const std::string& path, const std::string& folder) { Encoded(path, folder, Lame); }},
      // Channel counts the player does not play.
      {{"wav_3_channels", "three.wav", vRefused}, Tone(44100, 3, 1.0)},
      {{"wav_6_channels", "six.wav", vRefused}, Tone(48000, 6, 1.0)},
      {{"flac_6_channels", "six.flac", vRefused, 0, 0, -1, "ffmpeg"},
       [](const std::string& path, const std::string& folder) {
         const std::string wav = folder + "/six-source.wav";
         // Encoded can't serve here because its source is always stereo.
         WriteWav16(wav, 48000, 6, Tone16(48000, 6, 1.0));
         Check(Run("ffmpeg -v error -nostdin -y -i " + Quote(wav) + " " + Quote(path)) == 0,
               "flac");
       }},
      // Lengths at both ends.
      {{"wav_under_1_ms", "blip.wav", vRefused}, Tone(44100, 2, 0.0005)},
      {{"wav_20_minutes", "long.wav", vPlays, 1, 8000, 1'200'000}, LongWav},
      // Names a shell or a parser could trip over.
      {{"mp3_name_with_spaces_and_non_ascii",
        "my song \xC3\xB1\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC.mp3", vPlays, 2, 44100, 3000, "lame"},
       [](const std::string& path, const std::string& folder) { Encoded(path, folder, Lame); }},
      {{"wav_name_with_spaces_and_non_ascii", "caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu.wav", vPlays, 1,
        22050, 1000},
       Tone(22050, 1, 1.0)},
      {{"wav_name_with_dash_quotes_backslash", "-x 'it''s' \"q\" back\\slash;$HOME.wav", vPlays, 2,
        44100, 1000},
       Tone(44100, 2, 1.0)},
  };
  return entries;
}

}  // namespace

const std::vector<TBadInput>& BadInputs() {
  static const std::vector<TBadInput> inputs = [] {
    std::vector<TBadInput> v;
    // Keeps the table's order. The copies are static, so references and indexes that tests take
    // into the list stay valid.
    for (const auto& e : Entries()) v.push_back(e.input);
    return v;
  }();
  return inputs;
}

// Matches on id alone, so a copy of a listed input works too, while the path comes from the
// caller's fileName. The folder must already exist.
std::string MakeBadInput(const TBadInput& input, const std::string& folder) {
  const std::string path = folder + "/" + input.fileName;
  for (const auto& e : Entries())
    if (e.input.id == input.id) {
      // An existing path is returned untouched, which also keeps create_directory from running
      // again. The missing_file maker writes nothing, so its path comes back without a file behind
      // it.
      if (!std::filesystem::exists(path)) e.make(path, folder);
      return path;
    }
  throw std::runtime_error("no bad input " + input.id);
}

}  // namespace tvx::test
