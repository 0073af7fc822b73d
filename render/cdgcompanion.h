// The CD+G companion of a save: the karaoke graphics file beside the source,
// its 24-byte packets thinned out or padded with empty packets so that it
// keeps pace with the audio at the save's tempo. Save worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

class TOutputFile;

class TCdgStretcher {
 public:
  static constexpr size_t kPacketBytes = 24;
  static constexpr size_t kReadBytes = 2400;      // 100 packets per read
  static constexpr uint8_t kGraphicsCommand = 9;  // packets never dropped

  // tempoPercent: the overall speed change of the save, -75 ... +100 (above -100).
  explicit TCdgStretcher(int32_t tempoPercent);

  // One read of the companion, at most kReadBytes: appends its output packets
  // to out. A trailing part of a packet is dropped.
  void Process(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out);

 private:
  bool FFaster;
  float FStep;             // |100 - 100 x ratio|, packets per 100 to drop or add
  float FAcc = 0.0f;       // faster: packets owed to dropping
  float FInterval = 0.0f;  // slower: input packets between two insertions
  float FNext = 0.0f;      // slower, interval >= 1: the packet the next insertion precedes
  uint64_t FInserted = 0;  // slower, interval < 1: empty packets put in so far
  uint64_t FIndex = 0;     // slower: input packets seen over the whole file
};

// The companion that belongs to an audio file: its name with ".cdg", else
// with ".CDG", else with the extension in any other letter case. Empty when
// there is none.
std::string FindCdgCompanion(const std::string& audioName);

// CD+G plays kPacketsPerSecond packets a second.
constexpr int64_t kCdgPacketsPerSecond = 300;

// Writes out from inName stretched for tempoPercent, reading in 2,400-byte
// pieces, and closes it; putting it in place (Commit) is the caller's. Throws
// std::runtime_error when a file cannot be read or written, out discarded.
void StretchCdgFile(const std::string& inName, TOutputFile& out, int32_t tempoPercent);
// The companion of a save of a section, from fromMs of the source on, for audio
// of packets x 1/300 s (its length x 300, rounded): packets long, whatever the
// source holds. It starts with the packets that draw the screen the source
// shows at fromMs (EncodeScreen, with what the source draws meanwhile folded
// in, so that from their end on it is the source's screen), then each of the
// source's packets at the place in the audio where it falls at tempoPercent,
// a graphics one late by the few places others before it take where the
// faster tempo brings more than one to a place. A section past the source's end
// holds its last screen. Throws as StretchCdgFile does, out discarded.
void StretchCdgSection(const std::string& inName, TOutputFile& out, int32_t tempoPercent,
                       int32_t fromMs, int64_t packets);
// The companion's length in packets for audio of frames at sampleRate Hz: the
// length x 300, rounded half to even.
int64_t CdgPacketsForAudio(int64_t frames, uint32_t sampleRate);
// The same into outName, put in place when whole; outName is untouched when
// this throws (EFCreateError or std::runtime_error).
void StretchCdgFile(const std::string& inName, const std::string& outName, int32_t tempoPercent);

}  // namespace tvx
