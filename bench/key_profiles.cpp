// The key estimator's profile sets side by side: for each WAV named in a
// truth table (bench/music_set.py key DIR writes one), the harmonic
// pitch-class profile once, then the key by every published set. Prints one
// line per file and, per set, the share named exactly and the errors by kind.
//   key_profiles DIR/truth.tsv
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "input/ReaderChain.h"
#include "tempo/KeyDetect.h"
#include "tempo/PitchClass.h"

using namespace tvx;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: key_profiles DIR/truth.tsv\n");
    return 2;
  }
  const std::string table = argv[1];
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so dir is empty and the WAVs
  // are looked up in the working directory.
  const std::string dir = table.substr(0, table.find_last_of('/') + 1);
  std::ifstream in(table);
  std::string line;
  struct TTally {
    int exact = 0, relative = 0, parallel = 0, fifth = 0, other = 0, parallelOfMajor = 0;
  };
  std::map<std::string, TTally> tallies;
  int files = 0;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string name, truthText;
    std::getline(row, name, '\t');
    std::getline(row, truthText, '\t');
    TBufferedReader reader(dir + name + ".wav");
    const int32_t channels = reader.OutputFormat.nChannels;
    TPitchClassAnalyser analyser(static_cast<int32_t>(reader.OutputFormat.nSamplesPerSec));
    // Room for 2,048 frames. ReadConverted counts in bytes, hence the factors of 2 below: in
    // stereo, 8,192 bytes read are 8,192 / (2 * 2) = 2,048 frames.
    std::vector<int16_t> block(2048 * static_cast<size_t>(channels));
    for (;;) {
      const uint32_t n =
          reader.ReadConverted(block.data(), static_cast<uint32_t>(block.size() * 2));
      if (n == 0) break;
      analyser.WriteInterleaved(block.data(), static_cast<int32_t>(n) / (2 * channels), channels);
    }
    ++files;
    std::printf("%-28s %-9s tuning %+5.1f ct, agreement %.2f:", name.c_str(), truthText.c_str(),
                analyser.TuningCents(), analyser.TuningAgreement());
    // The analyser has taken in the whole file by now, so each set judges the same profile and the
    // audio is read once.
    for (const TKeyProfileSet& set : KeyProfileSets()) {
      TKeyResult r;
      JudgeKey(analyser, set, r);
      const std::string got = r.Found ? KeyName(r.Key) : r.NoKey;
      TTally& t = tallies[set.name];
      const bool minor = truthText.find("minor") != std::string::npos;
      int tonic = 0;
      for (int k = 0; k < 12; ++k)
        if (truthText.rfind(KeyName({k, minor}), 0) == 0) tonic = k;
      // Semitones from the true tonic up to the named one, brought into 0..11 because % keeps the
      // sign: truth A minor (9), named C major (0) gives -9, then 3, the relative major. From a
      // major truth the relative minor lies 9 up. A fifth up is 7, a fifth down 5.
      const int up = ((r.Key.tonic - tonic) % 12 + 12) % 12;
      if (r.Found && r.Key == TMusicKey{tonic, minor})
        ++t.exact;
      else if (r.Found && r.Key.minor != minor && up == (minor ? 3 : 9))
        ++t.relative;
      else if (r.Found && r.Key.minor != minor && up == 0) {
        ++t.parallel;
        // A subset of parallel, not a further kind of error.
        if (!minor) ++t.parallelOfMajor;
      } else if (r.Found && r.Key.minor == minor && (up == 7 || up == 5))
        ++t.fifth;
      else
        ++t.other;
      std::printf("  %s %s (%.2f)", set.name, got.c_str(), r.Correlation);
    }
    std::printf("\n");
  }
  for (const TKeyProfileSet& set : KeyProfileSets()) {
    // With no rows read, [] creates a zero tally here, and the files test below avoids dividing by
    // zero.
    const TTally& t = tallies[set.name];
    std::printf(
        "%-10s exact %d/%d (%.1f %%), relative %d, parallel %d (of a major piece %d), fifth %d, "
        "other %d\n",
        set.name, t.exact, files, files ? 100.0 * t.exact / files : 0.0, t.relative, t.parallel,
        t.parallelOfMajor, t.fifth, t.other);
  }
  return 0;
}
