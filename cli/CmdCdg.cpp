// tonvarix-cli cdg IN.cdg --at SECONDS OUT.png: the CD+G screen at a time of
// the original timeline, as the lyrics window shows it there, written as a
// 300 x 216 PNG. IN is read piece by piece up to that time only, so memory
// stays the same whatever its size; a time past its end shows its last screen.
// OUT is written beside itself and put in place once whole.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cdg/CdgPng.h"
#include "cdg/CdgScreen.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "render/Writer.h"

namespace tvx::cli {

namespace {

bool EndsInPng(const std::string& name) {
  std::string ext = std::filesystem::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".png";
}

}  // namespace

int CmdCdg(int argc, char** argv) {
  const TParsed parsed = ParseArgs(argc, argv, 2, {}, {"at"});
  if (parsed.positional.size() != 2) throw EUsage{"cdg takes one .cdg file and one output file"};
  const auto atText = parsed.Extra("at");
  if (!atText) throw EUsage{"cdg needs --at SECONDS"};
  const double seconds = NumberOption("at", *atText);
  if (seconds < 0) throw EUsage{"--at: the time must not be negative"};
  const std::string& in = parsed.positional[0];
  const std::string& out = parsed.positional[1];
  // The picture never goes to a name that says it is something else.
  if (!EndsInPng(out)) throw EUsage{Printable(out) + ": the output must end in .png"};

  std::error_code ec;
  if (std::filesystem::equivalent(in, out, ec))
    throw EUsage{Printable(out) + ": the output would replace the CD+G file"};

  if (const std::string cause = OutputFolderCause(out); !cause.empty()) {
    std::fprintf(stderr, "%s\n", ErrorLine(out, cause).c_str());
    return kExitFailure;
  }
  std::string failedFile = in;
  try {
    TCdgFile packets(in);
    TCdgScreen screen;
    // Any time past the file's end (a 400-digit one too) counts all its packets.
    screen.Rebuild(packets, TCdgPackets::CountAtMs(seconds * 1000.0));
    const std::vector<uint8_t> png =
        EncodePng(screen.Render(), TCdgScreen::kWidth, TCdgScreen::kHeight);
    failedFile = out;
    TOutputFile file(out);
    if (file.Append(png.data(), png.size()) != png.size() || !file.Commit())
      throw std::runtime_error(kDataWriteError);
  } catch (const std::exception& e) {
    const std::string line =
        failedFile == in ? DataInputErrorLine(in, e.what()) : ErrorLine(failedFile, e.what());
    std::fprintf(stderr, "%s\n", line.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace tvx::cli
