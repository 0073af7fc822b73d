// tonvarix-cli bpm IN: the file's tempo as the player's BPM label shows it,
// measured by the BPM worker while the main thread serves as the UI thread.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/CliDispatcher.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "input/cbAudioFileRead.h"
#include "tempo/detector.h"

namespace tvx::cli {

int CmdBpm(int argc, char** argv) {
  const TParsed parsed = ParseArgs(argc, argv, 2, {}, {});
  if (parsed.positional.size() != 1) throw EUsage{"bpm takes one input file"};
  const std::string& in = parsed.positional[0];

  TCliDispatcher ui;
  TBPMResult result;
  try {
    TBufferedReader reader(in);
    CheckPlayable(reader);
    bool finished = false;
    TBPM worker(reader);
    worker.OnFinish = [&](const TBPMResult& r) {
      result = r;
      finished = true;
    };
    worker.Start();
    ui.RunUntil([&] { return finished; });
  } catch (const std::exception& e) {
    result.Ok = false;
    result.Error = e.what();
  }
  if (!result.Ok) {
    std::fprintf(stderr, "%s\n", ErrorLine(in, result.Error).c_str());
    return kExitFailure;
  }
  std::printf("%s\n", result.Text.c_str());
  return kExitOk;
}

}  // namespace tvx::cli
