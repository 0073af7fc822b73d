// The versions both programs report (--version, the About box): the program's
// own from the build, the build's description, and each library's as the
// library itself says at run time where it offers that. Any thread.
#pragma once

#include <string>
#include <vector>

namespace tvx {

struct TComponentVersion {
  std::string name;     // "SDL"
  std::string version;  // "2.26.5"
};

// The project's version, e.g. "1.0.0".
std::string ProgramVersion();
// The build type, sanitizers, commit and compiler, e.g.
// "RelWithDebInfo, commit 4d31031abcde, GCC 12.2.0".
std::string BuildDescription();
// The engine's libraries: decoders, DSP library, encoder, sound device.
std::vector<TComponentVersion> LibraryVersions();

// The --version text: "PROGRAM VERSION", the build line, then one line per
// library, the engine's followed by extra (a front end's own, such as Qt).
std::string VersionReport(const std::string& program,
                          const std::vector<TComponentVersion>& extra = {});

}  // namespace tvx
