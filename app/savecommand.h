// The save command's rules that need no window: the bitrates the save dialog
// offers, the output name made from the dialog's choice, the refusal to write
// over the open file and the combined speed change handed to the save worker.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tvx::app {

// The save dialog's bitrate choices, ordinals 0 ... 7.
enum TMyEnum : int32_t { b96, b112, b128, b160, b192, b224, b256, b320 };
constexpr int32_t kBitrateCount = 8;

// "96" ... "320" for the ordinals 0 ... 7; any other ordinal leaves text as it
// was and returns false.
bool BitrateText(int32_t ordinal, std::string& text);
// The bitrate in kbit/s (the integer value of BitrateText); 0 for an ordinal
// out of range.
int32_t BitrateKbps(int32_t ordinal);

// The save dialog's filter: index 1 is MP3, 2 is WAV.
inline constexpr const char* kSaveFilter = "MP3 files (*.mp3)|*.mp3|WAV files (*.wav)|*.wav";
// The worker's format choice for a filter index: 1 (MP3) for index 1, 2 (WAV)
// for anything else.
int32_t FileKindOf(int32_t filterIndex);

// The output name for the dialog's file name and filter index: its extension
// replaced by (or, without one, added as) ".mp3" for index 1, ".wav" otherwise.
// The user's spelling of that extension is kept ("song.WAV"), so the file
// written is the file named. A dot inside a folder name is no extension.
std::string SaveTargetName(const std::string& dialogName, int32_t filterIndex);

// The question asked before a save replaces companion, an existing CD+G file
// beside the output that the user did not name.
std::string CompanionQuestion(const std::string& companion);

// True when target would write over the open file: the same path, or the same
// file reached through another spelling or a link.
bool IsOriginalFile(const std::string& target, const std::string& openFile);

// The combined speed change of the speed and tempo sliders (percent each):
// round((s + t x s / 100) - 100) with s = speed + 100, in single precision,
// halves to even. 20/10 gives 32, -50/-50 gives -75, 1/50 gives 52.
int32_t TempoPercent(int32_t speedBar, int32_t tempoBar);

}  // namespace tvx::app
