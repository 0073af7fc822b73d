// A song's markers and named sections, and the tab-separated label file that
// audio editors read and write ("start<TAB>end<TAB>name", seconds with six
// decimals, one line each; a marker's start and end are equal). The window
// keeps one TSongMarkers per loaded song on the UI thread; tonvarix-cli reads
// a file for --section. No threads of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

// A label: times in microseconds of the file's time line (six decimals of a
// second, so a file read and written again keeps its text).
struct TSongLabel {
  int64_t startUs = 0;
  int64_t endUs = 0;
  std::string name;

  bool IsMarker() const { return endUs == startUs; }
  int64_t StartMs() const { return startUs / 1000; }
  int64_t EndMs() const { return endUs / 1000; }
  bool operator==(const TSongLabel&) const = default;
};

// A label file that cannot be read; Line is the 1-based line at fault (0: the
// file itself). The message names the line: "line 3: the end comes before
// the start".
class ELabelFileError : public std::runtime_error {
 public:
  ELabelFileError(int line, const std::string& message)
      : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + message : message),
        Line(line) {}
  int Line;
};

// The labels of a file's text, in its order. Blank lines are skipped; a
// line of two times has an empty name. Throws ELabelFileError.
std::vector<TSongLabel> ParseLabels(std::string_view text);
// One line per label, "%.6f\t%.6f\t%s\n"; tabs and line breaks in a name
// become spaces.
std::string FormatLabels(const std::vector<TSongLabel>& labels);
// The same through a file. ReadLabelFile throws ELabelFileError (the line at
// fault, or the system's reason with Line 0); WriteLabelFile writes a partial
// file beside path and renames it over path, so a failed write leaves what
// was there, and throws std::runtime_error with the system's reason. The
// caller names the file.
std::vector<TSongLabel> ReadLabelFile(const std::string& path);
void WriteLabelFile(const std::string& path, const std::vector<TSongLabel>& labels);

// A stretch of the file in milliseconds; toMs -1: to its end.
struct TLabelSection {
  int64_t fromMs = 0;
  int64_t toMs = -1;
};
// The section called name: a label with that name and a length, else a
// marker with that name, up to the next marker or section start after it
// (or the file's end). Empty when there is none.
std::optional<TLabelSection> FindSection(const std::vector<TSongLabel>& labels,
                                         const std::string& name);

// One song's labels, kept in time order (start, then end). UI thread.
class TSongMarkers {
 public:
  // Within this after a marker, "previous" means the one before it: a user
  // who jumped to a marker a moment ago and asks again wants to go further.
  static constexpr int64_t kPreviousSlackMs = 750;

  const std::vector<TSongLabel>& Labels() const { return FLabels; }
  void SetLabels(std::vector<TSongLabel> labels);
  void Clear() { FLabels.clear(); }

  // A marker at ms named by the next whole number ("1", "2", ...: one more
  // than the largest such name); returns its index.
  size_t AddMarker(int64_t ms);
  void Rename(size_t index, const std::string& name);
  void Remove(size_t index);

  // Markers only (sections are left out): the one before fromMs (outside the
  // slack) and the first one after it, in ms; empty when there is none.
  std::optional<int64_t> PreviousMarkerMs(int64_t fromMs) const;
  std::optional<int64_t> NextMarkerMs(int64_t fromMs) const;
  // The stretch between the markers around ms: from the last marker at or
  // before it (or 0) to the first after it (or lengthMs).
  TLabelSection StretchAt(int64_t ms, int64_t lengthMs) const;

 private:
  void Sort();
  std::vector<TSongLabel> FLabels;
};

}  // namespace tvx
