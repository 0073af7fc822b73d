// tonvarix-cli play: one file through the streaming channel to its end, with
// the player's processing hook and effect settings; --from/--to take a section
// of it and --loop N plays that N times over (0: until stopped). The main thread is the UI
// thread: it runs the channel's ticks handed over by its timer and draws the
// running time; SIGINT and SIGTERM only raise a flag that the loop looks at.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/CliDispatcher.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/StopSignals.h"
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
      {"speed", "tempo", "pitch", "treble", "bass", "vocals-down", "engine", "no-clip", "volume"},
      {"from", "to", "loop"});
  if (parsed.positional.size() != 1) throw EUsage{"play takes one input file"};
  const std::string& in = parsed.positional[0];
  const TEffectOptions& effects = parsed.effects;
  const TSectionOptions section = SectionOptions(parsed);
  const std::optional<std::string> loopText = parsed.Extra("loop");
  // Passes of the section; 0 endless.
  const int32_t passes = loopText ? WholeNumberOption("loop", *loopText, 0, 1000000) : 1;

  // Declared in this order so that the deck (its channel and timer, then the
  // chain) goes first, then the device, and the UI loop last.
  TCliDispatcher ui;
  TcbDSMixer mixer;
  mixer.SetLevel(TacahLevel::lNormal);
  mixer.SetSpeakerConfig(2);
  TSongDeck deck(mixer);
  deck.MakeChannel(0);

  bool ended = false;
  deck.OnEndPlay = [&] {
    ended = true;
    ui.Wake();
  };
  // A read that failed mid-song ends the play as a failure, not as its end.
  std::optional<EStreamReadError> readError;
  deck.OnReadError = [&](const EStreamReadError& e) {
    readError = e;
    ended = true;
    ui.Wake();
  };

  const bool showTime = isatty(STDERR_FILENO);
  int32_t shownSecond = -1;
  auto showProgress = [&] {
    if (!showTime) return;
    const int32_t position = static_cast<int32_t>(deck.HeardPositionMs());
    if (position / 1000 == shownSecond) return;
    shownSecond = position / 1000;
    std::fprintf(stderr, "\r%s / %s", Clock(position).c_str(), Clock(deck.LengthMs()).c_str());
    std::fflush(stderr);
  };

  // Before the file is opened: opening a long or damaged file can take a
  // while, and an interrupt then must still end the command cleanly.
  TStopSignals interrupts({SIGINT, SIGTERM});
  try {
    deck.Open(in);
  } catch (const EDirectXError& e) {
    std::fprintf(stderr, "%s\n", ErrorLine(in, DeviceCause(e)).c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", InputErrorLine(in, e).c_str());
    return kExitFailure;
  }
  try {
    deck.Apply(effects.settings);
    deck.SetVolume(effects.VolumeHundredthsDb());
    if (section.Given() || loopText) {
      const int32_t to = section.toMs >= 0 ? section.toMs : deck.LengthMs();
      if (section.fromMs >= deck.LengthMs())
        throw std::runtime_error("--from lies beyond the end of the file");
      deck.SetSection(section.fromMs, to, passes);
      deck.Seek(static_cast<uint32_t>(section.fromMs), true);
    }

    deck.Play();
    // The ticks bring work every 20 ms, and done() is looked at after each, so
    // the loop's own wake-up can be rare.
    ui.RunUntil(
        [&] {
          showProgress();
          return ended || TStopSignals::Caught();
        },
        std::chrono::milliseconds(500));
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
  } catch (const EDirectXError& e) {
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
