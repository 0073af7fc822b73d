// tonvarix-cli chords: one line per chord, exit 0; with --pitch, --speed or
// --tempo the chords heard, spelled in the key heard; with --labels the
// markers of a label file and the chords in one; a file the player
// refuses gives one error line and exit 1, bad usage exit 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "input/FailureCauses.h"
#include "input/SongLabels.h"
#include "support/ChordPieces.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

struct TLine {
  double start, end;
  std::string label;
};

// The output as an audio editor reads it; fails the test on a malformed line
// or a gap between lines.
std::vector<TLine> Lines(const std::string& out) {
  std::vector<TLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TLine l;
    std::string start, end;
    EXPECT_TRUE(std::getline(fields, start, '\t') && std::getline(fields, end, '\t') &&
                std::getline(fields, l.label))
        << line;
    EXPECT_EQ(start.size() - start.find('.'), 4u) << line;  // three decimals
    l.start = std::stod(start);
    l.end = std::stod(end);
    if (!lines.empty()) {
      EXPECT_EQ(l.start, lines.back().end) << line;
    }
    lines.push_back(l);
  }
  return lines;
}

std::vector<std::string> Labels(const std::vector<TLine>& lines) {
  std::vector<std::string> out;
  for (const TLine& l : lines) out.push_back(l.label);
  return out;
}

// D major: I IV V I vi IV V I, two seconds each.
std::string WriteDMajor(const TTempDir& dir) {
  const std::vector<int> maj = {0, 4, 7}, min = {0, 3, 7};
  const std::vector<TPieceChord> chords = {{2, maj},  {7, maj}, {9, maj}, {2, maj},
                                           {11, min}, {7, maj}, {9, maj}, {2, maj}};
  const std::string wav = dir.File("song.wav");
  WriteWav16(wav, 44100, 2, MakeChordPiece(chords, 2.0));
  return wav;
}

TEST(CliChords, PrintsTheChordsAndTheChordsHeard) {
  TTempDir dir;
  const std::string wav = WriteDMajor(dir);
  const std::vector<std::string> written = {"D", "G", "A", "D", "B:min", "G", "A", "D"};
  const struct {
    const char* options;
    double timeRatio;  // seconds of the file per second heard
    std::vector<std::string> labels;
  } cases[] = {
      {"", 1.0, written},
      {" --vocabulary majmin", 1.0, written},
      // Three up: F major, spelled with flats.
      {" --pitch 3", 1.0, {"F", "Bb", "C", "F", "D:min", "Bb", "C", "F"}},
      // One down: C# major (as the key is named), with sharps.
      {" --pitch=-1", 1.0, {"C#", "F#", "G#", "C#", "A#:min", "F#", "G#", "C#"}},
      // Twice the speed is an octave up; tempo changes the times alone.
      {" --speed 100", 2.0, written},
      {" --tempo -50 --pitch 0.4", 0.5, written},
  };
  for (const auto& c : cases) {
    const auto r = RunCliLine("chords " + Quote(wav) + c.options);
    ASSERT_EQ(r.exitCode, 0) << c.options << ": " << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<TLine> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty()) << c.options;
    EXPECT_EQ(lines.front().start, 0.0);
    EXPECT_NEAR(lines.back().end * c.timeRatio, 16.0, 0.002) << c.options;
    EXPECT_EQ(Labels(lines), c.labels) << c.options << ":\n" << r.out;
    for (size_t i = 1; i < lines.size(); ++i)
      EXPECT_NEAR(lines[i].start * c.timeRatio, 2.0 * static_cast<double>(i), 0.2) << c.options;
  }
}

// --labels: the file's markers and sections with the chords, one label file
// that reads back; the chords as the plain command names and times them.
TEST(CliChords, LabelsJoinTheMarkersAndTheChords) {
  TTempDir dir;
  const std::string wav = WriteDMajor(dir);
  const std::string markers = "4.5\t4.5\tverse\n8\t12\tchorus part\n";
  WriteFile(dir.File("song.txt"), markers.data(), markers.size());
  const auto plain = RunCliLine("chords " + Quote(wav));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const auto r = RunCliLine("chords " + Quote(wav) + " --labels " + Quote(dir.File("song.txt")));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<TSongLabel> labels = ParseLabels(r.out);
  std::vector<TSongLabel> chords, others;
  for (const TSongLabel& l : labels)
    (l.name == "verse" || l.name == "chorus part" ? others : chords).push_back(l);
  EXPECT_EQ(others, (std::vector<TSongLabel>{{4500000, 4500000, "verse"},
                                             {8000000, 12000000, "chorus part"}}));
  std::vector<TSongLabel> asPrinted;
  for (const TLine& l : Lines(plain.out))
    asPrinted.push_back({std::llround(l.start * 1e6), std::llround(l.end * 1e6), l.label});
  EXPECT_EQ(chords, asPrinted);
  EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end(),
                             [](const auto& a, const auto& b) { return a.startUs < b.startUs; }));
  EXPECT_EQ(FormatLabels(labels), r.out) << "six decimals, as the markers are written";

  // A file that cannot be read fails before the analysis, naming its line.
  const std::string bad = "1\t2\tok\n3\tx\tbad\n";
  WriteFile(dir.File("bad.txt"), bad.data(), bad.size());
  const struct {
    std::string file, cause;
  } failures[] = {
      {dir.File("bad.txt"), "line 2: "},
      {dir.File("none.txt"), "no such file"},
  };
  for (const auto& f : failures) {
    const auto e = RunCliLine("chords " + Quote(wav) + " --labels " + Quote(f.file));
    EXPECT_EQ(e.exitCode, 1) << f.file;
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err.rfind("tonvarix-cli: " + f.file + ": " + f.cause, 0), 0u) << e.err;
  }
}

TEST(CliChords, SilenceIsNoChord) {
  TTempDir dir;
  WriteWav16(dir.File("silence.wav"), 44100, 2, std::vector<int16_t>(44100 * 2 * 3));
  const auto r = RunCliLine("chords " + Quote(dir.File("silence.wav")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0.000\t3.000\tN\n");
}

TEST(CliChords, RefusalsAndUsage) {
  TTempDir dir;
  WriteWav16(dir.File("empty.wav"), 44100, 2, {});
  auto r = RunCliLine("chords " + Quote(dir.File("empty.wav")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tonvarix-cli: " + dir.File("empty.wav") + ": " + kNotAudioCause + "\n");
  EXPECT_EQ(r.out, "");
  r = RunCliLine("chords " + Quote(dir.File("missing.wav")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tonvarix-cli: " + dir.File("missing.wav") + ": no such file\n");
  const struct {
    const char* args;
    const char* message;
  } usage[] = {
      {"chords", "chords takes one input file"},
      {"chords a.wav b.wav", "chords takes one input file"},
      {"chords a.wav --vocabulary triads", "--vocabulary: 'triads' is not majmin or sevenths"},
      {"chords a.wav --vocabulary", "--vocabulary needs a value"},
      {"chords a.wav --bass 20", "unknown option --bass"},
      {"chords a.wav --pitch 20", "--pitch: 20 is out of range (-12 to 12)"},
      {"chords a.wav --labels m.txt --pitch 2",
       "--labels writes the file's own times and names: no --pitch, --cents, --speed or --tempo "
       "with it"},
      {"chords a.wav --labels m.txt --tempo 10",
       "--labels writes the file's own times and names: no --pitch, --cents, --speed or --tempo "
       "with it"},
  };
  for (const auto& u : usage) {
    r = RunCliLine(u.args);
    EXPECT_EQ(r.exitCode, 2) << u.args;
    EXPECT_EQ(r.err, std::string("tonvarix-cli: ") + u.message + "; see tonvarix-cli --help\n")
        << u.args;
  }
}

}  // namespace
}  // namespace tvx::test
