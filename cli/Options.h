// Command-line parsing shared by the tonvarix-cli commands: the effect options
// with the player's slider ranges, and the one-line error form. Main thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "chain/EffectSettings.h"
#include "output/SoundDevice.h"

namespace tvx {
class ESoundDeviceError;
}  // namespace tvx

namespace tvx::cli {

// Exit codes of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Thrown for bad usage; main prints "tonvarix-cli: message" and a hint to
// --help on one line, exit 2.
struct EUsage {
  std::string message;
};

// Thrown where --help (-h) or --version stands among the options; main prints
// what was asked for on stdout, exit 0.
struct EInfoRequest {
  bool version = false;  // false: the usage
};

// The effect options: the chain's settings and the channel's volume, which
// the window's knob sets and the chain does not hold.
struct TEffectOptions {
  // The channel's range, in whole decibels.
  static constexpr int kMinVolumeDb = kVolumeMin / 100;
  static constexpr int kMaxVolumeDb = kVolumeMax / 100;

  TEffectSettings settings;
  double volumeDb = 0.0;

  // As the channel takes it.
  int32_t VolumeHundredthsDb() const { return static_cast<int32_t>(std::lround(volumeDb * 100.0)); }
};

// Parses argv from index first on: positional arguments are returned in order
// (a lone "-" is one; after "--" every argument is), the effect options go into
// effects. allowed names the options the command
// takes ("speed", "tempo", "pitch", "treble", "bass", "vocals-down", "engine",
// "no-clip", "volume"; "vocals-down" and "no-clip" take no value); extra holds
// the command's own "--name value" options, returned by name; flagNames its
// "--name" options that take no value. Throws EUsage, or EInfoRequest for
// --help, -h and --version.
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

// One number of an option's value, decimal only: an optional sign, digits and
// an optional fraction, blanks around it ignored. No hexadecimal, exponent,
// "inf" or trailing characters. name is the option's, for the message.
// Throws EUsage.
double NumberOption(const std::string& name, const std::string& text);
// The same in lo ... hi; the message of a value outside names the range.
double DecimalOption(const std::string& name, const std::string& text, int lo, int hi);
// The same, a whole number; every whole-number option takes it (--bitrate,
// --loop, --jobs), blanks and a sign as for the others.
int WholeNumberOption(const std::string& name, const std::string& text, int lo, int hi);
// value as an option takes it again, shortest: "2.5", "20", "-0.25".
std::string DecimalText(double value);

// --from S and --to S (seconds, decimal) of play and render: the section of
// the file taken. toMs -1: to the file's end. Throws EUsage for a negative
// time or a --to not after --from.
struct TSectionOptions {
  int32_t fromMs = 0;
  int32_t toMs = -1;
  bool Given() const { return fromMs > 0 || toMs >= 0; }
};
TSectionOptions SectionOptions(const TParsed& parsed);

// text with its control characters escaped (\n, \t, \r, \xHH, and a
// backslash as \\) so that a file name, whatever it holds, stays on its one
// line and names the real file. Other bytes (UTF-8 letters) are kept.
std::string Printable(const std::string& text);

// The error line of a command whose input could not be read: the cause in
// plain words (input/FailureCauses.h), as the window's box says it after the
// file's name: "no such file", "permission denied", "a folder", a read error
// in the middle of the stream, else "not an audio file this program can
// read". Neither the readers' internal texts nor their notices are shown;
// the collected notices are cleared.
std::string InputErrorLine(const std::string& file, const std::exception& failure);
// The error line of a command whose input is not an audio file (a CD+G
// companion): "no such file", "permission denied", "a folder" as for audio,
// else message as a cause ("the CD+G file is empty"): first letter lowered,
// its closing period dropped.
std::string DataInputErrorLine(const std::string& file, const std::string& message);
// Why no file can be made at out, in plain words, when its folder says so
// before anything is written: "no such folder", "permission denied", "read-only
// file system"; empty when the folder takes files (the write may still fail).
std::string OutputFolderCause(const std::string& out);
// The cause of a failed sound device in plain words: "no sound device could be
// opened (SDL: its reason)", else "the sound device failed (...)".
std::string DeviceCause(const ESoundDeviceError& failure);

// What a render wrote, for its last line on stderr and the batch's:
// "wrote OUT (3:12, MP3 192 kbit/s)" or "wrote OUT (3:12, WAV)", OUT made
// Printable; lengthMs of the output's audio, kbps 0 for a WAV.
std::string WroteText(const std::string& out, int64_t lengthMs, int32_t kbps);
// The start of every WroteText.
inline constexpr const char* kWrotePrefix = "wrote ";

// Installs the notifier that collects a reader's notices for the error line.
void CollectNotices();
// The one error line of every command: "tonvarix-cli: FILE: notices message",
// FILE made Printable, the notices' and message's line breaks folded to
// spaces; clears the collected notices.
std::string ErrorLine(const std::string& file, const std::string& message);

}  // namespace tvx::cli
