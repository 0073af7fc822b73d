/*
 * Runs a command-line program as a child process, captures what it prints, and checks the WAV
 * files it leaves. RunCli builds the environment and arguments, spawns the child and polls it in
 * one loop that empties the pipes, fires the optional action and interrupt, and enforces the time
 * limit. RunCliLine goes through a shell into the same loop. The TCliResult methods only interpret
 * the fields that loop filled in.
 */
#include "support/TestCliRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "support/Fixtures.h"

extern char** environ;

namespace tvx::test {
namespace {

// Little-endian: bytes 44 AC 00 00 give 0xAC44, 44100. The top byte is cast before its shift
// because 0x80 or more would not fit a signed int.
uint32_t Get32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// hung is tested first, since a run killed at its limit records neither signal nor exit code.
std::string TCliResult::How() const {
  if (hung) return "hang (killed after " + std::to_string(seconds) + " s)";
  if (signal) return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "exit " + std::to_string(exitCode) +
         (interrupted ? std::string(" after signal ") + std::to_string(interruptSignal) : "");
}

// A non-zero exit code still counts as clean; a sanitizer report in err, a hang or an unrequested
// signal does not.
bool TCliResult::Clean() const {
  for (const char* mark : {"Sanitizer", "runtime error:", "LeakSanitizer"})
    if (err.find(mark) != std::string::npos) return false;
  // An interrupt that comes before the program has set up its handler, or
  // after it has put the default back, ends it as Ctrl-C ends any program.
  return !hung && (signal == 0 || (interrupted && signal == interruptSignal));
}

// Accepts both ways of ending: the shell convention of 128 plus the signal (130 for SIGINT, 2) or
// death by the signal itself.
bool TCliResult::StoppedByInterrupt() const {
  return interrupted && (exitCode == 128 + interruptSignal || signal == interruptSignal);
}

// The first newline must also be the last character, so a second line, an unfinished line or a
// lone newline gives false.
bool TCliResult::OneErrorLine() const {
  return err.size() > 1 && err.back() == '\n' && err.find('\n') == err.size() - 1;
}

TCliResult RunCli(const TCliRun& run) {
  std::vector<std::string> set = run.env;
  // Compares up to and including the '=', so that setting A does not drop an inherited AB. Entries
  // have the form NAME=value.
  auto replaced = [&set](const char* entry) {
    for (const std::string& s : set)
      if (std::strncmp(entry, s.c_str(), s.find('=') + 1) == 0) return true;
    return false;
  };
  if (!replaced("SDL_AUDIODRIVER=")) set.emplace_back("SDL_AUDIODRIVER=dummy");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!replaced(*e)) env.emplace_back(*e);
  env.insert(env.end(), set.begin(), set.end());
  // These pointers refer into env's strings, so env must not change until the spawn is done; the
  // same goes for args and argv.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> args{run.program.empty() ? std::string(TVX_CLI_PATH) : run.program};
  args.insert(args.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Pipes, not files, so that a file-size limit does not cut the output.
  TCliResult r;
  int outPipe[2], errPipe[2];
  // Close-on-exec leaves the child only the copies made on its stdout and stderr.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    r.err = std::string("pipe: ") + std::strerror(errno);
    // Marks the run as not clean, so a failed setup cannot pass for a good run; err holds the
    // reason.
    r.hung = true;
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  // The child inherits the limit and the ignored signal; this thread writes
  // no file while they are in place.
  rlimit oldLimit{};
  struct sigaction oldXfsz {};
  if (run.fileSizeLimit) {
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Only the soft limit drops, because an unprivileged process could not raise the hard one
    // again.
    limit.rlim_cur = run.fileSizeLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
    // program.
    sigaction(SIGXFSZ, &ignore, &oldXfsz);
  }
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  if (run.fileSizeLimit) {
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &oldXfsz, nullptr);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  // Non-blocking reads let drain return once a pipe is empty, so the loop gets back to its time
  // limit.
  fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
  auto drain = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, size_t(n));
    while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0) r.err.append(buffer, size_t(n));
  };
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    r.err = "cannot start " + args[0] + ": " + std::strerror(spawned);
    r.hung = true;
    return r;
  }

  int status = 0;
  bool acted = false;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (run.act && !acted && elapsed >= run.actAfter) {
      run.act();
      acted = true;
    }
    if (!r.interrupted && ((run.interruptAfter.count() > 0 && elapsed >= run.interruptAfter) ||
                           (run.interruptWhen && run.interruptWhen()))) {
      kill(pid, run.interruptSignal);
      r.interrupted = true;
      r.interruptSignal = run.interruptSignal;
    }
    if (elapsed >= run.limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.hung = true;
      break;
    }
    // Emptied on every pass, or a child with much output would block on a full pipe and look hung.
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.hung) {
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  }
  // Fetches what the child wrote between the last pass and its end.
  drain();
  close(outPipe[0]);
  close(errPipe[0]);
  return r;
}

TCliResult RunCliLine(const std::string& shellArgs, std::chrono::milliseconds limit) {
  TCliRun run;
  run.program = "/bin/sh";
  // exec: the child the runner watches, signals and times is the program.
  run.args = {"-c", "exec " + Quote(TVX_CLI_PATH) + " " + shellArgs};
  run.limit = limit;
  return RunCli(run);
}

std::string CheckWavFile(const std::string& path, uint32_t* channelsOut, uint32_t* rateOut,
                         uint64_t* framesOut) {
  const auto bytes = ReadFile(path);
  if (bytes.size() < 44) return "only " + std::to_string(bytes.size()) + " bytes";
  const uint8_t* h = bytes.data();
  if (std::memcmp(h, "RIFF", 4) || std::memcmp(h + 8, "WAVEfmt ", 8) ||
      std::memcmp(h + 36, "data", 4))
    return "not a 44-byte RIFF/WAVE header";
  const uint64_t data = bytes.size() - 44;
  // The RIFF size leaves out its own first 8 bytes: 1000 bytes of audio give 1036 here and 1000 at
  // offset 40.
  if (Get32(h + 4) != data + 36)
    return "RIFF size " + std::to_string(Get32(h + 4)) + " for a file of " +
           std::to_string(bytes.size());
  if (Get32(h + 40) != data)
    return "data size " + std::to_string(Get32(h + 40)) + " for " + std::to_string(data) +
           " bytes of audio";
  const uint16_t tag = Get16(h + 20), channels = Get16(h + 22), align = Get16(h + 32),
                 bits = Get16(h + 34);
  const uint32_t rate = Get32(h + 24), avg = Get32(h + 28);
  if (Get32(h + 16) != 16 || tag != 1 || bits != 16) return "not 16-bit PCM";
  if (channels != 1 && channels != 2) return std::to_string(channels) + " channels";
  if (rate == 0 || align != channels * 2 || avg != rate * align)
    return "inconsistent format fields";
  if (data % align) return "a partial frame at the end";
  if (channelsOut) *channelsOut = channels;
  if (rateOut) *rateOut = rate;
  if (framesOut) *framesOut = data / align;
  return {};
}

}  // namespace tvx::test
