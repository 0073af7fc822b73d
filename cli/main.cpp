// tonvarix-cli: the engine's commands on a terminal. Main thread only; it is
// also the thread the engine's UI-side hand-overs run on.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "version/Versions.h"

namespace {

// The fixed first part of the help. Usage() joins the effects block straight onto it, so it must
// end with a newline. The defaults it names are plain text, not taken from the constants the code
// uses: whoever changes a default has to change it here as well.
const char kUsageCommands[] =
    "usage: tonvarix-cli COMMAND ...\n"
    "  info IN                      what the reader chain delivers for IN\n"
    "  play IN [effects] [--volume DB] [--from S] [--to S] [--loop N]\n"
    "                               play IN to its end (Ctrl-C stops), or the section\n"
    "                               from S to S seconds, N times (0: until stopped)\n"
    "       [--labels FILE --section NAME]\n"
    "                               the section NAME of a label file in place of --from\n"
    "                               and --to (a marker's runs to the next label)\n"
    "       [--tempo-from P [--tempo-step P] [--tempo-every N]]\n"
    "                               the speed trainer on the section: each pass at its\n"
    "                               tempo, as render --trainer; --loop N counts the\n"
    "                               passes (0: until stopped)\n"
    "  render IN OUT [effects] [--bitrate K] [--force] [--from S] [--to S] [-q]\n"
    "                               save IN processed to OUT (.mp3 or .wav); -q, --quiet:\n"
    "                               no progress bar and no \"wrote OUT\" line\n"
    "       [--labels FILE --section NAME]\n"
    "                               only the section NAME of the label file FILE\n"
    "  render IN OUT --trainer --tempo-from P [--tempo-step P] [--tempo-every N] [--loop N]\n"
    "         [--from S] [--to S] [effects]\n"
    "                               the practice track: the section N times over in one\n"
    "                               file, the tempo from P towards --tempo (default 0) by\n"
    "                               the step (default 5) every N passes (default 1);\n"
    "                               without --loop, one step's passes at the target end it\n"
    "  render --out-dir DIR [effects] [--bitrate K] [--format mp3|wav] [--jobs N] [--force]\n"
    "         IN...\n"
    "                               save each IN to DIR/<name>.<format>, N at a time\n"
    "                               (default: the number of cores)\n"
    "  bpm IN [--candidates]        measure the tempo of IN (--candidates: up to three\n"
    "                               tempos, one a line, each with its strength 0 ... 1)\n"
    "  cdg IN.cdg --at SECONDS OUT.png\n"
    "                               the CD+G screen at that time as a 300x216 PNG\n"
    "  key IN                       name the key of IN (\"A minor\", \"F# major\"; exit 1\n"
    "                               when there is none to judge: silent or no clear key)\n"
    "  tuning IN                    the reference pitch IN is tuned to (\"A = 437.8 Hz,\n"
    "                               -9 cents\"; exit 1 when silent or too short)\n"
    "  chords IN [--vocabulary majmin|sevenths] [--pitch ST] [--speed P] [--tempo P]\n"
    "         [--labels FILE]\n"
    "                               the chords of IN, one a line: start and end (seconds)\n"
    "                               and label (C, A:min, G:7, C:maj7, D:min7; N: none),\n"
    "                               tab-separated; with --pitch, --cents, --speed or --tempo\n"
    "                               the chords heard, spelled in the key heard; with\n"
    "                               --labels FILE, FILE's markers and sections and the\n"
    "                               chords in one label file (the file's times and names)\n"
    "  -h, --help                   this text (also after a command)\n"
    "  --version                    the program's, the build's and the libraries' versions\n";
// Follows the effects block, whose indent its first lines continue. The exit codes promised at its
// end are the ones main returns as kExitOk, kExitFailure and kExitUsage, so the two must stay in
// step.
const char kUsageRest[] =
    "         --bitrate K: 96 112 128 160 192 224 256 320 (default 128)\n"
    "         --force: render may replace an existing OUT.cdg (the CD+G companion)\n"
    "         --labels FILE: lines of start<TAB>end<TAB>name, in seconds (a marker's\n"
    "                        start and end are equal), as audio editors write them\n"
    "Numbers are decimal (-12, 2.5); a value may also follow '=' (--speed=20).\n"
    "After '--' every argument is a file, even one that starts with '-'.\n"
    "Exit 0 on success, 1 on failure (one line on stderr), 2 on bad usage.\n";

// The effects' ranges are the window's, as the options take them.
std::string Usage() {
  using tvx::TEffectSettings;
  using tvx::cli::TEffectOptions;
  // Gives both bounds with two dots between them: range(-50, 100) becomes "-50..100".
  auto range = [](int lo, int hi) { return std::to_string(lo) + ".." + std::to_string(hi); };
  constexpr int steps = TEffectSettings::kPitchStepsPerSemitone;
  const std::string speed = range(TEffectSettings::kSpeedRange.lo, TEffectSettings::kSpeedRange.hi);
  // The pitch range is held in steps, while the option takes semitones, hence the division. If a
  // semitone had 10 steps, bounds of -120 and 120 would show as -12..12. The result is a whole
  // number, so a bound that falls between two semitones would lose its fraction in the help.
  const std::string pitch =
      range(TEffectSettings::kPitchRange.lo / steps, TEffectSettings::kPitchRange.hi / steps);
  const std::string level = range(0, TEffectSettings::kMaxPercent);
  const std::string volume = range(TEffectOptions::kMinVolumeDb, TEffectOptions::kMaxVolumeDb);
  const std::string cents = range(TEffectSettings::kCentsRange.lo, TEffectSettings::kCentsRange.hi);
  // The parentheses are needed: two C strings cannot be joined with +, so the sum inside them has
  // to become a std::string before kUsageCommands is put in front. The ranges come from the same
  // constants as the settings, which keeps the help right when a range changes.
  return kUsageCommands + ("effects: --speed P --tempo P (percent, " + speed + ") --pitch ST (") +
         pitch + ", steps of 0.1)\n" + "         --cents C (fine tune added to the pitch, " +
         cents + ")\n" + "         --treble PCT --bass PCT (" + level +
         ") --vocals-down[=DB] (the centre lowered by DB, default " +
         std::to_string(tvx::TDCVocalReducer::kDefaultDepthDb) + ")\n" +
         "         --engine fast|fine|fine-light (the stretch engine; default fast)\n" +
         "         --no-clip (a limiter keeps every sample within full scale)\n" +
         "         --volume DB (" + volume + ")\n" + kUsageRest;
}

// What a command line that asks for help or versions gets, on stdout.
int PrintInfo(const tvx::cli::EInfoRequest& request) {
  // A request that is not for the versions is one for the help; there is no third kind.
  if (request.version)
    std::fputs(tvx::VersionReport("tonvarix-cli").c_str(), stdout);
  else
    std::fputs(Usage().c_str(), stdout);
  // Text that was asked for counts as success and goes to stdout, unlike the messages for bad
  // usage, which go to stderr with another exit code.
  return tvx::cli::kExitOk;
}

}  // namespace

// Picks the command by the first argument and hands it the whole argc and argv, its own name
// included. The command's return value becomes the exit code; whatever it throws instead is turned
// into one by the handlers at the end, so a command may leave by exception from any depth.
int main(int argc, char** argv) {
  using namespace tvx::cli;
  // The try block begins before the first argument is looked at, so that main's own throws take
  // the same way out as those of the commands.
  try {
    // A command first; before it only what needs none.
    const std::string command = argc < 2 ? std::string() : argv[1];
    // Only the first argument is looked at here. Throwing, rather than printing on the spot, sends
    // help asked for here and an EInfoRequest thrown by a command through the same PrintInfo.
    if (command == "-h" || command == "--help") throw EInfoRequest{false};
    if (command == "--version") throw EInfoRequest{true};
    // The string is empty in two cases, told apart by argc: no argument at all, or an argument
    // that is itself empty, as in tonvarix-cli "". The list of names in the message is written by
    // hand and has to follow the commands below.
    if (command.empty())
      throw EUsage{argc < 2
                       ? "a command is needed (info, play, render, bpm, cdg, key, tuning, chords)"
                       : "the command name is empty"};
    // Comes before any command runs, so that it is in place by the time a command opens its first
    // reader. Help, versions and a missing command have left by now and do without it.
    CollectNotices();
    // Names must match exactly, case included: "Play" falls through to the unknown command below.
    // A new command needs a line here, an entry in kUsageCommands and its name in the message
    // above.
    if (command == "info") return CmdInfo(argc, argv);
    if (command == "play") return CmdPlay(argc, argv);
    if (command == "render") return CmdRender(argc, argv);
    if (command == "bpm") return CmdBpm(argc, argv);
    if (command == "cdg") return CmdCdg(argc, argv);
    if (command == "key") return CmdKey(argc, argv);
    if (command == "tuning") return CmdTuning(argc, argv);
    if (command == "chords") return CmdChords(argc, argv);
    // Reached only when no command matched, so an option put before its command, as in "--force
    // render", is reported as an unknown option and not as an unknown command.
    if (command[0] == '-') throw EUsage{"unknown option " + Printable(command)};
    throw EUsage{"unknown command '" + Printable(command) + "'"};
  } catch (const EInfoRequest& request) {
    return PrintInfo(request);
  } catch (const EUsage& e) {
    // The whole usage would bury the one line that says what is wrong.
    std::fprintf(stderr, "tonvarix-cli: %s; see tonvarix-cli --help\n", e.message.c_str());
    // A code apart from kExitFailure lets a script tell a mistyped command line from work that
    // failed.
    return kExitUsage;
  } catch (const std::exception& e) {
    // Takes the standard exceptions a command did not turn into its own error line and exit code.
    std::fprintf(stderr, "tonvarix-cli: %s\n", Printable(e.what()).c_str());
    return kExitFailure;
  }
}
