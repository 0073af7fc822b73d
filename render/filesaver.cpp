#include "render/filesaver.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/FrontEnd.h"
#include "input/cbAudioFileRead.h"
#include "render/cdgcompanion.h"
#include "render/maker.h"
#include "render/mp3maker.h"
#include "render/wavmaker.h"

namespace tvx {

namespace fs = std::filesystem;

std::string SizeText(int64_t total, const std::string& decimalSeparator) {
  if (total <= 1'048'576) return std::to_string(total / 1'024) + " Kb";
  std::string sep = decimalSeparator;
  if (sep.empty()) {
    const lconv* lc = std::localeconv();
    sep = lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
  }
  // Three significant digits, rounded once: "d.dde+XX" from to_chars, which
  // ignores the locale, so the digits can be taken apart safely.
  const double mb = static_cast<double>(total) / 1'048'576.0;
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, mb, std::chars_format::scientific, 2);
  const std::string sci(buf, res.ptr);
  const size_t e = sci.find('e');
  std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);  // "154"
  const int exponent = std::stoi(sci.substr(e + 1));

  auto stripZeros = [](std::string& s) {
    while (s.size() > 1 && s.back() == '0') s.pop_back();
  };
  std::string text;
  if (exponent >= 0 && exponent < 3) {
    // Fixed while the integer part has at most three digits.
    std::string whole = digits.substr(0, static_cast<size_t>(exponent) + 1);
    std::string fraction = digits.substr(static_cast<size_t>(exponent) + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text = fraction.empty() ? whole : whole + sep + fraction;
  } else {
    std::string fraction = digits.substr(1);
    stripZeros(fraction);
    if (fraction == "0") fraction.clear();
    char ex[16];
    std::snprintf(ex, sizeof ex, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text = digits.substr(0, 1) + (fraction.empty() ? "" : sep + fraction) + ex;
  }
  return text + " Mb";
}

int32_t CombinedTempoPercent(int32_t speedPercent, int32_t tempoPercent) {
  const float s = static_cast<float>(speedPercent + 100);
  const float change =
      static_cast<float>(static_cast<double>(tempoPercent) * s / 100.0 + s - 100.0);
  return static_cast<int32_t>(std::nearbyint(change));
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea);
  const fs::path cb = fs::weakly_canonical(b, eb);
  if (ea || eb) return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
  return ca == cb;
}

Tsaver::Tsaver(TBufferedReader& reader, TSaveSettings settings)
    : FReader(reader), FSettings(std::move(settings)) {}

Tsaver::~Tsaver() {
  Cancel();
  if (FThread.joinable()) FThread.join();
}

void Tsaver::Start() {
  FThread = std::thread([this] { Run(); });
}

void Tsaver::Wait() {
  if (FThread.joinable()) FThread.join();
}

void Tsaver::Fail(const std::string& message, const std::string& detail, bool inSource) {
  if (FFailed) return;  // the first failure is the one that explains
  FFailed = true;
  FResult.Error = message;
  FResult.ErrorDetail = detail;
  FResult.ErrorFile = inSource                     ? FSettings.SourceName
                      : FResult.OutputName.empty() ? FTarget
                                                   : FResult.OutputName;
}

bool Tsaver::HandOver(int32_t percent, bool always) {
  std::string text = SizeText(FTotal);
  if (percent == FLastPercent && text == FLastSizeText) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!always && FSettings.ProgressIntervalMs > 0 &&
      now - FLastHandOver < std::chrono::milliseconds(FSettings.ProgressIntervalMs))
    return true;
  FLastHandOver = now;
  FLastPercent = percent;
  FLastSizeText = text;
  if (!OnProgress) return true;
  const TSaveProgress progress{percent, FTotal, std::move(text), FResult.OutputName};
  return UIDispatcher().RunSync([this, &progress] { OnProgress(progress); });
}

int32_t Tsaver::Percent() const {
  if (FSettings.LengthMs <= 0) return 0;
  const int64_t readMs = FReader.GetPosition() / kUnitsPerMs;
  return static_cast<int32_t>(std::clamp<int64_t>(readMs * 100 / FSettings.LengthMs, 0, 100));
}

void Tsaver::Run() {
  std::unique_ptr<Writer> writer;
  try {
    Save(writer);
  } catch (const EAudioReadError& e) {
    Fail(e.what(), {}, true);
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("The save failed.");
  }
  Finish(std::move(writer));
}

void Tsaver::Save(std::unique_ptr<Writer>& writer) {
  const bool mp3 = FSettings.FileKind == 1;
  const std::string target = ChangeFileExt(FSettings.TargetName, mp3 ? ".mp3" : ".wav");
  FTarget = target;
  // Never write over the source or its companion, also not through a link.
  const std::string sourceCdg = FindCdgCompanion(FSettings.SourceName);
  if (SameFile(target, FSettings.SourceName) || (!sourceCdg.empty() && SameFile(target, sourceCdg)))
    return Fail(kOverwriteOriginal);

  FReader.Seek(0);
  // Room for the largest remainder the reader can hold, so it is taken whole.
  auto buffer = std::make_unique<uint8_t[]>(TConvertReader::kBufferBytes);

  if (mp3) {
    auto w = std::make_unique<MP3writer>(target, FSettings.SaveFormat, FSettings.Bitrate);
    FResult.BitrateUsed = w->BitrateUsed();
    FResult.OutSampleRate = w->OutSampleRate();
    writer = std::move(w);
  } else {
    writer = std::make_unique<WAVwriter>(target, FSettings.SaveFormat);
  }
  FResult.OutputName = writer->FileName;

  auto write = [&](uint32_t n) {
    const int32_t added = writer->Write(buffer.get(), static_cast<int32_t>(n));
    if (added < 0) {
      Fail(writer->Error(), writer->ErrorDetail());
      return false;
    }
    FTotal += added;
    return true;
  };

  // The first hand-over clears what a previous save left on show.
  if (!HandOver(0, true)) FCanceled = true;
  uint32_t n = kBlockBytes;
  while (n == kBlockBytes && !FCanceled) {
    if (FCancel.load(std::memory_order_relaxed)) {
      FCanceled = true;
      break;
    }
    n = FReader.ReadProcessed(buffer.get(), kBlockBytes);
    if (n > 0 && !write(n)) return;
    if (!HandOver(Percent())) FCanceled = true;  // the UI runs nothing more
  }
  if (FCanceled) return;  // the output is deleted: its tail does not matter
  // What the hook produced at the end of the stream (the engine's last output).
  const uint32_t rest = FReader.TakeRemainder(buffer.get());
  if (rest > 0 && !write(rest)) return;
  HandOver(Percent(), true);
}

void Tsaver::Finish(std::unique_ptr<Writer> writer) {
  if (FCancel.load(std::memory_order_relaxed)) FCanceled = true;
  if (writer) {
    if (!writer->Close() && !FCanceled) Fail(writer->Error(), writer->ErrorDetail());
    writer.reset();
  }
  if (FCanceled && !FResult.OutputName.empty()) {
    std::error_code ec;
    fs::remove(FResult.OutputName, ec);
  }
  try {
    FReader.Seek(0);
  } catch (const std::exception& e) {
    if (!FCanceled) Fail(e.what(), {}, true);
  } catch (...) {
    if (!FCanceled) Fail("The save failed.");
  }

  // The companion belongs to a finished output only: a cancelled or failed
  // save leaves none behind.
  if (!FCanceled && !FFailed) CarryCompanion();

  FResult.Outcome = FCanceled ? TSaveOutcome::soCanceled
                    : FFailed ? TSaveOutcome::soFailed
                              : TSaveOutcome::soCompleted;
  FResult.Total = FTotal;
  auto onFinish = OnFinish;
  const TSaveResult result = FResult;
  FFinished.store(true, std::memory_order_release);
  // From here on the saver may be destroyed by its owner, which first waits
  // for this thread to end: nothing but locals is touched.
  if (onFinish) UIDispatcher().Post([onFinish, result] { onFinish(result); });
}

void Tsaver::CarryCompanion() {
  const std::string in = FindCdgCompanion(FSettings.SourceName);
  if (in.empty()) return;
  const std::string out = ChangeFileExt(FResult.OutputName, ".cdg");
  if (SameFile(out, in) || SameFile(out, FSettings.SourceName)) {
    FResult.CompanionNote =
        "The CD+G companion was not carried over: \"" + out + "\" is the source's own companion.";
    return;
  }
  try {
    StretchCdgFile(in, out, FSettings.TempoPercent);
    FResult.CompanionName = out;
  } catch (const std::exception& e) {
    FResult.CompanionNote = std::string("The CD+G companion was not carried over: ") + e.what();
  }
}

}  // namespace tvx
