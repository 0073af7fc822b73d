/*
 * Puts together the version text from two kinds of source: macros fixed when the program was
 * compiled, and calls that ask the linked libraries at run time. VersionReport drives the rest: it
 * takes the program's version and the build line first, then walks the list from LibraryVersions
 * with the caller's entries behind it. Nothing is cached, so each call asks the libraries again.
 */
#include "version/Versions.h"

#include <SDL2/SDL_version.h>
#include <lame/lame.h>
#include <mpg123.h>

#include "BuildInfo.h"
#include "dsplib/audiodsp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
}

namespace tvx {
namespace {

// FFmpeg's packed library version (major << 16 | minor << 8 | micro).
std::string Packed(unsigned v) {
  // For example 3873636 (0x3B1B64) gives 59, 27 and 100, so "59.27.100". The top part is not
  // masked, the other two keep 8 bits each.
  return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff) + "." +
         std::to_string(v & 0xff);
}

// Clang has to be tested first, because it defines __GNUC__ as well and would otherwise be
// reported as GCC.
std::string Compiler() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
         std::to_string(__GNUC_PATCHLEVEL__);
#else
  return "an unknown compiler";
#endif
}

std::string Mpg123Version() {
#if MPG123_API_VERSION >= 48
  unsigned major = 0, minor = 0, patch = 0;
  mpg123_distversion(&major, &minor, &patch);
  // The three figures come from the library that is loaded, the API number from the header
  // compiled against, so the two can belong to different releases.
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) +
         " (API " + std::to_string(MPG123_API_VERSION) + ")";
#else
  // The library tells its version at run time only from API 48 on.
  return "API " + std::to_string(MPG123_API_VERSION) + ", as built";
#endif
}

}  // namespace

std::string ProgramVersion() { return TVX_PRODUCT_VERSION; }

std::string BuildDescription() { return std::string(TVX_BUILD_DESCRIPTION) + ", " + Compiler(); }

std::vector<TComponentVersion> LibraryVersions() {
  // SDL_GetVersion fills in the version of the SDL linked at run time; the SDL_VERSION macro would
  // give the header's.
  SDL_version sdl;
  SDL_GetVersion(&sdl);
  return {
      {"libmpg123", Mpg123Version()},
      {"FFmpeg", std::string(av_version_info()) + " (libavformat " + Packed(avformat_version()) +
                     ", libavcodec " + Packed(avcodec_version()) + ", libavutil " +
                     Packed(avutil_version()) + ", libswresample " + Packed(swresample_version()) +
                     ")"},
      {"SoundTouch", DSP_version()},
      {"Rubber Band", DSP_fine_version()},
      {"LAME", get_lame_version()},
      {"SDL", std::to_string(sdl.major) + "." + std::to_string(sdl.minor) + "." +
                  std::to_string(sdl.patch)},
  };
}

std::string VersionReport(const std::string& program, const std::vector<TComponentVersion>& extra) {
  std::string text = program + " " + ProgramVersion() + "\n";
  text += "build: " + BuildDescription() + "\n";
  std::vector<TComponentVersion> libraries = LibraryVersions();
  libraries.insert(libraries.end(), extra.begin(), extra.end());
  for (const TComponentVersion& library : libraries)
    text += library.name + ": " + library.version + "\n";
  return text;
}

}  // namespace tvx
