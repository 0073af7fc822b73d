/*
 * Turns tab-separated label text into labels and back, and keeps one song's labels in time order
 * for marker jumps. Reading goes from the file to ParseLabels, which cuts the text into rows and
 * turns seconds into whole microseconds; writing goes through FormatLabels to a partial file that
 * is then renamed. FindSection takes its list in any order, whereas the marker searches of
 * TSongMarkers rely on the start-then-end order that SetLabels and AddMarker set up.
 */
#include "input/SongLabels.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tvx {

namespace {

// A day is more than any song; it keeps the microseconds well inside 64 bits.
constexpr double kMaxSeconds = 86400.0;

// Tabs are left alone, so a row holding only tabs does not count as blank in ParseLabels and fails
// on its empty start time.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.back() == ' ' || s.back() == '\r')) {
    if (s.front() == ' ')
      s.remove_prefix(1);
    else
      s.remove_suffix(1);
  }
  return s;
}

// Seconds as written: digits with an optional fraction (a comma taken as the
// point, as editors in some languages write it); no sign, exponent or text.
int64_t ParseSeconds(std::string_view field, int line, const char* what) {
  std::string text(Trim(field));
  std::replace(text.begin(), text.end(), ',', '.');
  // Checked before the conversion because from_chars would also take a minus sign, an exponent or
  // a word such as "inf".
  const bool digitsOnly = !text.empty() &&
                          text.find_first_not_of("0123456789.") == std::string::npos &&
                          std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
  double value = 0.0;
  if (digitsOnly) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number out of a double's range ends up as -1 and so gets the same message as malformed
    // text.
    if (error != std::errc{} || end != text.data() + text.size()) value = -1.0;
  }
  if (!digitsOnly || value < 0.0)
    throw ELabelFileError(line, std::string("the ") + what + " time '" + std::string(Trim(field)) +
                                    "' is not a number of seconds");
  if (value > kMaxSeconds)
    throw ELabelFileError(line,
                          std::string("the ") + what + " time " + text + " s lies beyond a day");
  // Rounded, not cut: a decimal fraction may sit just below its value in binary, and cutting would
  // lose a microsecond. "1,5" gives 1500000.
  return std::llround(value * 1e6);
}

std::string SecondsText(int64_t us) {
  char text[40];
  // The fraction is padded to six digits: 1050000 becomes "1.050000", where an unpadded 50000
  // would read as half a second.
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(us / 1000000),
                static_cast<long long>(us % 1000000));
  return text;
}

}  // namespace

std::vector<TSongLabel> ParseLabels(std::string_view text) {
  std::vector<TSongLabel> labels;
  int line = 0;
  while (!text.empty()) {
    ++line;
    const size_t eol = text.find('\n');
    std::string_view row = text.substr(0, eol);
    // The row leaves the text before any check, so a skipped row still moves the loop on. A last
    // row without a line break takes all that remains.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line == 1 && row.substr(0, 3) == "\xEF\xBB\xBF") row.remove_prefix(3);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (Trim(row).empty()) continue;
    // A line that adds a frequency range to the label before it.
    if (row.front() == '\\') continue;
    const size_t tab1 = row.find('\t');
    if (tab1 == std::string_view::npos)
      throw ELabelFileError(line, "a label line is start<TAB>end<TAB>name");
    const size_t tab2 = row.find('\t', tab1 + 1);
    TSongLabel label;
    label.startUs = ParseSeconds(row.substr(0, tab1), line, "start");
    label.endUs =
        ParseSeconds(row.substr(tab1 + 1, tab2 == std::string_view::npos ? std::string_view::npos
                                                                         : tab2 - tab1 - 1),
                     line, "end");
    // The name is everything after the second tab, untrimmed and with any further tabs.
    if (tab2 != std::string_view::npos) label.name = std::string(row.substr(tab2 + 1));
    if (label.endUs < label.startUs) throw ELabelFileError(line, "the end comes before the start");
    labels.push_back(std::move(label));
  }
  return labels;
}

std::string FormatLabels(const std::vector<TSongLabel>& labels) {
  std::string out;
  for (const TSongLabel& l : labels) {
    std::string name = l.name;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    out += SecondsText(l.startUs) + '\t' + SecondsText(l.endUs) + '\t' + name + '\n';
  }
  return out;
}

std::vector<TSongLabel> ReadLabelFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ELabelFileError(0, std::strerror(errno));
  std::ostringstream text;
  // An empty file puts nothing into the stream and gives an empty list, not an error.
  text << in.rdbuf();
  if (in.bad()) throw ELabelFileError(0, std::strerror(errno));
  return ParseLabels(text.str());
}

void WriteLabelFile(const std::string& path, const std::vector<TSongLabel>& labels) {
  const std::string partial = path + ".partial";
  const std::string text = FormatLabels(labels);
  {
    // The inner block closes the partial file before the rename below.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(std::strerror(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      // Saved first, since remove may overwrite errno.
      const int error = errno;
      std::remove(partial.c_str());
      throw std::runtime_error(std::strerror(error));
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(partial.c_str());
    throw std::runtime_error(std::strerror(error));
  }
}

std::optional<TLabelSection> FindSection(const std::vector<TSongLabel>& labels,
                                         const std::string& name) {
  // Sections go first, so a named section wins over a marker of the same name even when the marker
  // stands earlier in the list. Among equals the first in list order wins.
  for (const TSongLabel& l : labels)
    if (!l.IsMarker() && l.name == name) return TLabelSection{l.StartMs(), l.EndMs()};
  for (const TSongLabel& l : labels) {
    if (!l.IsMarker() || l.name != name) continue;
    // The whole list is scanned for the nearest later start, as it may be unsorted. A marker at
    // 1000 ms with labels starting at 5000 and 3000 gives 1000 to 3000; labels at the marker's own
    // time do not end it.
    TLabelSection s{l.StartMs(), -1};
    for (const TSongLabel& next : labels)
      if (next.startUs > l.startUs && (s.toMs < 0 || next.StartMs() < s.toMs))
        s.toMs = next.StartMs();
    return s;
  }
  return std::nullopt;
}

void TSongMarkers::SetLabels(std::vector<TSongLabel> labels) {
  FLabels = std::move(labels);
  Sort();
}

void TSongMarkers::Sort() {
  // Stable, so labels with equal times keep the order they came in. A marker sorts ahead of a
  // section with the same start.
  std::stable_sort(FLabels.begin(), FLabels.end(), [](const TSongLabel& a, const TSongLabel& b) {
    return a.startUs != b.startUs ? a.startUs < b.startUs : a.endUs < b.endUs;
  });
}

size_t TSongMarkers::AddMarker(int64_t ms) {
  long long largest = 0;
  for (const TSongLabel& l : FLabels) {
    // At most nine digits are taken, which keeps stoll from overflowing. With "1", "3" and "Intro"
    // present the new marker is "4".
    if (!l.IsMarker() || l.name.empty() ||
        l.name.find_first_not_of("0123456789") != std::string::npos || l.name.size() > 9)
      continue;
    largest = std::max(largest, std::stoll(l.name));
  }
  TSongLabel marker{ms * 1000, ms * 1000, std::to_string(largest + 1)};
  // The comparison must match the one in Sort, or the list loses its order. The marker goes behind
  // labels of equal times, and indexes from there on shift up by one.
  const auto at = std::upper_bound(
      FLabels.begin(), FLabels.end(), marker, [](const TSongLabel& a, const TSongLabel& b) {
        return a.startUs != b.startUs ? a.startUs < b.startUs : a.endUs < b.endUs;
      });
  return static_cast<size_t>(FLabels.insert(at, std::move(marker)) - FLabels.begin());
}

void TSongMarkers::Rename(size_t index, const std::string& name) {
  // Names play no part in the order, so nothing is sorted again. An index past the end is ignored.
  if (index < FLabels.size()) FLabels[index].name = name;
}

void TSongMarkers::Remove(size_t index) {
  if (index < FLabels.size()) FLabels.erase(FLabels.begin() + static_cast<ptrdiff_t>(index));
}

std::optional<int64_t> TSongMarkers::PreviousMarkerMs(int64_t fromMs) const {
  // Each match replaces the one before, so the latest in time remains. With markers at 1000 and
  // 5000, asking from 5750 gives 1000, and from 5751 gives 5000.
  std::optional<int64_t> found;
  for (const TSongLabel& l : FLabels)
    if (l.IsMarker() && l.StartMs() < fromMs - kPreviousSlackMs) found = l.StartMs();
  return found;
}

std::optional<int64_t> TSongMarkers::NextMarkerMs(int64_t fromMs) const {
  for (const TSongLabel& l : FLabels)
    if (l.IsMarker() && l.StartMs() > fromMs) return l.StartMs();
  return std::nullopt;
}

TLabelSection TSongMarkers::StretchAt(int64_t ms, int64_t lengthMs) const {
  // With markers at 2000 and 6000 and a length of 9000, 1000 gives 0 to 2000, 2000 gives 2000 to
  // 6000, and 7000 gives 6000 to 9000.
  TLabelSection s{0, lengthMs};
  for (const TSongLabel& l : FLabels) {
    if (!l.IsMarker()) continue;
    if (l.StartMs() <= ms)
      s.fromMs = l.StartMs();
    else {
      s.toMs = l.StartMs();
      break;
    }
  }
  return s;
}

}  // namespace tvx
