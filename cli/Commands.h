// The tonvarix-cli commands. Each takes the whole argv (argv[1] is the command
// name) and returns the exit code; bad usage throws EUsage. Main thread.
#pragma once

namespace tvx::cli {

int CmdInfo(int argc, char** argv);
int CmdPlay(int argc, char** argv);
int CmdRender(int argc, char** argv);
// render --out-dir DIR IN...: each IN rendered by a child render, --jobs at a time.
int CmdBatch(int argc, char** argv);
int CmdBpm(int argc, char** argv);
// cdg IN.cdg --at SECONDS OUT.png: the CD+G screen at that time as a PNG.
int CmdCdg(int argc, char** argv);
int CmdKey(int argc, char** argv);
// tuning IN: the recording's reference pitch against A = 440 Hz.
int CmdTuning(int argc, char** argv);
// chords IN: one line per chord, start, end and label.
int CmdChords(int argc, char** argv);

}  // namespace tvx::cli
