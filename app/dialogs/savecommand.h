// The save command's rules that need no window and belong to the window's save
// dialog: the bitrates it offers, the kind its filter index chooses, and the
// question before a companion is replaced. The rest of a save's start is the
// engine's (StartSave, render/SaveWorker.h). Pure functions; any thread.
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
// The kind a save writes for the name the user typed: the one its extension
// names (".mp3", ".wav", in any letter case), else the filter's.
int32_t FileKindOf(const std::string& typedName, int32_t filterIndex);

// The name the save dialog offers for a song it has not saved yet: beside the
// song, "<its name without extension> (retouched).mp3" (".wav" for any filter
// index but 1).
std::string RetouchedName(const std::string& song, int32_t filterIndex);

// The question asked before a save replaces companion, an existing CD+G file
// beside the output that the user did not name.
std::string CompanionQuestion(const std::string& companion);
// The question before a save replaces an existing output (the file dialog's
// own words).
std::string ReplaceQuestion(const std::string& output);
// The question when a CD+G file beside the output would be left behind: this
// save writes none, so it no longer matches; Yes removes it once the save is
// whole.
std::string StaleCompanionQuestion(const std::string& companion);

}  // namespace tvx::app
