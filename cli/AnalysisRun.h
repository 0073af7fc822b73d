// The run every analysis command shares (bpm, key, tuning, chords): the worker over
// IN's own reader chain while the main thread serves as the UI thread, and
// the one error line for a file the player refuses or a run that failed.
// Main thread.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include "cli/CliDispatcher.h"
#include "cli/Options.h"
#include "input/ReaderChain.h"

namespace tvx::cli {

// make(reader) gives the worker (TBPM, TKey, TChords) over the reader; its
// result goes into result. true when the run ended with a result (result.Ok);
// false after printing why not.
template <typename TResult, typename TMake>
bool RunAnalysisWorker(const std::string& in, TResult& result, TMake&& make) {
  TCliDispatcher ui;
  try {
    TBufferedReader reader(in);
    CheckPlayable(reader);
    bool finished = false;
    auto worker = make(reader);
    worker.OnFinish = [&](const TResult& r) {
      result = r;
      finished = true;
    };
    worker.Start();
    ui.RunUntil([&] { return finished; });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", InputErrorLine(in, e).c_str());
    return false;
  }
  if (!result.Ok) {
    std::fprintf(stderr, "%s\n", ErrorLine(in, result.Error).c_str());
    return false;
  }
  return true;
}

}  // namespace tvx::cli
