// The save worker: runs the open file's reader chain, with the processing hook
// the caller installed, into a WAV or MP3 writer on a thread of its own, hands
// its progress to the UI thread and carries a CD+G companion over. Made, started
// and cancelled from the UI thread; while it runs the reader chain, the engine
// and the enhancers belong to the worker. Inside, the worker writes while two
// helper threads of its own decode (the reader) and process (the hook), a few
// blocks ahead of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Worker.h"
#include "input/MediaTags.h"
#include "input/WaveFormat.h"
#include "render/SaveRules.h"

namespace tvx {

class TBufferedReader;
class TOutputFile;
class Writer;

// What a save needs to know, passed in rather than read from the player's
// globals so that the engine does not depend on the application.
struct TSaveSettings {
  int32_t FileKind = 2;      // 1: MP3; any other value: WAV
  std::string TargetName;    // output name; the writer gives it its extension
  std::string SourceName;    // the open file: finds its CD+G companion
  int32_t TempoPercent = 0;  // overall speed change, for the companion only
  int32_t Bitrate = 128;     // kbit/s, MP3 only
  WAVEFORMATEX SaveFormat;   // the 16-bit PCM the reader chain delivers
  int32_t LengthMs = 0;      // the source's length, for the percent
  // Least time between two progress hand-overs, in ms; the first and the last
  // always go. 0: every change. Each hand-over waits for the UI thread, so a
  // front end whose round trip costs more than a block's work sets one.
  int32_t ProgressIntervalMs = 0;
  // The save may replace an existing CD+G companion beside the output (the
  // user agreed); without it such a save fails before it writes anything.
  bool ReplaceCompanion = false;
  // The section saved, in ms of the source: from FromMs to ToMs (-1: to the
  // end). The CD+G companion is cut to the same stretch.
  int32_t FromMs = 0;
  int32_t ToMs = -1;
  // The source's tags, carried into the output.
  TMediaTags Tags;
  // A practice track: the section written this many times, one pass after
  // another, into the one output; no CD+G companion is carried over then.
  int32_t Passes = 1;
  // Worker thread, before each pass (0 first), the reader at the section's
  // start: sets up how that pass is processed (a speed trainer's tempo). The
  // hook's chain is the worker's then.
  std::function<void(int32_t pass)> OnPass;
};

// What a front end knows when the user asks for a save.
struct TSaveRequest {
  std::string TargetName;    // as the user named it
  int32_t FileKind = 2;      // 1: MP3; any other value: WAV
  std::string SourceName;    // the open file
  int32_t SpeedPercent = 0;  // the speed and tempo settings, percent each
  int32_t TempoPercent = 0;
  int32_t Bitrate = 128;  // kbit/s, MP3 only
};

// A save's start, the same for the window's save command, tonvarix-cli render
// and the batch: what is refused before the worker runs, and the settings it
// takes, the source's tags among them.
struct TSaveStart {
  // Not empty: the save is refused with this message (kOverwriteOriginal),
  // about Settings.TargetName.
  std::string Refusal;
  // An existing file the save's CD+G companion would replace: the front end
  // asks or refuses, and sets Settings.ReplaceCompanion when the user agreed.
  std::string Companion;
  // TargetName is the file the save writes; SaveFormat and LengthMs come with
  // TakeChain.
  TSaveSettings Settings;

  // The open chain's part: the 16-bit integer PCM it delivers (its
  // OutputFormat keeps the source's tag, which for a float source would make
  // a WAV header describe 16-bit floats) and its length in ms.
  void TakeChain(const WAVEFORMATEX& chainFormat, int32_t lengthMs);
};
// sourcePath: what the source's tags are read through (a kept source's
// descriptor path); empty: SourceName.
TSaveStart StartSave(const TSaveRequest& request, const std::string& sourcePath = {});

// One progress hand-over.
struct TSaveProgress {
  int32_t Percent = 0;     // of the source read, 0 ... 100
  int64_t Total = 0;       // bytes the writer added to the output so far
  std::string SizeText;    // SizeText(Total)
  std::string OutputName;  // the file being written
};

enum class TSaveOutcome { soCompleted, soCanceled, soFailed };

struct TSaveResult {
  TSaveOutcome Outcome = TSaveOutcome::soFailed;
  // A failed save: the system's message and the operating system's reason (may
  // be empty). A failed or cancelled save leaves the output name (and the
  // companion beside it) as they were before, with no partial file behind;
  // only a WAV cut at its 4 GB size limit is put in place, whole.
  std::string Error;
  std::string ErrorDetail;
  std::string ErrorFile;      // the file the failure is about: the source or the output
  bool SourceFailed = false;  // ErrorFile is the source: reading it failed
  std::string OutputName;     // the file written (empty when it was never created)
  int64_t Total = 0;          // bytes the writer added, as the progress counted them
  int64_t Frames = 0;         // frames of processed audio handed to the writer
  int32_t BitrateUsed = 0;    // MP3: the bitrate LAME encoded at, kbit/s
  int32_t OutSampleRate = 0;  // MP3: the rate LAME encoded at, Hz
  // The CD+G companion written beside the output, if any, and why one that
  // exists beside the source was not carried over (a failure of that step only).
  std::string CompanionName;
  std::string CompanionNote;
};

// Start, Cancel, Finished, Wait, Result and OnFinish are TWorker's. Cancel
// (any thread): the worker stops before its next block and drops what it
// wrote, so the output name stays as it was. Wait: not on the UI thread while
// the worker may still hand progress over to it.
class Tsaver final : public TWorker<TSaveResult> {
 public:
  // reader: the open file's chain with the processing hook installed; it is
  // the worker's from Start until OnFinish. The worker rewinds it before its
  // first block and again after its last.
  Tsaver(TBufferedReader& reader, TSaveSettings settings);
  // Cancels and waits for the worker. A worker waits for its progress
  // hand-overs on the UI thread: destroy a running saver there only after
  // OnFinish has run (or once the dispatcher has shut down).
  ~Tsaver() override;

  // Run on the UI thread; the worker waits until it has run. It is handed
  // over only when the percent or the size text has changed.
  std::function<void(const TSaveProgress&)> OnProgress;

 private:
  void Work() override;
  // The reader at the section's start, its end set.
  void ToSectionStart();
  // One pass of the section through the pipeline into the writer.
  void WritePass();
  // The reader rewound and its section cleared.
  void CleanUp() override;
  void Failed(const std::exception* e, bool inCleanUp) override;
  // The output and its companion put in place, or dropped.
  void Conclude() noexcept override;
  // The companion written beside its target, not yet in place; none when the
  // source has none or it could not be made (CompanionNote says why).
  std::unique_ptr<TOutputFile> PrepareCompanion();
  int32_t Percent() const;
  // False when the UI runs nothing more: the worker then stops as if cancelled.
  // always: hand over even within ProgressIntervalMs of the last one.
  bool HandOver(int32_t percent, bool always = false);
  // inSource: the failure is the source's (a reader error), not the output's.
  void Fail(const std::string& message, const std::string& detail = {}, bool inSource = false);

  // Worker thread only, from Start until OnFinish.
  TBufferedReader& FReader;
  TSaveSettings FSettings;
  std::unique_ptr<Writer> FWriter;
  std::string FTarget;  // TargetName with the writer's extension
  std::string FCompanionName;
  int64_t FTotal = 0;
  int64_t FPcmBytes = 0;  // handed to the writer: the audio's length
  std::string FLastSizeText;
  int32_t FLastPercent = -1;
  std::chrono::steady_clock::time_point FLastHandOver;
  bool FFailed = false;
  bool FWriterFailed = false;  // the failure was the writer's own
  bool FCanceled = false;
  int32_t FPass = 0;  // the pass being written; read by Percent on the decode thread
};

}  // namespace tvx
