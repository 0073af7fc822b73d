/*
 * Reads a command's argv into a TParsed and words the single lines the commands print when they
 * fail or finish a file. ParseArgs converts and range-checks effect values on the spot, while a
 * command's own options are kept as raw text, which SectionOptions and the number readers check
 * later. Those readers build on one another: WholeNumberOption calls DecimalOption, which calls
 * NumberOption, and bad text leaves any of them as EUsage. The handler that CollectNotices
 * installs gathers notices in one shared string, which ErrorLine puts into its line and empties,
 * and which InputErrorLine discards.
 */
#include "cli/Options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string_view>

#include "core/FrontEnd.h"
#include "input/FailureCauses.h"
#include "input/KeptSource.h"
#include "input/ReaderChain.h"
#include "output/cbDSMixer.h"

namespace tvx::cli {
namespace {

// Guards gNotices: the notify handler appends under it, InputErrorLine clears and ErrorLine swaps
// the text out.
std::mutex gNoticeMutex;
std::string gNotices;

// CR, LF and CRLF each count as one break. A break becomes a space only when the text so far is
// not empty and does not already end in one, and spaces at the end are dropped: "a\r\n\nb " gives
// "a b".
std::string Fold(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The result is a view into the caller's characters, so the string behind it must outlive it. Text
// of blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
  // The cast matters for bytes above 0x7F: isspace is undefined for a negative char.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr const char* kNoClip = "no-clip";

// "--NAME: TEXT is out of range (RANGE)", TEXT as typed less its blanks.
[[noreturn]] void OutOfRange(const std::string& name, const std::string& text,
                             const std::string& range) {
  throw EUsage{"--" + name + ": " + Printable(std::string(Trimmed(text))) + " is out of range (" +
               range + ")"};
}

}  // namespace

// Of a repeated option the first value counts, whereas a repeated effect option overwrites the
// earlier one in ParseArgs.
std::optional<std::string> TParsed::Extra(const std::string& name) const {
  for (const auto& [k, v] : extra)
    if (k == name) return v;
  return std::nullopt;
}

bool TParsed::Has(const std::string& flag) const {
  for (const auto& f : flags)
    if (f == flag) return true;
  return false;
}

// The shape is checked by hand first, then from_chars converts the digits without their sign, and
// the sign is put back at the end.
double NumberOption(const std::string& name, const std::string& text) {
  const std::string_view number = Trimmed(text);
  std::string_view digits = number;
  const bool negative = !digits.empty() && digits.front() == '-';
  // from_chars does not accept a leading plus. Only one sign is taken off, so "+-5" finds no digit
  // and is refused.
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  // [digits][.digits] with a digit somewhere: from_chars alone would also take
  // "inf", "nan" and an exponent.
  size_t i = 0, count = 0;
  while (i < digits.size() && IsDigit(digits[i])) ++i, ++count;
  // Digits may be missing on one side of the point: "5." and ".5" both count one digit and pass,
  // while "." counts none and fails.
  if (i < digits.size() && digits[i] == '.')
    for (++i; i < digits.size() && IsDigit(digits[i]); ++i) ++count;
  double value = 0.0;
  bool ok = count > 0 && i == digits.size();
  if (ok) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::fixed);
    ok = end == digits.data() + digits.size() &&
         (error == std::errc() || error == std::errc::result_out_of_range);
    // Too many digits for a double: far outside every option's range, and
    // reported as such.
    if (error == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
  }
  if (!ok) throw EUsage{"--" + name + ": '" + Printable(text) + "' is not a decimal number"};
  return negative ? -value : value;
}

TSectionOptions SectionOptions(const TParsed& parsed) {
  // Whole milliseconds; a day is more than any song and keeps 32 bits.
  constexpr double kMaxSeconds = 86400.0;
  // An absent option gives -1, which no typed time can give, since negative values are refused.
  auto seconds = [&](const char* name) -> int32_t {
    const std::optional<std::string> text = parsed.Extra(name);
    if (!text) return -1;
    const double value = NumberOption(name, *text);
    if (value < 0 || value > kMaxSeconds)
      OutOfRange(name, *text, "0 to " + std::to_string(static_cast<int>(kMaxSeconds)) + " s");
    // The limit of 86400 s becomes 86,400,000 ms, well inside int32_t. "2.5" becomes 2500.
    return static_cast<int32_t>(std::lround(value * 1000.0));
  };
  TSectionOptions section;
  // For the start, absent means the beginning of the file, so -1 is raised to 0. For the end, -1
  // stays as the mark for none given.
  section.fromMs = std::max(seconds("from"), 0);
  section.toMs = seconds("to");
  // The comparison is made after rounding to milliseconds: 1.0001 and 1.0004 both become 1000, so
  // that pair is refused as well. A --to of 0 is refused even without --from.
  if (section.toMs >= 0 && section.toMs <= section.fromMs)
    throw EUsage{"--to must come after --from"};
  return section;
}

double DecimalOption(const std::string& name, const std::string& text, int lo, int hi) {
  const double value = NumberOption(name, text);
  // Both bounds are allowed values. An infinity from NumberOption also ends here and is reported
  // as out of range.
  if (value < lo || value > hi)
    OutOfRange(name, text, std::to_string(lo) + " to " + std::to_string(hi));
  return value;
}

// Fixed notation is needed because NumberOption refuses exponents. A value too long for the buffer
// makes to_chars report an error, and std::to_string writes it instead.
std::string DecimalText(double value) {
  char text[32];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

// The value counts, not the spelling: "3.0" passes as 3 and "3.5" is refused. The range is checked
// first, which also keeps the cast to int within bounds.
int WholeNumberOption(const std::string& name, const std::string& text, int lo, int hi) {
  const double value = DecimalOption(name, text, lo, hi);
  if (value != std::floor(value))
    throw EUsage{"--" + name + ": expected a whole number, got '" + Printable(text) + "'"};
  return static_cast<int>(value);
}

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      // Doubling the backslash keeps a name that really holds a backslash and an n apart from one
      // that holds a line break.
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // The test uses the unsigned byte: where char is signed, UTF-8 bytes are negative and
        // would otherwise pass for control characters.
        if (byte < 0x20 || byte == 0x7f) {
          // Room for the backslash, the x, two hex digits and the terminating zero.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}

TParsed ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& allowed,
                  const std::vector<std::string>& extraNames,
                  const std::vector<std::string>& flagNames) {
  TParsed parsed;
  auto allows = [](const std::vector<std::string>& list, const std::string& n) {
    for (const auto& a : list)
      if (a == n) return true;
    return false;
  };
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // An empty argument is positional too. A negative number reaches this test only when no option
    // took it as its value, and is then refused as an unknown option.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Thrown as soon as it is met, so a usage error further left wins, and after "--" the same
    // word is an ordinary argument.
    if (arg == "--help" || arg == "-h") throw EInfoRequest{false};
    if (arg == "--version") throw EInfoRequest{true};
    // The one short option: -q for --quiet.
    if (arg == "-q" && allows(flagNames, "quiet")) {
      parsed.flags.push_back("quiet");
      continue;
    }
    if (arg.rfind("--", 0) != 0) throw EUsage{"unknown option " + Printable(arg)};
    // The name may still carry "=value" here. The tests for options without a value compare the
    // whole text, so "vocals-down=6" passes them by and is split below.
    std::string name = arg.substr(2), value;
    // The effect options that take no value.
    if (name == "vocals-down" && allows(allowed, name)) {
      parsed.effects.settings.vocalsDown = true;
      continue;
    }
    if (name == kNoClip && allows(allowed, name)) {
      parsed.effects.settings.noClip = true;
      continue;
    }
    if (allows(flagNames, name)) {
      parsed.flags.push_back(name);
      continue;
    }
    // The split is at the first equals sign, so a value may hold more of them: "--labels=a=b"
    // gives "a=b".
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      // A depth can be given only with the equals sign. The bare form has already been handled
      // above and never takes the next argument.
      if (name == "vocals-down" && allows(allowed, name)) {
        constexpr int lo = TDCVocalReducer::kMinDepthDb, hi = TDCVocalReducer::kMaxDepthDb;
        const double db = NumberOption(name, value);
        if (db < lo || db > hi)
          OutOfRange(name, value, std::to_string(lo) + " to " + std::to_string(hi) + " dB");
        parsed.effects.settings.vocalsDown = true;
        parsed.effects.settings.vocalsDownDb = db;
        continue;
      }
      if (allows(flagNames, name) || (name == kNoClip && allows(allowed, name)))
        throw EUsage{"--" + Printable(name) + " takes no value"};
    }
    // Known before a value is looked for: "--loud" at the end is unknown, not
    // short of a value.
    if (!allows(extraNames, name) && !allows(allowed, name))
      throw EUsage{"unknown option --" + Printable(name)};
    if (eq == std::string::npos) {
      if (i + 1 >= argc) throw EUsage{"--" + Printable(name) + " needs a value"};
      // The next argument is taken whatever it looks like, which lets "--pitch -2" work. It also
      // means that "--help" or "--" right after such an option is read as its value.
      value = argv[++i];
    }
    TEffectSettings& e = parsed.effects.settings;
    using S = TEffectSettings;
    // The command's own names are looked up first. Their values are stored unchecked, for the
    // command to read through Extra.
    if (allows(extraNames, name)) {
      parsed.extra.emplace_back(name, value);
    } else if (name == "speed") {
      e.speedPercent = DecimalOption(name, value, S::kSpeedRange.lo, S::kSpeedRange.hi);
    } else if (name == "tempo") {
      e.tempoPercent = DecimalOption(name, value, S::kTempoRange.lo, S::kTempoRange.hi);
    } else if (name == "pitch") {
      // In semitones here, in tenths in the settings.
      constexpr int steps = S::kPitchStepsPerSemitone;
      constexpr int lo = S::kPitchRange.lo / steps, hi = S::kPitchRange.hi / steps;
      const double st = NumberOption(name, value);
      if (st < lo || st > hi)
        OutOfRange(name, value, std::to_string(lo) + " to " + std::to_string(hi));
      const double tenths = std::round(st * steps);
      // The tolerance absorbs binary rounding of decimal fractions. With ten steps to a semitone,
      // "-1.2" becomes -12, while "2.35" gives 23.5, half a step from the nearest, and is refused.
      if (std::fabs(st * steps - tenths) > 1e-6)
        throw EUsage{"--pitch: steps of 0.1 semitone only, got '" + Printable(value) + "'"};
      e.pitchTenths = static_cast<int>(tenths);
    } else if (name == "treble") {
      // The nearest of the enhancer's levels, 20 to a percent.
      e.trebleLevel = static_cast<int32_t>(
          std::lround(DecimalOption(name, value, 0, S::kMaxPercent) * S::kTrebleLevelsPerPercent));
    } else if (name == "bass") {
      // The nearest of the enhancer's levels, 100 to a percent.
      e.bassLevel = static_cast<int32_t>(
          std::lround(DecimalOption(name, value, 0, S::kMaxPercent) * S::kBassLevelsPerPercent));
    } else if (name == "engine") {
      if (value == "fast")
        e.engine = DSP_ENGINE_FAST;
      else if (value == "fine")
        e.engine = DSP_ENGINE_FINE;
      else if (value == "fine-light")
        e.engine = DSP_ENGINE_FINE_LIGHT;
      else
        throw EUsage{"--engine: '" + Printable(value) + "' is not fast, fine or fine-light"};
    } else if (name == "volume") {
      constexpr int lo = TEffectOptions::kMinVolumeDb, hi = TEffectOptions::kMaxVolumeDb;
      const double db = NumberOption(name, value);
      // The limits are whole decibels, but the value keeps its fraction until VolumeHundredthsDb
      // rounds it.
      if (db < lo || db > hi)
        OutOfRange(name, value, std::to_string(lo) + " to " + std::to_string(hi) + " dB");
      parsed.effects.volumeDb = db;
    }
  }
  return parsed;
}

void CollectNotices() {
  // The handler captures nothing and touches only the globals, so it stays usable after this
  // function returns. Notices are folded as they arrive and joined by a space.
  SetNotifyHandler([](const std::string& text) {
    std::lock_guard lock(gNoticeMutex);
    if (!gNotices.empty()) gNotices += ' ';
    gNotices += Fold(text);
  });
}

namespace {

// Why file cannot be opened for reading, in words; empty when it can.
std::string OpenCause(const std::string& file) {
  // Non-blocking: opening a pipe for reading would wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // errno is read before any other call can change it.
  if (fd < 0) return CauseOfErrno(errno);
  struct stat st {};
  // Opening a folder read-only succeeds, so it has to be recognised by its type. If fstat fails,
  // no cause is reported.
  const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return folder ? CauseOfErrno(EISDIR) : std::string();
}

}  // namespace

// The cause is chosen by the exception's type. For types not singled out, the file is opened once
// more to see whether the system names a reason, and only if it does not is the file called
// unreadable as audio.
std::string InputErrorLine(const std::string& file, const std::exception& failure) {
  {
    std::lock_guard lock(gNoticeMutex);
    // Without this, the dropped notices would turn up in the next ErrorLine, perhaps for another
    // file.
    gNotices.clear();
  }
  std::string cause;
  if (const auto* kept = dynamic_cast<const EKeptSourceError*>(&failure)) {
    cause = CauseOfErrno(kept->ErrorNumber, kept->what());
  } else if (dynamic_cast<const EStreamReadError*>(&failure)) {
    cause = failure.what();
  } else if (const auto* read = dynamic_cast<const EAudioReadError*>(&failure);
             read && read->ErrorCode == kNotRegularFileCode) {
    // "Not a regular file (a named pipe) at OpenFile": its words, not the step.
    cause = read->what();
    // Searching from the end cuts only the last " at " and what follows, so earlier ones stay in
    // the text.
    const size_t step = cause.rfind(" at ");
    if (step != std::string::npos) cause.resize(step);
    cause = CauseOfErrno(0, cause);
  } else {
    cause = OpenCause(file);
    if (cause.empty()) cause = kNotAudioCause;
  }
  return "tonvarix-cli: " + Printable(file) + ": " + cause;
}

// A cause found by opening the file wins over message. Unlike InputErrorLine, this leaves the
// collected notices alone.
std::string DataInputErrorLine(const std::string& file, const std::string& message) {
  std::string cause = OpenCause(file);
  if (cause.empty()) {
    cause = CauseOfErrno(0, Fold(message));
    // Fold has already removed spaces at the end, so a closing period is the last character. Only
    // one is dropped.
    if (!cause.empty() && cause.back() == '.') cause.pop_back();
  }
  return "tonvarix-cli: " + Printable(file) + ": " + cause;
}

std::string OutputFolderCause(const std::string& out) {
  const size_t slash = out.find_last_of('/');
  // "song.mp3" checks ".", "/song.mp3" checks "/", and "a/b.mp3" checks "a".
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : out.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    // ENOENT and ENOTDIR: a folder on the way is missing or is a file.
    return errno == ENOENT || errno == ENOTDIR ? "no such folder" : CauseOfErrno(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "no such folder";
  // Creating a file in a folder takes both write and search permission on it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return CauseOfErrno(errno);
  return {};
}

std::string DeviceCause(const ESoundDeviceError& failure) {
  const std::string& reason = failure.Reason;
  if (failure.Result == TDeviceResult::drNoDevice)
    return "no sound device could be opened" + (reason.empty() ? "" : " (SDL: " + reason + ")");
  return "the sound device failed" + (reason.empty() ? "" : " (" + reason + ")");
}

std::string WroteText(const std::string& out, int64_t lengthMs, int32_t kbps) {
  // Part seconds are cut off, not rounded, and a negative length counts as 0: 192,999 ms shows as
  // 3:12, and 3,725,000 ms as 1:02:05.
  const int64_t seconds = std::max<int64_t>(lengthMs, 0) / 1000;
  char length[48];
  if (seconds >= 3600)
    std::snprintf(length, sizeof length, "%lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
  else
    std::snprintf(length, sizeof length, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  const std::string kind = kbps > 0 ? "MP3 " + std::to_string(kbps) + " kbit/s" : "WAV";
  return kWrotePrefix + Printable(out) + " (" + length + ", " + kind + ")";
}

std::string ErrorLine(const std::string& file, const std::string& message) {
  std::string notices;
  {
    std::lock_guard lock(gNoticeMutex);
    // Swapping takes the notices and empties the store in one step under the lock, so each notice
    // appears in one error line only.
    notices.swap(gNotices);
  }
  std::string line = "tonvarix-cli: " + Printable(file) + ": ";
  if (!notices.empty()) line += notices + " ";
  line += Fold(message);
  return line;
}

}  // namespace tvx::cli
