// Command-line parsing shared by the tonvarix-cli commands: the effect options
// with the player's slider ranges, and the one-line error form. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tvx::cli {

// Exit codes of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Thrown for bad usage; main prints the message and the usage text, exit 2.
struct EUsage {
  std::string message;
};

// The effect settings as the player's sliders hold them.
struct TEffectOptions {
  int speedPercent = 0;    // -50 ... 100
  int tempoPercent = 0;    // -50 ... 100
  int pitchTenths = 0;     // -120 ... 120 (tenths of a semitone)
  int treblePercent = 0;   // 0 ... 100 of the slider; x20 to the enhancer
  int bassPercent = 0;     // 0 ... 100 of the slider; x100 to the enhancer
  double volumeDb = 0.0;   // -100 ... 0

  int TrebleLevel() const { return treblePercent * 20; }
  int BassLevel() const { return bassPercent * 100; }
  float PitchSemitones() const { return static_cast<float>(pitchTenths) / 10.0f; }
};

// Parses argv from index first on: positional arguments are returned in order,
// the effect options go into effects. allowed names the options the command
// takes ("speed", "tempo", "pitch", "treble", "bass", "volume"); extra holds
// the command's own "--name value" options, returned by name; flagNames its
// "--name" options that take no value. Throws EUsage.
struct TParsed {
  std::vector<std::string> positional;
  TEffectOptions effects;
  std::vector<std::pair<std::string, std::string>> extra;
  std::vector<std::string> flags;

  std::optional<std::string> Extra(const std::string& name) const;
  bool Has(const std::string& flag) const;
};
TParsed ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& allowed,
                  const std::vector<std::string>& extraNames,
                  const std::vector<std::string>& flagNames = {});

// Installs the notifier that collects a reader's notices for the error line.
void CollectNotices();
// The one error line: "FILE: notices message" with the notices' line breaks
// folded to spaces; clears the collected notices.
std::string ErrorLine(const std::string& file, const std::string& message);

}  // namespace tvx::cli
