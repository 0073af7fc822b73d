// tonvarix-cli tuning IN: the recording's reference pitch, as the window's
// "Detect tuning" shows it ("A = 437.8 Hz, −9 cents"), from the key worker's
// pitch-class pass. Audio with no tuning to read is a failure (one line saying
// why, exit 1).
#include <cstdio>
#include <string>

#include "cli/AnalysisRun.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "tempo/KeyDetect.h"

namespace tvx::cli {

int CmdTuning(int argc, char** argv) {
  const TParsed parsed = ParseArgs(argc, argv, 2, {}, {});
  if (parsed.positional.size() != 1) throw EUsage{"tuning takes one input file"};
  const std::string& in = parsed.positional[0];
  TKeyResult result;
  if (!RunAnalysisWorker(in, result, [](TConvertReader& reader) { return TKey(reader); }))
    return kExitFailure;
  if (!result.Tuning.Found) {
    std::fprintf(stderr, "%s\n", ErrorLine(in, "no tuning: " + result.Tuning.NoTuning).c_str());
    return kExitFailure;
  }
  std::printf("%s\n", TuningText(result.Tuning.Cents).c_str());
  return kExitOk;
}

}  // namespace tvx::cli
