#include "render/cdgcompanion.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "cdg/CdgEncode.h"
#include "cdg/CdgScreen.h"
#include "render/Writer.h"

namespace tvx {

TCdgStretcher::TCdgStretcher(int32_t tempoPercent) : FFaster(tempoPercent >= 0) {
  // Single-precision values, each rounded once, when it is stored: 100 x ratio
  // and 100 minus it are exact in double, so the step is the exact difference
  // rounded to a float (+25 %: 19.999998, not the 20 of a rounded product).
  const float ratio = 100.0f / static_cast<float>(tempoPercent + 100);
  FStep = static_cast<float>(std::fabs(100.0 - 100.0 * static_cast<double>(ratio)));
  if (!FFaster) {
    FInterval = 100.0f / FStep;
    FNext = FInterval;
  }
}

void TCdgStretcher::Process(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out) {
  const size_t packets = bytes / kPacketBytes;
  static constexpr uint8_t kEmpty[kPacketBytes] = {};
  if (FFaster) {
    FAcc += FStep;
    for (size_t i = 0; i < packets; ++i) {
      const uint8_t* packet = data + i * kPacketBytes;
      if (packet[0] != kGraphicsCommand && FAcc >= 1.0f) {
        FAcc -= 1.0f;
        continue;
      }
      out.insert(out.end(), packet, packet + kPacketBytes);
    }
    return;
  }
  for (size_t i = 0; i < packets; ++i) {
    if (FInterval >= 1.0f) {
      // Down to -50 %: at most one empty packet, where the insertion point
      // summed in single precision, rounded half to even, meets the index.
      if (static_cast<uint64_t>(std::nearbyint(FNext)) == FIndex) {
        out.insert(out.end(), kEmpty, kEmpty + kPacketBytes);
        FNext += FInterval;
      }
    } else {
      // Below -50 % several go before one input packet. Insertion k falls at
      // k x interval rounded half to even, from the count k: a float sum
      // drifts, and stops advancing once its spacing passes twice the
      // interval (from 2^23 at -75 %), so that the companion never ended.
      while (static_cast<uint64_t>(
                 std::nearbyint(static_cast<double>(FInserted + 1) * FInterval)) <= FIndex) {
        out.insert(out.end(), kEmpty, kEmpty + kPacketBytes);
        ++FInserted;
      }
    }
    const uint8_t* packet = data + i * kPacketBytes;
    out.insert(out.end(), packet, packet + kPacketBytes);
    ++FIndex;
  }
}

std::string FindCdgCompanion(const std::string& audioName) {
  std::error_code ec;
  for (const char* ext : {".cdg", ".CDG"}) {
    const std::string name = ChangeFileExt(audioName, ext);
    if (std::filesystem::is_regular_file(name, ec)) return name;
  }
  // Any other spelling of the extension (".Cdg"), the name before it exact;
  // the first in the folder's order when there are several.
  const std::filesystem::path wanted(ChangeFileExt(audioName, ".cdg"));
  const std::string stem = wanted.stem().string();
  const std::filesystem::path folder =
      wanted.has_parent_path() ? wanted.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".cdg" && p.stem().string() == stem && it->is_regular_file(ec))
      return wanted.has_parent_path() ? p.string() : p.filename().string();
  }
  return {};
}

namespace {

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

std::runtime_error FileError(const std::string& what, const std::string& name, int err) {
  return std::runtime_error(what + " \"" + name + "\". " + std::strerror(err));
}

}  // namespace

void StretchCdgFile(const std::string& inName, TOutputFile& out, int32_t tempoPercent) {
  if (tempoPercent <= -100) throw std::runtime_error("Invalid tempo change for CD+G companion.");
  TFile in(std::fopen(inName.c_str(), "rb"));
  if (!in) throw FileError("Cannot open file", inName, errno);

  // A failure drops what was written; the target stays as it was.
  auto fail = [&](const std::string& what, const std::string& name, int err) {
    out.Discard();
    return FileError(what, name, err);
  };

  TCdgStretcher stretcher(tempoPercent);
  uint8_t buffer[TCdgStretcher::kReadBytes];
  std::vector<uint8_t> packets;
  packets.reserve(2 * TCdgStretcher::kReadBytes + TCdgStretcher::kPacketBytes);
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
    if (n == 0) {
      if (std::ferror(in.get())) throw fail("Cannot read file", inName, errno);
      break;
    }
    packets.clear();
    stretcher.Process(buffer, n, packets);
    if (!packets.empty() && out.Append(packets.data(), packets.size()) != packets.size())
      throw fail("Cannot write file", out.Target(), out.LastErrno());
  }
  if (!out.Close()) throw fail("Cannot write file", out.Target(), out.LastErrno());
}

int64_t CdgPacketsForAudio(int64_t frames, uint32_t sampleRate) {
  if (frames <= 0 || sampleRate == 0) return 0;
  const int64_t scaled = frames * kCdgPacketsPerSecond;  // frames < 2^54: any save
  int64_t q = scaled / sampleRate;
  const int64_t r = scaled % sampleRate;
  if (2 * r > int64_t{sampleRate} || (2 * r == int64_t{sampleRate} && q % 2 == 1)) ++q;
  return q;
}

namespace {

// floor(n / d), d > 0.
int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

}  // namespace

void StretchCdgSection(const std::string& inName, TOutputFile& out, int32_t tempoPercent,
                       int32_t fromMs, int64_t packets) {
  if (tempoPercent <= -100) throw std::runtime_error("Invalid tempo change for CD+G companion.");
  constexpr size_t kP = TCdgStretcher::kPacketBytes;
  std::vector<uint8_t> pending;  // output packets not yet appended
  auto flush = [&] {
    if (!pending.empty() && out.Append(pending.data(), pending.size()) != pending.size()) {
      out.Discard();
      throw FileError("Cannot write file", out.Target(), out.LastErrno());
    }
    pending.clear();
  };
  try {
    TCdgFile in(inName);
    const size_t count = in.Count();
    // Source packet i plays (i - 300 x fromMs / 1000) / 300 s after the
    // section's start, and in the audio that time divided by the speed
    // (100 + tempo) / 100: the output place nearest it, halves up.
    const int64_t speedDen = 10 * (int64_t{100} + tempoPercent);
    auto placeOf = [&](size_t i) {
      const int64_t n = static_cast<int64_t>(i) * 1000 - int64_t{300} * fromMs;
      return FloorDiv(2 * n + speedDen, 2 * speedDen);
    };

    // The screen before the packet playing at fromMs, which takes the first
    // place itself; while the rebuild takes the first places, the packets due
    // in them are drawn into it.
    TCdgScreen screen;
    size_t next = std::min(TCdgPackets::CountAtMs(fromMs) - 1, count);
    screen.Rebuild(in, next);
    std::vector<uint8_t> rebuild = EncodeScreen(screen);
    int64_t start = static_cast<int64_t>(rebuild.size() / kP);
    for (;;) {
      while (next < count && placeOf(next) < start) screen.Apply(in.Packet(next++));
      rebuild = EncodeScreen(screen);
      const auto needed = static_cast<int64_t>(rebuild.size() / kP);
      if (needed <= start || next >= count) {
        start = std::max(start, needed);
        break;
      }
      start = needed;
    }
    rebuild.resize(static_cast<size_t>(std::min(start, packets)) * kP, 0);
    pending = std::move(rebuild);
    flush();

    // Graphics packets due and not yet written; of the others at most the
    // one due last is kept, as they draw nothing.
    std::deque<std::array<uint8_t, kP>> due;
    auto isGraphics = [](const std::array<uint8_t, kP>& p) {
      return (p[0] & 0x3F) == TCdgScreen::kGraphicsCommand;
    };
    for (int64_t place = start; place < packets; ++place) {
      while (next < count && placeOf(next) <= place) {
        std::array<uint8_t, kP> p;
        std::memcpy(p.data(), in.Packet(next++), kP);
        if (!due.empty() && !isGraphics(due.back())) due.pop_back();
        due.push_back(p);
      }
      while (due.size() > 1 && !isGraphics(due.front())) due.pop_front();
      if (due.empty()) {
        pending.resize(pending.size() + kP, 0);
      } else {
        pending.insert(pending.end(), due.front().begin(), due.front().end());
        due.pop_front();
      }
      if (pending.size() >= TCdgStretcher::kReadBytes) flush();
    }
    flush();
  } catch (...) {
    out.Discard();
    throw;
  }
  if (!out.Close()) {
    out.Discard();
    throw FileError("Cannot write file", out.Target(), out.LastErrno());
  }
}

void StretchCdgFile(const std::string& inName, const std::string& outName, int32_t tempoPercent) {
  TOutputFile out(outName);
  StretchCdgFile(inName, out, tempoPercent);
  if (!out.Commit()) throw FileError("Cannot write file", outName, out.LastErrno());
}

}  // namespace tvx
