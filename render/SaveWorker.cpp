#include "render/SaveWorker.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "core/FrontEnd.h"
#include "input/ReaderChain.h"
#include "render/Mp3Writer.h"
#include "render/SavePipeline.h"
#include "render/WavWriter.h"
#include "render/Writer.h"
#include "render/cdgcompanion.h"

namespace tvx {

TSaveStart StartSave(const TSaveRequest& request, const std::string& sourcePath) {
  TSaveStart start;
  TSaveSettings& s = start.Settings;
  s.FileKind = request.FileKind;
  s.TargetName = OutputNameOf(request.TargetName, request.FileKind);
  s.SourceName = request.SourceName;
  s.TempoPercent = CombinedTempoPercent(request.SpeedPercent, request.TempoPercent);
  s.Bitrate = request.Bitrate;
  if (!request.SourceName.empty() && SameFile(s.TargetName, request.SourceName)) {
    start.Refusal = kOverwriteOriginal;
    return start;
  }
  start.Companion = CompanionToReplace(request.SourceName, s.TargetName);
  // Through the file kept open when there is one, as the decoders read it.
  if (!request.SourceName.empty())
    s.Tags = ReadMediaTags(sourcePath.empty() ? request.SourceName : sourcePath);
  return start;
}

void TSaveStart::TakeChain(const WAVEFORMATEX& chainFormat, int32_t lengthMs) {
  Settings.SaveFormat = MakeWaveFormat(WAVE_FORMAT_PCM, chainFormat.nSamplesPerSec,
                                       chainFormat.nChannels, chainFormat.wBitsPerSample);
  Settings.LengthMs = lengthMs;
}

Tsaver::Tsaver(TBufferedReader& reader, TSaveSettings settings)
    : FReader(reader), FSettings(std::move(settings)) {}

Tsaver::~Tsaver() { Stop(); }

void Tsaver::Fail(const std::string& message, const std::string& detail, bool inSource) {
  if (FFailed) return;  // the first failure is the one that explains
  FFailed = true;
  FResult.Error = message;
  FResult.ErrorDetail = detail;
  FResult.SourceFailed = inSource;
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
  const int64_t to = FSettings.ToMs >= 0 ? FSettings.ToMs : FSettings.LengthMs;
  const int64_t length = to - FSettings.FromMs;
  if (length <= 0) return 0;
  const int64_t readMs = FReader.GetPosition() / kUnitsPerMs - FSettings.FromMs;
  const int64_t pass = std::clamp<int64_t>(readMs * 100 / length, 0, 100);
  return static_cast<int32_t>((FPass * 100 + pass) / std::max(FSettings.Passes, 1));
}

void Tsaver::Failed(const std::exception* e, bool inCleanUp) {
  if (inCleanUp) {
    // Rewinding the source after the work.
    if (!FCanceled) Fail(e ? e->what() : "The save failed.", {}, e != nullptr);
  } else if (e) {
    Fail(e->what(), {}, dynamic_cast<const EAudioReadError*>(e) != nullptr);
  } else {
    Fail("The save failed.");
  }
}

void Tsaver::Work() {
  const bool mp3 = FSettings.FileKind == 1;
  const std::string target = OutputNameOf(FSettings.TargetName, FSettings.FileKind);
  FTarget = target;
  // Never write over the source or its companion, also not through a link.
  const std::string sourceCdg = FindCdgCompanion(FSettings.SourceName);
  if (SameFile(target, FSettings.SourceName) || (!sourceCdg.empty() && SameFile(target, sourceCdg)))
    return Fail(kOverwriteOriginal);
  // A companion the user did not name is replaced only when the front end
  // asked: refused before anything is written.
  if (!FSettings.ReplaceCompanion) {
    const std::string existing = CompanionToReplace(FSettings.SourceName, target);
    if (!existing.empty()) {
      Fail(kCompanionExists);
      FResult.ErrorFile = existing;
      return;
    }
  }

  ToSectionStart();
  if (mp3) {
    auto w = std::make_unique<MP3writer>(target, FSettings.SaveFormat, FSettings.Bitrate,
                                         FSettings.Tags);
    FResult.BitrateUsed = w->BitrateUsed();
    FResult.OutSampleRate = w->OutSampleRate();
    FWriter = std::move(w);
  } else {
    FWriter = std::make_unique<WAVwriter>(target, FSettings.SaveFormat, WAVwriter::kMaxDataSize,
                                          FSettings.Tags);
  }
  FResult.OutputName = FWriter->FileName;

  // The first hand-over clears what a previous save left on show.
  if (!HandOver(0, true)) {
    FCanceled = true;
    return;
  }

  for (FPass = 0; FPass < std::max(FSettings.Passes, 1) && !FCanceled && !FFailed; ++FPass) {
    if (FPass > 0) ToSectionStart();
    if (FSettings.OnPass) FSettings.OnPass(FPass);
    WritePass();
  }
}

void Tsaver::ToSectionStart() {
  FReader.Seek(int64_t{FSettings.FromMs} * kUnitsPerMs);
  FReader.SetSectionEnd(FSettings.ToMs < 0 ? -1 : int64_t{FSettings.ToMs} * kUnitsPerMs);
}

void Tsaver::WritePass() {
  // Each refill is written and its progress handed over on its own, as a
  // ReadProcessed loop would.
  RunSavePipeline(
      FReader, [this] { return Percent(); },
      [&](const uint8_t* data, uint32_t bytes, int32_t percent, bool last) {
        if (Canceled()) {
          FCanceled = true;
          return false;
        }
        const int32_t added = bytes ? FWriter->Write(data, static_cast<int32_t>(bytes)) : 0;
        if (added < 0) {
          // The writer has stopped: nothing more is read or written.
          Fail(FWriter->Error(), FWriter->ErrorDetail());
          FWriterFailed = true;
          return false;
        }
        FTotal += added;
        FPcmBytes += bytes;
        if (FSettings.SaveFormat.nBlockAlign)
          FResult.Frames += bytes / FSettings.SaveFormat.nBlockAlign;
        if (!HandOver(percent, last)) {
          FCanceled = true;  // the UI runs nothing more
          return false;
        }
        return true;
      });
}

void Tsaver::CleanUp() {
  if (Canceled()) FCanceled = true;
  FReader.SetSectionEnd(-1);
  FReader.Seek(0);
}

void Tsaver::Conclude() noexcept {
  // The output and its companion are written beside their targets and put in
  // place only here, the audio first: a cancelled or failed save leaves the
  // user's files as they were and no partial file behind.
  std::unique_ptr<TOutputFile> companion;
  if (FWriter && !FCanceled && !FFailed) companion = PrepareCompanion();
  if (FWriter) {
    // A writer that failed knows whether what it holds is whole (a WAV at its
    // size limit); any other failure's output is dropped.
    if (FCanceled || (FFailed && !FWriterFailed)) FWriter->Discard();
    if (!FWriter->Close() && !FCanceled) Fail(FWriter->Error(), FWriter->ErrorDetail());
    FWriter.reset();
  }
  if (companion && !FCanceled && !FFailed) {
    if (companion->Commit())
      FResult.CompanionName = FCompanionName;
    else
      FResult.CompanionNote = "The CD+G companion was not carried over: Cannot write file \"" +
                              FCompanionName + "\". " + std::strerror(companion->LastErrno());
  }
  companion.reset();

  FResult.Outcome = FCanceled ? TSaveOutcome::soCanceled
                    : FFailed ? TSaveOutcome::soFailed
                              : TSaveOutcome::soCompleted;
  FResult.Total = FTotal;
}

std::unique_ptr<TOutputFile> Tsaver::PrepareCompanion() {
  const std::string in = FindCdgCompanion(FSettings.SourceName);
  if (in.empty()) return nullptr;
  if (FSettings.Passes > 1) {
    FResult.CompanionNote =
        "The CD+G companion was not carried over: a practice track plays its section again "
        "at other tempos.";
    return nullptr;
  }
  FCompanionName = CompanionName(FResult.OutputName);
  if (SameFile(FCompanionName, in) || SameFile(FCompanionName, FSettings.SourceName)) {
    FResult.CompanionNote = "The CD+G companion was not carried over: \"" + FCompanionName +
                            "\" is the source's own companion.";
    return nullptr;
  }
  const bool section = FSettings.FromMs > 0 || FSettings.ToMs >= 0;
  const uint32_t frameBytes = FSettings.SaveFormat.nBlockAlign;
  const int64_t packets =
      frameBytes ? CdgPacketsForAudio(FPcmBytes / frameBytes, FSettings.SaveFormat.nSamplesPerSec)
                 : 0;
  if (section && packets == 0) {
    FResult.CompanionNote =
        "The CD+G companion was not carried over: the section holds no audio to show it with.";
    return nullptr;
  }
  try {
    auto out = std::make_unique<TOutputFile>(FCompanionName);
    if (section)
      StretchCdgSection(in, *out, FSettings.TempoPercent, FSettings.FromMs, packets);
    else
      StretchCdgFile(in, *out, FSettings.TempoPercent);
    return out;
  } catch (const std::exception& e) {
    FResult.CompanionNote = std::string("The CD+G companion was not carried over: ") + e.what();
  }
  return nullptr;
}

}  // namespace tvx
