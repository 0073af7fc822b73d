/*
 * Works out the texts and file names around a save: the size shown, the combined tempo change,
 * notes on what the encoder did differently, and the output and companion names. The functions
 * share no state, and those that touch the disk only look at it. The companion check builds on the
 * naming and same-file functions here, so that a save is not taken to replace its own source.
 */
#include "render/SaveRules.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "render/Writer.h"
#include "render/cdgcompanion.h"

namespace tvx {

namespace fs = std::filesystem;

// Up to and including 1,048,576 bytes the result is whole KB rounded down, so 1,023 bytes give "0
// KB". An empty decimalSeparator means the C locale's, or "." if it has none.
std::string SizeText(int64_t total, const std::string& decimalSeparator) {
  if (total <= 1'048'576) return std::to_string(total / 1'024) + " KB";
  std::string sep = decimalSeparator;
  if (sep.empty()) {
    const lconv* lc = std::localeconv();
    sep = lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
  }
  // Three significant digits, rounded once: "d.dde+XX" from to_chars, which
  // ignores the locale, so the digits can be taken apart safely.
  const double mb = static_cast<double>(total) / 1'048'576.0;
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, mb, std::chars_format::scientific, 2);
  const std::string sci(buf, res.ptr);
  const size_t e = sci.find('e');
  // 12,900,000 bytes are 12.302 MB, so sci is "1.23e+01", digits "123" and exponent 1, which ends
  // as "12.3 MB".
  std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);  // "154"
  const int exponent = std::stoi(sci.substr(e + 1));

  auto stripZeros = [](std::string& s) {
    while (s.size() > 1 && s.back() == '0') s.pop_back();
  };
  std::string text;
  if (exponent >= 0 && exponent < 3) {
    // Fixed while the integer part has at most three digits.
    std::string whole = digits.substr(0, static_cast<size_t>(exponent) + 1);
    std::string fraction = digits.substr(static_cast<size_t>(exponent) + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text = fraction.empty() ? whole : whole + sep + fraction;
  } else {
    std::string fraction = digits.substr(1);
    stripZeros(fraction);
    // stripZeros keeps one character, so "00" arrives here as "0": 1,000 MB reads "1E+003 MB",
    // without a separator.
    if (fraction == "0") fraction.clear();
    char ex[16];
    std::snprintf(ex, sizeof ex, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text = digits.substr(0, 1) + (fraction.empty() ? "" : sep + fraction) + ex;
  }
  return text + " MB";
}

// The two changes multiply: speed +10 and tempo +20 give 20 * 110 / 100 + 110 - 100 = 32, as 1.1 *
// 1.2 = 1.32.
int32_t CombinedTempoPercent(double speedPercent, double tempoPercent) {
  const float s = static_cast<float>(speedPercent + 100);
  const float change =
      static_cast<float>(static_cast<double>(tempoPercent) * s / 100.0 + s - 100.0);
  // In the default rounding mode halves go to the even number: 2.5 becomes 2.
  return static_cast<int32_t>(std::nearbyint(change));
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  // equivalent needs existing files; weakly_canonical also resolves a path whose last parts don't
  // exist yet.
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea);
  const fs::path cb = fs::weakly_canonical(b, eb);
  if (ea || eb) return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
  return ca == cb;
}

// Both notes can appear, each ending its own line; empty means rate and bitrate are as asked.
std::string EncoderNotes(const std::string& written, int32_t askedKbps, int32_t usedKbps,
                         uint32_t sourceRate, int32_t outRate) {
  std::string notes;
  if (usedKbps != askedKbps)
    notes += written + ": encoded at " + std::to_string(usedKbps) + " kbit/s; " +
             std::to_string(askedKbps) + " kbit/s is not available at " +
             std::to_string(sourceRate) + " Hz\n";
  if (outRate != static_cast<int32_t>(sourceRate))
    notes += written + ": the encoder resampled to " + std::to_string(outRate) + " Hz for " +
             std::to_string(usedKbps) + " kbit/s\n";
  return notes;
}

std::string OutputNameOf(const std::string& targetName, int32_t fileKind) {
  return WithFileExt(targetName, fileKind == 1 ? ".mp3" : ".wav");
}

std::string CompanionName(const std::string& outputName) {
  return ChangeFileExt(outputName, ".cdg");
}

std::string CompanionToReplace(const std::string& sourceName, const std::string& outputName) {
  const std::string in = FindCdgCompanion(sourceName);
  if (in.empty()) return {};
  const std::string out = CompanionName(outputName);
  std::error_code ec;
  // symlink_status doesn't follow the link, so a dangling link counts as present too.
  if (!fs::exists(fs::symlink_status(out, ec))) return {};
  // The source's own companion is never written, so it is not replaced either.
  if (SameFile(out, in) || SameFile(out, sourceName)) return {};
  return out;
}

}  // namespace tvx
