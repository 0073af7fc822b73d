#include "cli/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/FrontEnd.h"

namespace tvx::cli {
namespace {

std::mutex gNoticeMutex;
std::string gNotices;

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

double ParseNumber(const std::string& name, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
    throw EUsage{"--" + name + ": not a number: '" + text + "'"};
  return v;
}

int ParseInt(const std::string& name, const std::string& text, int lo, int hi) {
  double v = ParseNumber(name, text);
  if (v != std::floor(v))
    throw EUsage{"--" + name + ": expected a whole number, got '" + text + "'"};
  if (v < lo || v > hi)
    throw EUsage{"--" + name + ": " + text + " is out of range (" + std::to_string(lo) + " to " +
                 std::to_string(hi) + ")"};
  return static_cast<int>(v);
}

}  // namespace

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

TParsed ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& allowed,
                  const std::vector<std::string>& extraNames,
                  const std::vector<std::string>& flagNames) {
  TParsed parsed;
  auto allows = [](const std::vector<std::string>& list, const std::string& n) {
    for (const auto& a : list)
      if (a == n) return true;
    return false;
  };
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() < 3 || arg.rfind("--", 0) != 0) {
      parsed.positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2), value;
    if (allows(flagNames, name)) {
      parsed.flags.push_back(name);
      continue;
    }
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else {
      if (i + 1 >= argc) throw EUsage{"--" + name + " needs a value"};
      value = argv[++i];
    }
    TEffectOptions& e = parsed.effects;
    if (allows(extraNames, name)) {
      parsed.extra.emplace_back(name, value);
    } else if (!allows(allowed, name)) {
      throw EUsage{"unknown option --" + name};
    } else if (name == "speed") {
      e.speedPercent = ParseInt(name, value, -50, 100);
    } else if (name == "tempo") {
      e.tempoPercent = ParseInt(name, value, -50, 100);
    } else if (name == "pitch") {
      double st = ParseNumber(name, value);
      double tenths = std::round(st * 10.0);
      if (std::fabs(st * 10.0 - tenths) > 1e-6)
        throw EUsage{"--pitch: steps of 0.1 semitone only, got '" + value + "'"};
      if (tenths < -120 || tenths > 120)
        throw EUsage{"--pitch: " + value + " is out of range (-12 to 12)"};
      e.pitchTenths = static_cast<int>(tenths);
    } else if (name == "treble") {
      e.treblePercent = ParseInt(name, value, 0, 100);
    } else if (name == "bass") {
      e.bassPercent = ParseInt(name, value, 0, 100);
    } else if (name == "volume") {
      double db = ParseNumber(name, value);
      if (db < -100.0 || db > 0.0)
        throw EUsage{"--volume: " + value + " is out of range (-100 to 0 dB)"};
      e.volumeDb = db;
    }
  }
  return parsed;
}

void CollectNotices() {
  SetNotifyHandler([](const std::string& text) {
    std::lock_guard lock(gNoticeMutex);
    if (!gNotices.empty()) gNotices += ' ';
    gNotices += Fold(text);
  });
}

std::string ErrorLine(const std::string& file, const std::string& message) {
  std::string notices;
  {
    std::lock_guard lock(gNoticeMutex);
    notices.swap(gNotices);
  }
  std::string line = file + ": ";
  if (!notices.empty()) line += notices + " ";
  line += Fold(message);
  return line;
}

}  // namespace tvx::cli
