// tonvarix-cli bpm IN and key IN: the file's tempo and key as the player's
// display shows them, measured by the BPM and key workers while the main
// thread serves as the UI thread. Audio with no key to judge is a failure
// (one line saying why, exit 1), not a key.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliDispatcher.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "input/ReaderChain.h"
#include "tempo/KeyDetect.h"
#include "tempo/detector.h"

namespace tvx::cli {

namespace {

// Whether a finished run has a result to print: a key only when one was found.
bool Report(const TBPMResult&) { return true; }
bool Report(const TKeyResult& r) { return r.Found; }
std::string NoResultMessage(const TBPMResult&) { return {}; }
std::string NoResultMessage(const TKeyResult& r) { return "no key: " + r.NoKey; }

// What is printed: the result's Text; with --candidates (bpm) one line per
// tempo, "120 0.84", the shown one first.
std::string Output(const TKeyResult& r, bool) { return r.Text + "\n"; }
std::string Output(const TBPMResult& r, bool candidates) {
  if (!candidates || r.Candidates.empty()) return r.Text + "\n";
  std::string out;
  for (const TBPMCandidate& c : r.Candidates) {
    char strength[16];
    std::snprintf(strength, sizeof strength, "%.2f", static_cast<double>(c.Strength));
    out += BPMText(c.Folded) + " " + strength + "\n";
  }
  return out;
}

// One run of TWorker over IN; prints its result.
template <typename TWorker, typename TResult>
int RunAnalysis(int argc, char** argv, const std::string& name,
                const std::vector<std::string>& flagNames = {}) {
  const TParsed parsed = ParseArgs(argc, argv, 2, {}, {}, flagNames);
  if (parsed.positional.size() != 1) throw EUsage{name + " takes one input file"};
  const std::string& in = parsed.positional[0];

  TCliDispatcher ui;
  TResult result;
  try {
    TBufferedReader reader(in);
    CheckPlayable(reader);
    bool finished = false;
    TWorker worker(reader);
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
  if (!Report(result)) {
    std::fprintf(stderr, "%s\n", ErrorLine(in, NoResultMessage(result)).c_str());
    return kExitFailure;
  }
  std::fputs(Output(result, parsed.Has("candidates")).c_str(), stdout);
  return kExitOk;
}

}  // namespace

int CmdBpm(int argc, char** argv) {
  return RunAnalysis<TBPM, TBPMResult>(argc, argv, "bpm", {"candidates"});
}

int CmdKey(int argc, char** argv) { return RunAnalysis<TKey, TKeyResult>(argc, argv, "key"); }

}  // namespace tvx::cli
