// tonvarix-cli play: one file through a song deck to its end, with the
// player's processing hook and effect settings; --from/--to take a section of
// it and --loop N plays that N times over (0: until stopped), with
// --tempo-from each pass at the speed trainer's tempo. The refill runs
// on the deck's audio thread, which hands the end over at once; the main
// thread only waits, draws the running time and looks at the flag SIGINT and
// SIGTERM raise.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/StopSignals.h"
#include "cli/Trainer.h"
#include "deck/SongDeck.h"
#include "input/ReaderChain.h"
#include "output/cbDSMixer.h"

namespace tvx::cli {
namespace {

// "hh:mm:ss" of a time in milliseconds, as the player's time label shows it.
std::string Clock(int32_t ms) {
  const unsigned seconds = ms > 0 ? static_cast<unsigned>(ms) / 1000 : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds % 3600 / 60,
                seconds % 60);
  return text;
}

}  // namespace

int CmdPlay(int argc, char** argv) {
  const TParsed parsed = ParseArgs(
      argc, argv, 2,
      {"speed", "tempo", "pitch", "cents", "treble", "bass", "vocals-down", "engine", "no-clip",
       "volume"},
      {"from", "to", "loop", "labels", "section", "tempo-from", "tempo-step", "tempo-every"});
  if (parsed.positional.size() != 1) throw EUsage{"play takes one input file"};
  const std::string& in = parsed.positional[0];
  const TEffectOptions& effects = parsed.effects;
  TSectionOptions section = SectionOptions(parsed);
  if (const std::string error = NamedSection(parsed, section); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kExitFailure;
  }
  const std::optional<std::string> loopText = parsed.Extra("loop");
  // Passes of the section; 0 endless.
  constexpr int32_t kMaxPasses = 1000000;
  const TTrainerOptions trainer = PlayTrainerOptions(parsed, effects.settings, kMaxPasses);
  const int32_t passes = trainer.on ? trainer.passes
                         : loopText ? WholeNumberOption("loop", *loopText, 0, kMaxPasses)
                                    : 1;

  // The end as the audio thread hands it over; guarded by endLock.
  std::mutex endLock;
  std::condition_variable endWake;
  bool ended = false;
  // A read that failed mid-song ends the play as a failure, not as its end.
  std::optional<EStreamReadError> readError;

  // Declared in this order so that the deck (its audio thread, its channel,
  // then the chain) goes first, then the device.
  TcbDSMixer mixer;
  TDeckSeams seams;
  seams.audioThread = true;
  seams.post = [](std::function<void()> fn) { fn(); };
  TSongDeck deck(mixer, std::move(seams));
  deck.MakeChannel(0);
  deck.OnEndPlay = [&] {
    {
      std::lock_guard lock(endLock);
      ended = true;
    }
    endWake.notify_all();
  };
  deck.OnReadError = [&](const EStreamReadError& e) {
    {
      std::lock_guard lock(endLock);
      readError = e;
      ended = true;
    }
    endWake.notify_all();
  };

  const bool showTime = isatty(STDERR_FILENO);
  int32_t shownSecond = -1;
  int64_t shownPass = -1;
  auto showProgress = [&] {
    if (!showTime) return;
    const int32_t position = static_cast<int32_t>(deck.HeardPositionMs());
    const TTrainerReadout pass = deck.Trainer();
    if (position / 1000 == shownSecond && pass.Pass == shownPass) return;
    shownSecond = position / 1000;
    shownPass = pass.Pass;
    std::fprintf(stderr, "\r%s / %s", Clock(position).c_str(), Clock(deck.LengthMs()).c_str());
    // A terminal's erase to the end of the line: a shorter line leaves
    // nothing of the one before.
    if (pass.On && pass.AtTarget)
      std::fprintf(stderr, "  pass %lld, tempo %+g %%, at the target\033[K",
                   static_cast<long long>(pass.Pass + 1), pass.TempoPercent);
    else if (pass.On)
      std::fprintf(stderr, "  pass %lld, tempo %+g %%, %lld more before the target\033[K",
                   static_cast<long long>(pass.Pass + 1), pass.TempoPercent,
                   static_cast<long long>(pass.PassesLeft));
    std::fflush(stderr);
  };

  // Before the file is opened: opening a long or damaged file can take a
  // while, and an interrupt then must still end the command cleanly.
  TStopSignals interrupts({SIGINT, SIGTERM});
  try {
    deck.Open(in);
  } catch (const ESoundDeviceError& e) {
    std::fprintf(stderr, "%s\n", ErrorLine(in, DeviceCause(e)).c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", InputErrorLine(in, e).c_str());
    return kExitFailure;
  }
  try {
    deck.Apply(effects.settings);
    deck.SetVolume(effects.VolumeHundredthsDb());
    if (section.Given() || loopText || parsed.Extra("section") || trainer.on) {
      const int32_t to = section.toMs >= 0 ? section.toMs : deck.LengthMs();
      if (section.fromMs >= deck.LengthMs()) throw std::runtime_error(SectionPastTheEnd(parsed));
      deck.SetSection(section.fromMs, to, passes);
      if (trainer.on) deck.SetTrainer(trainer.plan);
      deck.Seek(static_cast<uint32_t>(section.fromMs), true);
    }

    deck.Play();
    {
      // The running time changes each second; a signal is seen within 50 ms.
      std::unique_lock lock(endLock);
      while (!ended && !TStopSignals::Caught()) {
        lock.unlock();
        showProgress();
        lock.lock();
        endWake.wait_for(lock, std::chrono::milliseconds(50));
      }
    }
    if (showTime) std::fputc('\n', stderr);
    if (readError) {
      std::fprintf(stderr, "%s\n", InputErrorLine(in, *readError).c_str());
      return kExitFailure;
    }
    if (!ended) {
      deck.Stop();
      return 128 + TStopSignals::Caught();  // the shell's code for a command ended by a signal
    }
    return kExitOk;
  } catch (const ESoundDeviceError& e) {
    if (showTime && shownSecond >= 0) std::fputc('\n', stderr);
    std::fprintf(stderr, "%s\n", ErrorLine(in, DeviceCause(e)).c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    if (showTime && shownSecond >= 0) std::fputc('\n', stderr);
    std::fprintf(stderr, "%s\n", ErrorLine(in, e.what()).c_str());
    return kExitFailure;
  }
}

}  // namespace tvx::cli
