// One run of an analysis worker (TBPM, TKey) over a file while the main thread
// serves as the UI thread: what `bpm`, `key` and `tuning` share. Main thread.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include "cli/CliDispatcher.h"
#include "cli/Options.h"
#include "input/ReaderChain.h"

namespace tvx::cli {

// Runs TAnalysis over in to its end into result: kExitOk, or kExitFailure after
// the one line on stderr that says why (the file cannot be read, the run
// failed).
template <typename TAnalysis, typename TResult>
int RunWorkerOver(const std::string& in, TResult& result) {
  TCliDispatcher ui;
  try {
    TBufferedReader reader(in);
    CheckPlayable(reader);
    bool finished = false;
    TAnalysis worker(reader);
    worker.OnFinish = [&](const TResult& r) {
      result = r;
      finished = true;
    };
    worker.Start();
    ui.RunUntil([&] { return finished; });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", InputErrorLine(in, e).c_str());
    return kExitFailure;
  }
  if (!result.Ok) {
    std::fprintf(stderr, "%s\n", ErrorLine(in, result.Error).c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace tvx::cli
