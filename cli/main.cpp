// tonvarix-cli: the engine's commands on a terminal. Main thread only; it is
// also the thread the engine's UI-side hand-overs run on.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/Commands.h"
#include "cli/Options.h"

namespace {

const char kUsage[] =
    "usage: tonvarix-cli COMMAND ...\n"
    "  info IN                      what the reader chain delivers for IN\n"
    "  play IN [effects] [--volume DB]\n"
    "                               play IN to its end (Ctrl-C stops)\n"
    "  render IN OUT [effects] [--bitrate K]\n"
    "                               save IN processed to OUT (.mp3 or .wav)\n"
    "  render --out-dir DIR [effects] [--bitrate K] [--format mp3|wav] [--jobs N] [--force]\n"
    "         IN...\n"
    "                               save each IN to DIR/<name>.<format>, N at a time\n"
    "                               (default: the number of cores)\n"
    "  bpm IN                       measure the tempo of IN\n"
    "effects: --speed P --tempo P (percent, -50..100) --pitch ST (-12..12, steps of 0.1)\n"
    "         --treble PCT --bass PCT (0..100)\n"
    "         --bitrate K: 96 112 128 160 192 224 256 320 (default 128)\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tvx::cli;
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  const std::string command = argv[1];
  if (command == "--version") return std::puts("tonvarix-cli " TVX_VERSION) < 0;
  try {
    CollectNotices();
    if (command == "info") return CmdInfo(argc, argv);
    if (command == "play") return CmdPlay(argc, argv);
    if (command == "render") return CmdRender(argc, argv);
    if (command == "bpm") return CmdBpm(argc, argv);
    throw EUsage{"unknown command '" + command + "'"};
  } catch (const EUsage& e) {
    std::fprintf(stderr, "tonvarix-cli: %s\n%s", e.message.c_str(), kUsage);
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tonvarix-cli: %s\n", e.what());
    return kExitFailure;
  }
}
