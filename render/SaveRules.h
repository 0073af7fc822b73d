// The rules a save follows before and while it runs, shared by the window's
// save command, tonvarix-cli render and the save worker: the output's name and
// its CD+G companion's, the refusals, the combined speed change the companion
// takes and the size text the progress shows. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

// The output size as the progress shows it: up to 1,048,576 bytes whole
// kilobytes ("0 KB", "1024 KB"); beyond, megabytes in general format with 3
// significant digits and at least 3 exponent digits ("1 MB", "1.5 MB", "123 MB",
// "1.54E+003 MB"). decimalSeparator empty: the C locale's current one.
std::string SizeText(int64_t total, const std::string& decimalSeparator = {});

// The overall speed change of the speed and tempo sliders in whole percent, as
// the CD+G companion takes it: round((s + t x s / 100) - 100), s = speed + 100,
// in single precision, halves to even.
int32_t CombinedTempoPercent(double speedPercent, double tempoPercent);

// The refusal of a save onto its own source.
inline constexpr const char* kOverwriteOriginal =
    "You could not overwrite original file. Please select different file name.";
// True when a and b name the same existing file (through links too) or the
// same path.
bool SameFile(const std::string& a, const std::string& b);

// The file a save writes for targetName: its extension made the kind's
// (".mp3" for 1, else ".wav"), keeping the user's spelling of it ("x.WAV").
std::string OutputNameOf(const std::string& targetName, int32_t fileKind);
// The CD+G companion written beside outputName.
std::string CompanionName(const std::string& outputName);
// The existing file a save of sourceName into outputName would replace with
// its CD+G companion; empty when the source has none, nothing is there, or it
// is the source's own (never written).
std::string CompanionToReplace(const std::string& sourceName, const std::string& outputName);
// A save refused because of such a file, ReplaceCompanion not given.
inline constexpr const char* kCompanionExists =
    "The CD+G companion beside the output exists already and is not replaced.";

// What an MP3 save reports when LAME encoded at another bitrate or rate than
// asked (sourceRate Hz in, askedKbps asked): one line each, empty when it took
// what was asked. written: the output's name as the front end shows it.
std::string EncoderNotes(const std::string& written, int32_t askedKbps, int32_t usedKbps,
                         uint32_t sourceRate, int32_t outRate);

}  // namespace tvx
