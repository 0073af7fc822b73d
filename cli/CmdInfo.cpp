// tonvarix-cli info IN: what the reader chain delivers for IN, one "key: value"
// per line, after the same refusals as the playback channel's.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "input/MediaReader.h"
#include "input/Mp3Reader.h"
#include "input/ReaderChain.h"

namespace tvx::cli {
namespace {

std::string SourceFormat(const TBufferedReader& reader) {
  const WAVEFORMATEX f = reader.GetSourceFormat();
  const TBaseReader& decoder = reader.Decoder();
  std::string text;
  if (auto* mp3 = dynamic_cast<const TcbMP3FileReader*>(&decoder))
    text = mp3->SourceDescription();
  else if (auto* media = dynamic_cast<const TcbAudioFileReader*>(&decoder))
    text = media->SourceDescription();
  if (!text.empty()) text += ", ";
  // The source's own rate where the chain resamples it; "rate:" is the other.
  const uint32_t rate = decoder.Format.nSamplesPerSec;
  if (rate != f.nSamplesPerSec)
    text += std::to_string(rate) + " Hz resampled to " + std::to_string(f.nSamplesPerSec) + " Hz, ";
  text += "delivered as " + std::to_string(f.wBitsPerSample) + "-bit " +
          (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? "float" : "integer") + " (tag " +
          std::to_string(f.wFormatTag) + ")";
  return text;
}

}  // namespace

int CmdInfo(int argc, char** argv) {
  const TParsed args = ParseArgs(argc, argv, 2, {}, {});
  if (args.positional.size() != 1) throw EUsage{"info takes exactly one file"};
  const std::string& file = args.positional[0];

  std::string out;
  try {
    TBufferedReader reader(file);
    const int32_t lengthMs = CheckPlayable(reader);
    const WAVEFORMATEX& f = reader.OutputFormat;
    out += "file: " + Printable(file) + "\n";
    // By the decoder chosen: an ".mp3" the MPEG decoder finds no frame in may
    // go to the media reader.
    const bool mp3 = dynamic_cast<const TcbMP3FileReader*>(&reader.Decoder()) != nullptr;
    out += "reader: " + std::string(mp3 ? "mp3" : "media") + "\n";
    out += "channels: " + std::to_string(f.nChannels) + "\n";
    out += "rate: " + std::to_string(f.nSamplesPerSec) + "\n";
    out += "bits: " + std::to_string(f.wBitsPerSample) + "\n";
    out += "duration_ms: " + std::to_string(lengthMs) + "\n";
    out += "source_format: " + SourceFormat(reader) + "\n";
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", InputErrorLine(file, e).c_str());
    return kExitFailure;
  }
  std::fputs(out.c_str(), stdout);
  return kExitOk;
}

}  // namespace tvx::cli
