// Runs the built tonvarix-cli as a user does, as a child process with its own
// arguments (no shell), and judges how it ended: a clean exit, an exit after
// the interrupt the runner sent, a crash (killed by a signal), a hang (killed
// after its time), a sanitizer report. Also the checks on what a render left
// behind. The one way the tests start the program. Test thread only.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tvx::test {

struct TCliRun {
  std::vector<std::string> args;  // after the program name
  std::string program;            // empty: tonvarix-cli (TVX_CLI_PATH)
  // SIGINT this long after the start (0: never), as a user stops a play.
  std::chrono::milliseconds interruptAfter{0};
  // Or as soon as this returns true (asked every few ms while the child runs),
  // e.g. once the child's save has begun.
  std::function<bool()> interruptWhen;
  // What the interrupt sends: SIGINT as Ctrl-C, or SIGTERM, SIGHUP (the
  // terminal closed), SIGPIPE.
  int interruptSignal = SIGINT;
  // Something done to the child's world this long after the start (a file
  // truncated under it), on the test thread while the child runs.
  std::chrono::milliseconds actAfter{0};
  std::function<void()> act;
  // When not 0: the most bytes a file the child writes may grow to, as on a
  // disk that is full (SIGXFSZ ignored, writes past it fail with EFBIG).
  uint64_t fileSizeLimit = 0;
  // "NAME=value" entries set in the child's environment over the test's own
  // (SDL_AUDIODRIVER is dummy unless set here).
  std::vector<std::string> env;
  // SIGKILL this long after the start: the run counts as a hang.
  std::chrono::milliseconds limit{std::chrono::seconds(120)};
};

struct TCliResult {
  bool hung = false;         // killed at the limit
  bool interrupted = false;  // the runner sent its interrupt
  int interruptSignal = 0;   // which, once sent
  int signal = 0;            // the signal that ended the child, 0 when it exited
  int exitCode = -1;         // when it exited
  std::string out, err;
  double seconds = 0;

  // How it ended, for messages: "exit 1", "signal 11", "hang".
  std::string How() const;
  // The child ended by itself or at the runner's interrupt, with no sanitizer
  // report on stderr.
  bool Clean() const;
  // The runner's interrupt ended it: by the program's own exit code for it
  // (128 + the signal) or, outside the program's handler, by the signal itself.
  bool StoppedByInterrupt() const;
  // stderr holds exactly one non-empty line.
  bool OneErrorLine() const;
};

// Runs tonvarix-cli (TVX_CLI_PATH) with SDL's dummy audio driver.
TCliResult RunCli(const TCliRun& run);
// The same for arguments written as a shell takes them (names put in with
// Quote): "render " + Quote(in) + " " + Quote(out).
TCliResult RunCliLine(const std::string& shellArgs,
                      std::chrono::milliseconds limit = std::chrono::seconds(120));

// Empty when path is a whole 44-byte-header WAV of 16-bit PCM with 1 or 2
// channels whose sizes describe the file exactly; otherwise what is wrong.
// frames receives the data's frame count.
std::string CheckWavFile(const std::string& path, uint32_t* channels = nullptr,
                         uint32_t* rate = nullptr, uint64_t* frames = nullptr);

}  // namespace tvx::test
