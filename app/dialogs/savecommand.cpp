/*
 * Turns the save dialog's choices into bitrates, file kinds, a suggested name and question texts.
 * The functions work on their arguments alone and never look at the disk, so the caller must find
 * out whether a file exists before it asks.
 */
#include "app/dialogs/savecommand.h"

#include <array>

namespace tvx::app {

namespace {

// In the order of TMyEnum, since the ordinal is the index. Raising kBitrateCount without adding a
// text would leave a null pointer at the end.
constexpr std::array<const char*, kBitrateCount> kBitrateTexts = {"96",  "112", "128", "160",
                                                                  "192", "224", "256", "320"};

}  // namespace

bool BitrateText(int32_t ordinal, std::string& text) {
  if (ordinal < 0 || ordinal >= kBitrateCount) return false;
  text = kBitrateTexts[static_cast<size_t>(ordinal)];
  return true;
}

int32_t BitrateKbps(int32_t ordinal) {
  std::string text;
  return BitrateText(ordinal, text) ? std::stoi(text) : 0;
}

int32_t FileKindOf(int32_t filterIndex) { return filterIndex == 1 ? 1 : 2; }

int32_t FileKindOf(const std::string& typedName, int32_t filterIndex) {
  const size_t slash = typedName.find_last_of('/');
  const size_t dot = typedName.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/songs.v2/take" has no extension and follows
  // the filter.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string ext = typedName.substr(dot);
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == ".mp3") return 1;
    if (ext == ".wav") return 2;
  }
  return FileKindOf(filterIndex);
}

std::string RetouchedName(const std::string& song, int32_t filterIndex) {
  const size_t slash = song.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = song.find_last_of('.');
  // A leading dot names a hidden file, not an extension.
  const size_t end = dot != std::string::npos && dot > nameStart ? dot : song.size();
  // With filter index 1, "/m/song.flac" gives "/m/song (retouched).mp3"; "/a.b/song" keeps its
  // whole name, as its dot lies before nameStart.
  return song.substr(0, end) + " (retouched)" + (FileKindOf(filterIndex) == 1 ? ".mp3" : ".wav");
}

std::string CompanionQuestion(const std::string& companion) {
  return "\"" + companion +
         "\" already exists. The CD+G companion of this save would replace it. Replace it?";
}

std::string ReplaceQuestion(const std::string& output) {
  const size_t slash = output.find_last_of('/');
  return (slash == std::string::npos ? output : output.substr(slash + 1)) +
         " already exists.\nDo you want to replace it?";
}

std::string StaleCompanionQuestion(const std::string& companion) {
  return "\"" + companion +
         "\" beside the output is a CD+G file this save does not write: it will no longer "
         "match the new audio. Remove it once the save is done?";
}

}  // namespace tvx::app
