// tonvarix-cli render --out-dir DIR IN...: many songs at once. Each song is
// rendered by a child tonvarix-cli running the single render (render IN
// DIR/<name>.<ext> with the same effects), at most --jobs children at a time.
// A child per song keeps a broken or crashing song from taking the others with
// it and gives every song exactly the single render's rules on what it may
// write. Worker threads each start one child and wait for it; the main thread
// waits for the workers, passes SIGINT, SIGTERM, SIGHUP or SIGPIPE on to the
// children and redraws the progress on a terminal.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/StopSignals.h"
#include "input/FailureCauses.h"
#include "render/Mp3Writer.h"
#include "render/SaveRules.h"
#include "render/Writer.h"

extern char** environ;

namespace tvx::cli {
namespace {

namespace fs = std::filesystem;

struct TSong {
  std::string in, out;
};

struct TOutcome {
  enum TState { osRendered, osFailed, osStopped };
  TState state = osFailed;
  std::string detail;  // the child's last stderr line on failure, or its notes
  double seconds = 0;
};

// The program itself, to start once per song.
std::string SelfPath(const char* argv0) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : self.string();
}

// The percentage of a progress bar line " 42% [###...]  1.5 Mb"; -1 when the
// line is none.
int PercentOf(const std::string& line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return -1;
  int percent = 0;
  const size_t digits = i;
  for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && i - digits < 3;
       ++i)
    percent = percent * 10 + (line[i] - '0');
  return i > digits && line.compare(i, 3, "% [") == 0 ? percent : -1;
}

// The trimmed lines a child wrote to stderr but its progress bar, whose
// carriage returns are taken as line ends.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text + "\n") {
    if (c == '\n' || c == '\r') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty() && PercentOf(line) < 0) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// The last progress a child's bar showed in text, -1 when none.
int LastPercent(const std::string& text) {
  const size_t end = text.find_last_of('\r');
  if (end == std::string::npos) return -1;
  const size_t start = text.find_last_of('\r', end == 0 ? 0 : end - 1);
  // The bar is drawn as "\r 42% [...]"; the last whole one ends at the last \r
  // or is the text after it.
  int percent = PercentOf(text.substr(end + 1));
  if (percent < 0 && start != std::string::npos && start < end)
    percent = PercentOf(text.substr(start + 1, end - start - 1));
  return percent;
}

// Without the "tonvarix-cli: " each child line starts with.
std::string Unprefixed(const std::string& line) {
  static const std::string prefix = "tonvarix-cli: ";
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

// The children that run, so that a stop reaches each: a Ctrl-C on a terminal
// reaches them by their process group, a SIGTERM to the batch alone does not.
class TChildren {
 public:
  void Add(pid_t pid) {
    std::lock_guard lock(FMutex);
    FRunning.push_back(pid);
  }
  void Remove(pid_t pid) {
    std::lock_guard lock(FMutex);
    std::erase(FRunning, pid);
    std::erase(FSignalled, pid);
  }
  // Sends signal to each running child once.
  void Stop(int signal) {
    std::lock_guard lock(FMutex);
    for (pid_t pid : FRunning)
      if (std::find(FSignalled.begin(), FSignalled.end(), pid) == FSignalled.end()) {
        kill(pid, signal);
        FSignalled.push_back(pid);
      }
  }

 private:
  std::mutex FMutex;
  std::vector<pid_t> FRunning, FSignalled;
};

// The partial files a render of song leaves while it writes (the output's and
// its CD+G companion's), as they stand now. A render that ends by a signal
// cannot remove its own: the batch removes those that came during its run.
std::vector<std::string> PartialFilesOf(const TSong& song) {
  std::vector<std::string> found;
  for (const std::string& target : {song.out, CompanionName(song.out)}) {
    const std::string prefix = TOutputFile::PartialPrefix(target);
    const size_t slash = prefix.find_last_of('/');
    const fs::path folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name =
          slash == std::string::npos ? it->path().filename().string() : it->path().string();
      if (name.size() == prefix.size() + TOutputFile::kPartialSuffix &&
          name.compare(0, prefix.size(), prefix) == 0)
        found.push_back(name);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Runs one child render of song to its end; its stdout is dropped, its stderr
// kept. With onPercent, the child's stderr is a pseudo-terminal, so that it
// draws its progress bar, and each percentage it shows is handed to onPercent.
TOutcome RunChild(const std::string& self, const std::vector<std::string>& args, const TSong& song,
                  TChildren& children, const std::function<void(int)>& onPercent) {
  TOutcome outcome;
  const std::vector<std::string> partialsBefore = PartialFilesOf(song);
  const auto start = std::chrono::steady_clock::now();
  int pipeFds[2];  // read end, write end (a pseudo-terminal's master and slave)
  const bool opened = onPercent
                          ? openpty(&pipeFds[0], &pipeFds[1], nullptr, nullptr, nullptr) == 0 &&
                                fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC) == 0 &&
                                fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC) == 0
                          : pipe2(pipeFds, O_CLOEXEC) == 0;
  if (!opened) {
    outcome.detail = std::string("could not start a render: ") + std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  std::vector<char*> argvChild;
  argvChild.push_back(const_cast<char*>(self.c_str()));
  for (const auto& a : args) argvChild.push_back(const_cast<char*>(a.c_str()));
  argvChild.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argvChild.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    outcome.detail = "could not start " + self + ": " + std::strerror(spawned);
    return outcome;
  }
  children.Add(pid);
  std::string err;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      err.append(buffer, static_cast<size_t>(n));
      if (onPercent)
        if (const int percent = LastPercent(err); percent >= 0) onPercent(percent);
    } else if (n == 0 || errno != EINTR) {
      // A pseudo-terminal's master reads EIO once the child has closed it.
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  children.Remove(pid);
  if (WIFSIGNALED(status)) {
    // Another program's partial file for the same output, there before this
    // render began, is left alone.
    for (const std::string& name : PartialFilesOf(song))
      if (!std::binary_search(partialsBefore.begin(), partialsBefore.end(), name))
        unlink(name.c_str());
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<std::string> lines = LinesOf(err);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOk) {
    outcome.state = TOutcome::osRendered;
    for (const auto& line : lines) {
      // The batch's own line names the output already.
      const std::string text = Unprefixed(line);
      if (text.rfind(kWrotePrefix, 0) == 0) continue;
      if (!outcome.detail.empty()) outcome.detail += "; ";
      outcome.detail += text;
    }
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == TStopSignals::Caught()) {
    // The stop the batch passed on, before the render had its handler.
    outcome.state = TOutcome::osStopped;
  } else if (WIFSIGNALED(status)) {
    outcome.detail = "the render ended by signal " + std::to_string(WTERMSIG(status));
    if (!lines.empty()) outcome.detail += " (" + Unprefixed(lines.back()) + ")";
  } else if (WEXITSTATUS(status) > 128) {
    // The render's own end at a stop signal: the batch's, or one sent to the
    // render alone.
    outcome.state = TOutcome::osStopped;
  } else if (lines.empty()) {
    outcome.detail = "the render failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
  } else {
    // A failure is one line; bad usage is its reason followed by the usage.
    outcome.detail = Unprefixed(WEXITSTATUS(status) == kExitUsage ? lines.front() : lines.back());
  }
  return outcome;
}

// The outputs' names, one per input: DIR/<base name>.<ext>. Two inputs that
// would land on one name are refused before anything runs, so that neither
// song's output replaces the other's.
std::vector<TSong> PlanSongs(const std::vector<std::string>& inputs, const std::string& dir,
                             const std::string& ext) {
  std::vector<TSong> songs;
  std::map<std::string, std::string> byOutput;
  for (const auto& in : inputs) {
    const std::string stem = fs::path(in).stem().string();
    if (stem.empty() || stem == "." || stem == "..")
      throw EUsage{"'" + Printable(in) + "' names no file to render"};
    const std::string out = (fs::path(dir) / (stem + "." + ext)).string();
    auto [it, added] = byOutput.emplace(out, in);
    if (!added)
      throw EUsage{"'" + Printable(it->second) + "' and '" + Printable(in) +
                   "' would both be written to '" + Printable(out) +
                   "'; rename one or render them into different folders"};
    songs.push_back({in, out});
  }
  return songs;
}

// The files the batch would replace: outputs that exist, and CD+G companions
// beside them that a song's companion would replace. The user named a folder,
// not these files, so without --force the batch refuses them all before it
// starts. An output that is its own song's source is not among them: the
// render refuses to write a source in any case.
std::vector<std::string> ExistingOutputs(const std::vector<TSong>& songs) {
  std::vector<std::string> existing;
  for (const TSong& song : songs) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(song.out, ec)) && !SameFile(song.out, song.in))
      existing.push_back(song.out);
    if (std::string companion = CompanionToReplace(song.in, song.out); !companion.empty())
      existing.push_back(std::move(companion));
  }
  return existing;
}

// The per-song arguments the batch passes on to each child unchanged.
std::vector<std::string> PassedOptions(const TParsed& parsed, const std::string& bitrate) {
  const TEffectSettings& e = parsed.effects.settings;
  std::vector<std::string> args;
  auto add = [&args](const char* name, const std::string& value) {
    args.push_back(std::string("--") + name);
    args.push_back(value);
  };
  if (e.speedPercent) add("speed", DecimalText(e.speedPercent));
  if (e.tempoPercent) add("tempo", DecimalText(e.tempoPercent));
  if (e.pitchTenths) {
    constexpr int32_t kSteps = TEffectSettings::kPitchStepsPerSemitone;
    static_assert(kSteps == 10, "one decimal of a semitone");
    const int32_t t = std::abs(e.pitchTenths);
    add("pitch", (e.pitchTenths < 0 ? "-" : "") + std::to_string(t / kSteps) + "." +
                     std::to_string(t % kSteps));
  }
  if (e.trebleLevel)
    add("treble", DecimalText(double(e.trebleLevel) / TEffectSettings::kTrebleLevelsPerPercent));
  if (e.bassLevel)
    add("bass", DecimalText(double(e.bassLevel) / TEffectSettings::kBassLevelsPerPercent));
  // Its depth only with "=": a bare --vocals-down takes no value.
  if (e.vocalsDown) args.push_back("--vocals-down=" + DecimalText(e.vocalsDownDb));
  if (e.engine == DSP_ENGINE_FINE) add("engine", "fine");
  if (e.engine == DSP_ENGINE_FINE_LIGHT) add("engine", "fine-light");
  if (e.noClip) args.push_back("--no-clip");
  if (!bitrate.empty()) add("bitrate", bitrate);
  // The single render's own: replace an existing CD+G companion of the output.
  if (parsed.Has("force")) args.push_back("--force");
  return args;
}

// More children than this are no faster on any machine, and fork less.
constexpr int kMaxJobs = 9999;

int JobsOf(const std::optional<std::string>& text) {
  if (!text) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return WholeNumberOption("jobs", *text, 1, kMaxJobs);
}

// What stderr shows while the batch runs: a line for each song as it ends
// and, on a terminal, under those one line per song being rendered with its
// progress, redrawn in place. Called from the workers and the main thread;
// every member under FMutex.
class TBatchDisplay {
 public:
  TBatchDisplay(const std::vector<TSong>& songs, bool terminal)
      : FSongs(songs), FTerminal(terminal), FWidth(std::to_string(songs.size()).size()) {
    winsize size{};
    if (terminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
      FColumns = size.ws_col;
  }
  TBatchDisplay(const TBatchDisplay&) = delete;
  TBatchDisplay& operator=(const TBatchDisplay&) = delete;

  void Started(size_t index) {
    std::lock_guard lock(FMutex);
    FRunning.push_back({index, 0});
    FChanged = true;
  }
  void Progress(size_t index, int percent) {
    std::lock_guard lock(FMutex);
    for (auto& r : FRunning)
      if (r.index == index && r.percent != percent) {
        r.percent = percent;
        FChanged = true;
      }
  }
  void Finished(size_t index, const TOutcome& o) {
    std::lock_guard lock(FMutex);
    std::erase_if(FRunning, [index](const TRunning& r) { return r.index == index; });
    ++FDone;
    if (o.state == TOutcome::osFailed) ++FFailed;
    if (o.state == TOutcome::osStopped) ++FStopped;
    Clear();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", o.seconds);
    const TSong& s = FSongs[index];
    const std::string in = Printable(s.in);
    const int width = static_cast<int>(FWidth), total = static_cast<int>(FSongs.size());
    switch (o.state) {
      case TOutcome::osRendered:
        std::fprintf(stderr, "[%*d/%d] %s -> %s (%s)%s%s\n", width, FDone, total, in.c_str(),
                     Printable(s.out).c_str(), seconds, o.detail.empty() ? "" : ": ",
                     o.detail.c_str());
        break;
      case TOutcome::osStopped:
        std::fprintf(stderr, "[%*d/%d] stopped %s (%s)\n", width, FDone, total, in.c_str(),
                     seconds);
        break;
      case TOutcome::osFailed: {
        // The child's line names the song already, as the batch shows it.
        const std::string named = in + ": ";
        const std::string why =
            o.detail.rfind(named, 0) == 0 ? o.detail.substr(named.size()) : o.detail;
        std::fprintf(stderr, "[%*d/%d] FAILED %s: %s\n", width, FDone, total, in.c_str(),
                     why.c_str());
        break;
      }
    }
    Draw();
  }
  // Redraws the running songs' lines when they changed; the main thread's tick.
  void Refresh() {
    std::lock_guard lock(FMutex);
    if (!FChanged) return;
    Clear();
    Draw();
  }
  int Done() {
    std::lock_guard lock(FMutex);
    return FDone;
  }
  int Failed() {
    std::lock_guard lock(FMutex);
    return FFailed;
  }
  int Stopped() {
    std::lock_guard lock(FMutex);
    return FStopped;
  }

 private:
  struct TRunning {
    size_t index;
    int percent;
  };
  static constexpr int kBarWidth = 20;

  void Clear() {
    if (FDrawn > 0) std::fprintf(stderr, "\033[%dA\r\033[J", FDrawn);
    FDrawn = 0;
  }
  // "  42% [########............] IN", cut to the terminal's width.
  void Draw() {
    FChanged = false;
    if (!FTerminal) return;
    for (const TRunning& r : FRunning) {
      const int filled = std::clamp(r.percent, 0, 100) * kBarWidth / 100;
      char head[16];
      std::snprintf(head, sizeof head, "%4d%% [", r.percent);
      std::string line = head + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                         "] " + Printable(FSongs[r.index].in);
      if (line.size() >= FColumns) {
        size_t cut = FColumns - 1;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
      }
      std::fprintf(stderr, "%s\n", line.c_str());
      ++FDrawn;
    }
    std::fflush(stderr);
  }

  std::mutex FMutex;
  const std::vector<TSong>& FSongs;
  const bool FTerminal;
  const size_t FWidth;  // digits of the song count
  size_t FColumns = 80;
  std::vector<TRunning> FRunning;
  int FDrawn = 0;  // lines drawn under the finished songs' lines
  int FDone = 0, FFailed = 0, FStopped = 0;
  bool FChanged = false;
};

}  // namespace

int CmdBatch(int argc, char** argv) {
  const TParsed parsed =
      ParseArgs(argc, argv, 2,
                {"speed", "tempo", "pitch", "treble", "bass", "vocals-down", "engine", "no-clip"},
                {"bitrate", "out-dir", "jobs", "format"}, {"force"});
  const std::string dir = parsed.Extra("out-dir").value_or("");
  if (dir.empty()) throw EUsage{"--out-dir needs a folder"};
  if (parsed.positional.empty()) throw EUsage{"render --out-dir takes one or more input files"};
  const std::string format = parsed.Extra("format").value_or("mp3");
  if (format != "mp3" && format != "wav")
    throw EUsage{"--format: '" + format + "' is not mp3 or wav"};
  const std::string bitrate = parsed.Extra("bitrate").value_or("");
  if (!bitrate.empty()) {
    if (format != "mp3") throw EUsage{"--bitrate applies to --format mp3 only"};
    // Checked here, so that a bad value is one usage error and not one per song.
    if (std::none_of(std::begin(kMP3Bitrates), std::end(kMP3Bitrates),
                     [&](int32_t k) { return bitrate == std::to_string(k); }))
      throw EUsage{"--bitrate: '" + bitrate + "' is not one of 96 112 128 160 192 224 256 320"};
  }
  const int jobs = JobsOf(parsed.Extra("jobs"));
  const std::vector<TSong> songs = PlanSongs(parsed.positional, dir, format);
  const std::vector<std::string> passed = PassedOptions(parsed, bitrate);

  if (!parsed.Has("force")) {
    const std::vector<std::string> existing = ExistingOutputs(songs);
    for (const std::string& name : existing)
      std::fprintf(stderr, "tonvarix-cli: %s: exists already\n", Printable(name).c_str());
    if (!existing.empty()) {
      std::fprintf(stderr,
                   "tonvarix-cli: nothing rendered: %zu file%s would be replaced; --force "
                   "replaces %s\n",
                   existing.size(), existing.size() == 1 ? "" : "s",
                   existing.size() == 1 ? "it" : "them");
      return kExitFailure;
    }
  }

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    // In the words of every other line: a file in the way is "not a folder".
    const bool inTheWay = ec.value() == ENOTDIR || ec.value() == EEXIST || !ec;
    std::fprintf(stderr, "%s\n",
                 ErrorLine(dir, inTheWay ? "not a folder" : CauseOfErrno(ec.value())).c_str());
    return kExitFailure;
  }

  const std::string self = SelfPath(argv[0]);
  const bool terminal = isatty(STDERR_FILENO);
  const int total = static_cast<int>(songs.size());
  std::atomic<size_t> next{0};
  TBatchDisplay display(songs, terminal);
  std::function<void(size_t, int)> onPercent;
  if (terminal) onPercent = [&display](size_t index, int p) { display.Progress(index, p); };

  {
    // A stop stops the songs being rendered and starts no more.
    // SIGHUP: the terminal closed; SIGPIPE: the reader of stderr went away.
    TStopSignals stops({SIGINT, SIGTERM, SIGHUP, SIGPIPE});
    TChildren children;
    std::atomic<int> working{std::min(jobs, total)};
    std::vector<std::jthread> workers;
    for (int w = working; w > 0; --w)
      workers.emplace_back([&] {
        for (;;) {
          const size_t index = TStopSignals::Caught() ? songs.size() : next.fetch_add(1);
          if (index >= songs.size()) {
            --working;
            return;
          }
          display.Started(index);
          // After "--" the names are files, even one that starts with '-'.
          std::vector<std::string> args = {"render"};
          args.insert(args.end(), passed.begin(), passed.end());
          args.insert(args.end(), {"--", songs[index].in, songs[index].out});
          std::function<void(int)> progress;
          if (onPercent) progress = [&onPercent, index](int p) { onPercent(index, p); };
          display.Finished(index, RunChild(self, args, songs[index], children, progress));
        }
      });
    // Passes a stop on to the children until the workers are done.
    while (working > 0) {
      if (const int stop = TStopSignals::Caught()) children.Stop(stop);
      display.Refresh();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  const int done = display.Done(), failed = display.Failed(), stopped = display.Stopped();
  const int notStarted = total - done;
  std::fprintf(stderr, "tonvarix-cli: %d of %d rendered into %s", done - failed - stopped, total,
               Printable(dir).c_str());
  if (failed) std::fprintf(stderr, ", %d failed", failed);
  if (stopped) std::fprintf(stderr, ", %d stopped", stopped);
  if (notStarted) std::fprintf(stderr, ", %d not started", notStarted);
  std::fputc('\n', stderr);
  if (const int stop = TStopSignals::Caught()) return 128 + stop;
  // A song stopped on its own (its render alone signalled) was not rendered.
  return failed || stopped ? kExitFailure : kExitOk;
}

}  // namespace tvx::cli
