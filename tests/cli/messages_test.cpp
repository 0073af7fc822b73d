// What tonvarix-cli says, run as a user runs it: the one error line of every
// command with the file name escaped, the option values' refusals, and --help
// and --version on stdout with exit 0; the player's --help and --version too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/FailureCauses.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

// Runs the command line program and the player as child programs and compares their messages word
// for word. Cli() starts either one with a list of arguments and returns its exit code and both
// output streams. The CliMessages tests share a folder with one good and one unusable WAV, and
// they cover refused files, bad usage, number parsing, help and version. The PlayerMessages tests
// run the player with the display variables removed, and are skipped when it was not built.
const std::string kHint = "; see tonvarix-cli --help\n";

// Takes the arguments as a list, so names with newlines or blanks need no quoting. An empty
// program leaves the choice to RunCli, which the command line tests rely on; the player's tests
// pass kPlayer.
TCliResult Cli(const std::vector<std::string>& args, const std::string& program = {}) {
  TCliRun run;
  run.args = args;
  run.program = program;
  return RunCli(run);
}

class CliMessages : public testing::Test {
 protected:
  // FOdd gets no samples, so every command that opens it must refuse it and print its name.
  void SetUp() override {
    WriteWav16(FTone, 44100, 2, Tone16(44100, 2, 0.2));
    // Control characters, a backslash, DEL and a UTF-8 letter in one name.
    WriteWav16(FOdd, 44100, 2, {});
  }

  // Must stay the first member: the names below are built from it, and members are initialised in
  // the order they are declared.
  TTempDir FDir;
  const std::string FTone = FDir.File("tone.wav");
  // A hex escape swallows every hex digit that follows it, so each one here is ended by a
  // backslash or the dot. A letter from a to f placed right after one would change the name.
  const std::string FOdd = FDir.File("e\nx\t\x01\\\x7f\xC3\xA9.wav");
  // The form expected in messages: newline and tab as \n and \t, other control bytes as \x and two
  // upper-case hex digits, a backslash doubled. The two bytes of the UTF-8 letter pass through
  // unchanged.
  const std::string FOddShown = FDir.File("e\\nx\\t\\x01\\\\\\x7F\xC3\xA9.wav");
};

TEST_F(CliMessages, EveryCommandNamesTheRealFileOnOneLine) {
  const std::string out = FDir.File("out.wav");
  // Render also gets an output path, so that its arguments are complete and the refusal is about
  // the input.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"info", FOdd}, {"play", FOdd}, {"render", FOdd, out}, {"bpm", FOdd}}) {
    const TCliResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.How();
    EXPECT_TRUE(r.OneErrorLine()) << args[0] << ":\n" << r.err;
    // What follows comes from the reader.
    EXPECT_EQ(r.err, "tonvarix-cli: " + FOddShown + ": " + kNotAudioCause + "\n") << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
  const TCliResult r = Cli({"info", FDir.File("missing.wav")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tonvarix-cli: " + FDir.File("missing.wav") + ": no such file\n");
}

// An output whose folder is missing, or is a file, is refused in plain words
// before anything runs, not with the writer's "Cannot create file ..." text.
TEST_F(CliMessages, AnOutputFolderThatIsNotThereIsNamed) {
  // One 24-byte CD+G packet, so the input exists and only the output folder can be refused.
  const std::string cdg = FDir.File("one.cdg");
  WriteFile(cdg, std::string(24, '\0').data(), 24);
  struct TCase {
    std::vector<std::string> args;
    std::string err;  // after "tonvarix-cli: "
  };
  // In the last case the parent of the output is the WAV itself, a file where a folder is needed.
  const std::vector<TCase> cases = {
      {{"cdg", cdg, "--at", "1", FDir.File("no/dir/at.png")},
       FDir.File("no/dir/at.png") + ": no such folder"},
      {{"render", FTone, FDir.File("no/dir/out.wav")},
       FDir.File("no/dir/out.wav") + ": no such folder"},
      {{"render", FTone, FTone + "/out.mp3"}, FTone + "/out.mp3: no such folder"},
  };
  for (const TCase& c : cases) {
    const TCliResult r = Cli(c.args);
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, 1) << what << ": " << r.How();
    EXPECT_EQ(r.err, "tonvarix-cli: " + c.err + "\n") << what;
  }
}

TEST_F(CliMessages, UsageErrorsAreOneLineWithAHint) {
  const std::string ogg = FDir.File("out.ogg");
  struct TCase {
    std::vector<std::string> args;
    std::string err;  // after "tonvarix-cli: ", before the hint
  };
  // The cases pin which check answers first and how the value is shown. Blanks around a number are
  // dropped from the message, so " -12.5 " is reported as -12.5, but a blank after the sign makes
  // "- 5" no number at all. Four hundred nines are too large for a double and still count as out
  // of range, not as malformed. A bitrate of 100 lies within 96 to 320 and fails only against the
  // list, while 400 fails on the range.
  const std::vector<TCase> cases = {
      {{}, "a command is needed (info, play, render, bpm, cdg, key, tuning, chords)"},
      {{"mix"}, "unknown command 'mix'"},
      {{"-t", "5"}, "unknown option -t"},
      {{"play", "-t", "5", FTone}, "unknown option -t"},
      {{"play", FTone, "-x"}, "unknown option -x"},
      {{"play", FTone, "--loud"}, "unknown option --loud"},
      {{"play", FTone, "--speed"}, "--speed needs a value"},
      {{"info", FTone, FTone}, "info takes exactly one file"},
      {{"render", FTone, ogg}, ogg + ": the output must end in .mp3 or .wav"},
      {{"render", FTone, FDir.File("a\tb.ogg")},
       FDir.File("a\\tb.ogg") + ": the output must end in .mp3 or .wav"},
      // One decimal form for every option.
      {{"play", FTone, "--speed", "0x10"}, "--speed: '0x10' is not a decimal number"},
      {{"play", FTone, "--speed", "0x1p3"}, "--speed: '0x1p3' is not a decimal number"},
      {{"play", FTone, "--speed", "5abc"}, "--speed: '5abc' is not a decimal number"},
      {{"play", FTone, "--speed", "1e2"}, "--speed: '1e2' is not a decimal number"},
      {{"play", FTone, "--speed", ""}, "--speed: '' is not a decimal number"},
      {{"play", FTone, "--speed", "."}, "--speed: '.' is not a decimal number"},
      {{"play", FTone, "--tempo", "- 5"}, "--tempo: '- 5' is not a decimal number"},
      {{"play", FTone, "--pitch", "inf"}, "--pitch: 'inf' is not a decimal number"},
      {{"play", FTone, "--volume", "nan"}, "--volume: 'nan' is not a decimal number"},
      {{"play", FTone, "--treble", "\n"}, "--treble: '\\n' is not a decimal number"},
      {{"render", FTone, FDir.File("o.mp3"), "--bitrate", "0x80"},
       "--bitrate: '0x80' is not a decimal number"},
      // Out of range: the range in the message.
      {{"play", FTone, "--speed", "150"}, "--speed: 150 is out of range (-50 to 100)"},
      {{"play", FTone, "--tempo=-51"}, "--tempo: -51 is out of range (-50 to 100)"},
      {{"play", FTone, "--pitch", " -12.5 "}, "--pitch: -12.5 is out of range (-12 to 12)"},
      {{"play", FTone, "--treble", "101"}, "--treble: 101 is out of range (0 to 100)"},
      {{"play", FTone, "--bass", "-1"}, "--bass: -1 is out of range (0 to 100)"},
      {{"play", FTone, "--volume", "3"}, "--volume: 3 is out of range (-100 to 0 dB)"},
      {{"play", FTone, "--vocals-down=0"}, "--vocals-down: 0 is out of range (1 to 60 dB)"},
      {{"play", FTone, "--vocals-down=x"}, "--vocals-down: 'x' is not a decimal number"},
      {{"play", FTone, "--speed", std::string(400, '9')},
       "--speed: " + std::string(400, '9') + " is out of range (-50 to 100)"},
      {{"render", FTone, FDir.File("o.mp3"), "--bitrate", "400"},
       "--bitrate: 400 is out of range (96 to 320)"},
      {{"render", FTone, FDir.File("o.mp3"), "--bitrate", "100"},
       "--bitrate: 100 is not one of 96 112 128 160 192 224 256 320"},
      {{"render", FTone, FDir.File("o.mp3"), "--bitrate", "128.5"},
       "--bitrate: expected a whole number, got '128.5'"},
      {{"play", FTone, "--loop", "1.5"}, "--loop: expected a whole number, got '1.5'"},
      {{"play", FTone, "--treble", "100.5"}, "--treble: 100.5 is out of range (0 to 100)"},
      {{"play", FTone, "--pitch", "0.25"}, "--pitch: steps of 0.1 semitone only, got '0.25'"},
  };
  for (const TCase& c : cases) {
    const TCliResult r = Cli(c.args);
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, 2) << what << ": " << r.How();
    // Compared whole, hint included, so a second line or a missing hint fails the case.
    EXPECT_EQ(r.err, "tonvarix-cli: " + c.err + kHint) << what;
    EXPECT_EQ(r.out, "") << what;
  }
}

// A value that parses leaves the command to its next check, the output's
// extension, which no number reaches.
TEST_F(CliMessages, BlanksAroundANumberAreIgnoredAlike) {
  const std::string ogg = FDir.File("out.ogg");
  const std::string refusal =
      "tonvarix-cli: " + ogg + ": the output must end in .mp3 or .wav" + kHint;
  // A sign, leading zeros and a bare trailing point are all accepted; only a point with no digit
  // at all is refused, in the test above.
  for (const std::string value : {"5", " 5", "5 ", "\t5\t", "+5", "5.", "5.0", "05"}) {
    // A bad number would exit with 2 as well, so the exit code proves little here. The message
    // tells the two apart: it must be about the extension, not about --speed.
    const TCliResult r = Cli({"render", FTone, ogg, "--speed", value});
    EXPECT_EQ(r.exitCode, 2) << "'" << value << "'";
    EXPECT_EQ(r.err, refusal) << "'" << value << "'";
  }
  // Each of these is a multiple of 0.1, as --pitch requires.
  for (const std::string value : {"-.5", " -0.5 ", "1.5"}) {
    const TCliResult r = Cli({"render", FTone, ogg, "--pitch=" + value});
    EXPECT_EQ(r.err, refusal) << "'" << value << "'";
  }
  // The effects take decimals as the engine does, whole-number options blanks
  // and a sign, one rule for all.
  for (const std::string option : {"--speed", "--tempo", "--treble", "--bass"})
    for (const std::string value : {"2.5", " 2.5", "+2.5", "0.05"}) {
      const TCliResult r = Cli({"render", FTone, ogg, option, value});
      EXPECT_EQ(r.err, refusal) << option << " '" << value << "'";
    }
  // "2.0" counts as a whole number, while "1.5" is refused for --loop above. The ogg format makes
  // the command fail in any case, so the check is that the error does not mention --jobs.
  for (const std::string value : {" 3", "+2", "3 ", "2.0"}) {
    const TCliResult r =
        Cli({"render", "--out-dir", FDir.File("none"), "--format", "ogg", "--jobs", value, FTone});
    EXPECT_EQ(r.err.find("--jobs"), std::string::npos) << "'" << value << "': " << r.err;
    EXPECT_EQ(r.exitCode, 2) << "'" << value << "': refused for its --format only";
  }
}

TEST_F(CliMessages, DoubleDashEndsTheOptions) {
  // Exit 1 shows the name was taken as a file that cannot be opened. Read as an option it would
  // have been a usage error with exit 2.
  const TCliResult r = Cli({"info", "--", "-no-such.wav"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.err.rfind("tonvarix-cli: -no-such.wav: ", 0), 0u) << r.err;
  EXPECT_TRUE(r.OneErrorLine()) << r.err;
}

TEST_F(CliMessages, HelpAndVersionGoToStdoutWithExitZero) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"render", "--help"},
                                             {"play", FTone, "-h"},
                                             {"bpm", "--help", "x"}}) {
    // Help wins wherever it stands: after a file, or before an argument that names no file.
    const TCliResult r = Cli(args);
    const std::string what = testing::PrintToString(args);
    EXPECT_EQ(r.exitCode, 0) << what << ": " << r.How();
    EXPECT_EQ(r.out.rfind("usage: tonvarix-cli COMMAND", 0), 0u) << what << "\n" << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << what;
    EXPECT_EQ(r.err, "") << what;
  }
  const TCliResult r = Cli({"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.How();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(std::string("tonvarix-cli ") + TVX_PRODUCT_VERSION + "\nbuild: ", 0), 0u)
      << r.out;
  // The leading newline ties each name to the start of a line.
  for (const char* library :
       {"\nlibmpg123: ", "\nFFmpeg: ", "\nSoundTouch: ", "\nRubber Band: ", "\nLAME: ", "\nSDL: "})
    EXPECT_NE(r.out.find(library), std::string::npos) << library << " in\n" << r.out;
}

#ifdef TVX_GUI_PATH
const char* const kPlayer = TVX_GUI_PATH;
#else
// Null makes SetUp skip each test of the player before its body runs. The pointer must not reach
// Cli(), which would build a std::string from it.
const char* const kPlayer = nullptr;
#endif

// The player run with no QT_QPA_PLATFORM and no display.
class PlayerMessages : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and the test body is then not run.
    if (!kPlayer) GTEST_SKIP() << "the player is not built (TVX_BUILD_GUI=OFF)";
    // Qt picks its platform from this variable. A value such as "offscreen" would let the player
    // start with no display, and the refusals expected below would not come.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
};

// The answer comes before any window.
TEST_F(PlayerMessages, HelpAndVersionNeedNoDisplay) {
  for (const char* flag : {"--help", "-h"}) {
    const TCliResult r = Cli({flag}, kPlayer);
    EXPECT_EQ(r.exitCode, 0) << flag << ": " << r.How() << "\n" << r.err;
    EXPECT_EQ(r.out.rfind("usage: tonvarix [FILE]", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "") << flag;
  }
  const TCliResult r = Cli({"--version"}, kPlayer);
  EXPECT_EQ(r.exitCode, 0) << r.How() << "\n" << r.err;
  EXPECT_EQ(r.out.rfind(std::string("tonvarix ") + TVX_PRODUCT_VERSION + "\nbuild: ", 0), 0u)
      << r.out;
  // "Qt: 6." accepts any release of Qt 6.
  for (const char* library : {"\nSoundTouch: ", "\nQt: 6."})
    EXPECT_NE(r.out.find(library), std::string::npos) << library << " in\n" << r.out;
}

// Without a display the player says so on one line instead of aborting; an
// option it does not know is one usage line, whatever the display.
TEST_F(PlayerMessages, NoDisplayAndUnknownOptionsAreOneLine) {
  // The unknown option gives exit 2 though there is no display here either, so the options must be
  // checked before the display.
  struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } const cases[] = {
      {{"song.mp3"}, 1, "tonvarix: no display to show the window on (DISPLAY is not set)\n"},
      {{}, 1, "tonvarix: no display to show the window on (DISPLAY is not set)\n"},
      {{"--bogus", "song.mp3"}, 2, "tonvarix: unknown option --bogus; see tonvarix --help\n"},
  };
  for (const auto& c : cases) {
    const TCliResult r = Cli(c.args, kPlayer);
    // An abort ends the process by a signal and leaves no exit code of its own, so the signal is
    // checked first.
    EXPECT_EQ(r.signal, 0) << r.How();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.How();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tvx::test
