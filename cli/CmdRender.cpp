// tonvarix-cli render IN OUT: the save command without its dialog. The file
// goes through the player's processing chain into OUT (.mp3 or .wav, by its
// extension) on the save worker, while the main thread, as the UI thread, runs
// the worker's progress hand-overs and draws a progress bar on a terminal.
// SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGPIPE cancel the save:
// the output is written beside OUT and takes its place only once whole, so an
// existing OUT stays as it was. An existing OUT.cdg the save would replace is
// refused before anything is written, unless --force is given. --from and
// --to save a section only (the companion cut to match); --trainer writes it
// again and again at rising tempos (cli/Trainer.h).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "cli/CliDispatcher.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/StopSignals.h"
#include "cli/Trainer.h"
#include "deck/SongDeck.h"
#include "input/ReaderChain.h"
#include "render/Mp3Writer.h"
#include "render/SaveRules.h"
#include "render/SaveWorker.h"

namespace tvx::cli {
namespace {

// 1 (MP3) or 2 (WAV) by OUT's extension, in any letter case.
int32_t FileKindOf(const std::string& out) {
  const size_t slash = out.find_last_of('/');
  const size_t dot = out.find_last_of('.');
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                        ? std::string()
                        : out.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".mp3") return 1;
  if (ext == ".wav") return 2;
  throw EUsage{Printable(out) + ": the output must end in .mp3 or .wav"};
}

int32_t BitrateOf(const std::optional<std::string>& text) {
  if (!text) return 128;
  const int32_t asked = WholeNumberOption("bitrate", *text, kMP3Bitrates[0],
                                          kMP3Bitrates[std::size(kMP3Bitrates) - 1]);
  for (int32_t k : kMP3Bitrates)
    if (asked == k) return k;
  throw EUsage{"--bitrate: " + std::to_string(asked) +
               " is not one of 96 112 128 160 192 224 256 320"};
}

// "\r 42% [##########..............]  1.5 Mb" on a terminal's stderr.
class TProgressBar {
 public:
  static constexpr int kWidth = 30;

  void Show(int32_t percent, const std::string& sizeText) {
    const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
    std::string line = "\r" +
                       std::string(percent < 10    ? "  "
                                   : percent < 100 ? " "
                                                   : "") +
                       std::to_string(percent) + "% [" + std::string(filled, '#') +
                       std::string(kWidth - filled, '.') + "]  " + sizeText;
    if (line == FLast) return;
    // Pad over a longer line shown before.
    const std::string shown =
        line + std::string(FLast.size() > line.size() ? FLast.size() - line.size() : 0, ' ');
    FLast = line;
    std::fputs(shown.c_str(), stderr);
    std::fflush(stderr);
  }
  void End() {
    if (FLast.empty()) return;
    std::fputc('\n', stderr);
    FLast.clear();
  }

 private:
  std::string FLast;
};

}  // namespace

int CmdRender(int argc, char** argv) {
  // Many songs at once when an output folder is named (before any "--").
  for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (!std::strncmp(argv[i], "--out-dir", 9)) return CmdBatch(argc, argv);
  const TParsed parsed = ParseArgs(
      argc, argv, 2,
      {"speed", "tempo", "pitch", "cents", "treble", "bass", "vocals-down", "engine", "no-clip"},
      {"bitrate", "from", "to", "loop", "tempo-from", "tempo-step", "tempo-every", "labels",
       "section"},
      {"force", "quiet", "trainer"});
  if (parsed.positional.size() != 2) throw EUsage{"render takes an input and an output file"};
  const std::string& in = parsed.positional[0];
  const std::string& out = parsed.positional[1];
  const int32_t kind = FileKindOf(out);
  const int32_t bitrate = BitrateOf(parsed.Extra("bitrate"));
  const TEffectSettings& effects = parsed.effects.settings;
  TSectionOptions section = SectionOptions(parsed);
  const TTrainerOptions trainer = TrainerOptions(parsed, effects);
  auto fail = [](const std::string& file, const std::string& message) {
    std::fprintf(stderr, "%s\n", ErrorLine(file, message).c_str());
    return kExitFailure;
  };
  if (const std::string error = NamedSection(parsed, section); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kExitFailure;
  }

  TSaveStart start = StartSave({out, kind, in, 0, 0, bitrate});
  if (!start.Refusal.empty()) return fail(out, start.Refusal);
  if (const std::string cause = OutputFolderCause(out); !cause.empty()) return fail(out, cause);
  // The companion's tempo from the settings as given, fractions and all.
  start.Settings.TempoPercent = CombinedTempoPercent(effects.speedPercent, effects.tempoPercent);
  // OUT itself the user named; the companion beside it they did not.
  const bool force = parsed.Has("force");
  const bool quiet = parsed.Has("quiet");
  if (!start.Companion.empty() && !force)
    return fail(start.Companion, "the CD+G companion would replace this file; --force replaces it");
  start.Settings.ReplaceCompanion = force;
  start.Settings.FromMs = section.fromMs;
  start.Settings.ToMs = section.toMs;

  // The UI loop first, so that it outlives the saver that hands work to it.
  TCliDispatcher ui;
  // The save's own road through the file, its chain set up from the options.
  std::unique_ptr<TSongRoad> road;
  try {
    road = std::make_unique<TSongRoad>(in, nullptr, &effects);
    start.TakeChain(road->Format(), road->LengthMs());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", InputErrorLine(in, e).c_str());
    return kExitFailure;
  }
  if (section.fromMs >= start.Settings.LengthMs) return fail(in, SectionPastTheEnd(parsed));
  const WAVEFORMATEX& format = road->Format();
  SetUpTrainer(trainer, effects, *road->Chain(), start.Settings);

  TSaveResult result;
  bool finished = false;
  TProgressBar bar;
  {
    // The catchable signals that end a program cancel the save.
    TStopSignals signals({SIGINT, SIGTERM, SIGHUP, SIGPIPE});
    Tsaver saver(road->Reader(), start.Settings);
    if (!quiet && isatty(STDERR_FILENO))
      saver.OnProgress = [&bar](const TSaveProgress& p) { bar.Show(p.Percent, p.SizeText); };
    saver.OnFinish = [&](const TSaveResult& r) {
      result = r;
      finished = true;
    };
    saver.Start();
    ui.RunUntil([&] {
      if (TStopSignals::Caught()) saver.Cancel();
      return finished;
    });
  }
  bar.End();

  switch (result.Outcome) {
    case TSaveOutcome::soCanceled:
      return 128 + (TStopSignals::Caught() ? TStopSignals::Caught() : SIGINT);
    case TSaveOutcome::soFailed: {
      std::string message = result.Error;
      if (!result.ErrorDetail.empty()) message += " (" + result.ErrorDetail + ")";
      return fail(result.ErrorFile.empty() ? out : result.ErrorFile, message);
    }
    case TSaveOutcome::soCompleted:
      break;
  }
  const std::string& written = result.OutputName;
  if (!quiet) {
    const int64_t ms = format.nSamplesPerSec ? result.Frames * 1000 / format.nSamplesPerSec : 0;
    std::fprintf(stderr, "tonvarix-cli: %s\n",
                 WroteText(written, ms, kind == 1 ? result.BitrateUsed : 0).c_str());
  }
  if (kind == 1) {
    const std::string notes = EncoderNotes(Printable(written), bitrate, result.BitrateUsed,
                                           format.nSamplesPerSec, result.OutSampleRate);
    for (size_t at = 0, end; (end = notes.find('\n', at)) != std::string::npos; at = end + 1)
      std::fprintf(stderr, "tonvarix-cli: %s\n", notes.substr(at, end - at).c_str());
  }
  if (!result.CompanionNote.empty())
    std::fprintf(stderr, "tonvarix-cli: %s\n", Printable(result.CompanionNote).c_str());
  return kExitOk;
}

}  // namespace tvx::cli
