// TPlayerForm's workers: the save and the BPM run, started from their buttons,
// each on a reader chain (and for the save a processing chain) of its own over
// the loaded source, so that playback and every control go on meanwhile; only
// another save or BPM run waits. All of it on the UI thread; the workers' own
// threads reach the window only through the handed-over OnProgress and
// OnFinish. And the BPM label: the tempos a run found, and tap tempo.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <filesystem>

#include "app/dialogs/CustomDialogs.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/processing.h"
#include "app/dialogs/savecommand.h"
#include "app/player.h"
#include "chain/ProcessChain.h"
#include "input/KeptSource.h"
#include "input/ReaderChain.h"
#include "render/SaveWorker.h"
#include "render/cdgcompanion.h"
#include "tempo/KeyDetect.h"
#include "tempo/detector.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {

// Why the commands are held back, added to their tooltips.
const QString kHeldForSave = QStringLiteral("held back while the file is being saved");
const QString kHeldForBPM = QStringLiteral("held back while the tempo is being measured");

}  // namespace

Tprogressform* TPlayerForm::ProgressForm() {
  if (progressform) return progressform;
  if (!FOwnProgressForm) FOwnProgressForm = std::make_unique<Tprogressform>(this);
  return FOwnProgressForm.get();
}

bool TPlayerForm::MakeWorkerChain(bool withEffects, int32_t& lengthMs) {
  try {
    FWorkerRoad = FDeck.NewRoad(withEffects);
    lengthMs = FWorkerRoad->LengthMs();
  } catch (const std::exception& e) {
    WorkerEnded();
    MessageBoxes().Error(this,
                         OpenFailureText(QString::fromStdString(FDeck.FileName()),
                                         QString::fromStdString(e.what()), kNotPlayableCause));
    return false;
  }
  return true;
}

void TPlayerForm::SaveButtonClick() {
  if (!HaveReader() || WorkerRunning() || !FSaveDialog) return;
  // A song's first save is offered a name beside it; later ones of the same
  // song the name chosen last.
  FSaveDialog->OfferFor(QString::fromStdString(FDeck.FileName()));
  FSaveDialog->SetLoopOffered(FLoop.bMs >= 0);
  if (!FSaveDialog->Execute()) return;
  // Everything the save needs is taken now: what changes in the window while
  // it runs does not reach it.
  const int32_t bitrate = BitrateKbps(FSaveDialog->Prop1);
  const std::string typed = FSaveDialog->FileName().toStdString();
  const int32_t kind = FileKindOf(typed, FSaveDialog->FilterIndex());
  TSaveStart start =
      StartSave({typed, kind, FDeck.FileName(), speed_bar->value(), tempo_bar->value(), bitrate},
                FDeck.SourcePath());
  if (!start.Refusal.empty()) {
    MessageBoxes().Information(this, QString::fromStdString(start.Refusal));
    return;
  }
  // Each No saves nothing. The output first: one Enter on the name offered
  // again must not replace a song.
  const std::string& target = start.Settings.TargetName;
  std::error_code ec;
  if (std::filesystem::exists(target, ec) && !std::filesystem::is_directory(target, ec) &&
      !MessageBoxes().Question(this, QString::fromStdString(ReplaceQuestion(target))))
    return;
  // A companion beside it the user did not name.
  if (!start.Companion.empty() &&
      !MessageBoxes().Question(this, QString::fromStdString(CompanionQuestion(start.Companion))))
    return;
  start.Settings.ReplaceCompanion = !start.Companion.empty();
  // A companion this save does not write (the source has none) would be left
  // beside new audio it no longer matches; kept unless the user says remove.
  FStaleCompanion.clear();
  const std::string beside = CompanionName(target);
  if (FindCdgCompanion(FDeck.FileName()).empty() && std::filesystem::exists(beside, ec) &&
      MessageBoxes().Question(this, QString::fromStdString(StaleCompanionQuestion(beside))))
    FStaleCompanion = beside;
  int32_t lengthMs = 0;
  if (!MakeWorkerChain(true, lengthMs)) return;
  start.TakeChain(FWorkerRoad->Format(), lengthMs);
  if (FSaveDialog->LoopOnly()) LoopSection(start.Settings.FromMs, start.Settings.ToMs);
  // The worker waits for every hand-over: one per display frame is all the
  // form can show, and keeps the save as fast as without a window.
  start.Settings.ProgressIntervalMs = kTimerIntervalMs;

  Tprogressform* progress = ProgressForm();
  progress->SetOutputName(QString::fromStdString(start.Settings.TargetName));
  config.bitrate = bitrate;
  FSaveAskedKbps = kind == 1 ? bitrate : 0;
  FSaveSourceRate = start.Settings.SaveFormat.nSamplesPerSec;

  progress->OnCancel = [this] {
    if (FSaver) FSaver->Cancel();
  };
  FActiveProgress = progress;
  progress->Start();

  FSaver = std::make_unique<Tsaver>(FWorkerRoad->Reader(), std::move(start.Settings));
  QPointer<TPlayerForm> self(this);
  Tsaver* saver = FSaver.get();
  FSaver->OnProgress = [self, saver](const TSaveProgress& p) {
    if (!self || self->FSaver.get() != saver || !self->FActiveProgress) return;
    self->FActiveProgress->UpdateProgress(p.Percent, QString::fromStdString(p.SizeText));
  };
  FSaver->OnFinish = [self, saver](const TSaveResult& result) {
    if (self && self->FSaver.get() == saver) self->SaveFinished(result);
  };
  HoldBackCommands(kHeldForSave);
  FSaver->Start();
}

void TPlayerForm::SaveFinished(const TSaveResult& result) {
  FSaver.reset();  // its thread has done all it does
  if (FActiveProgress) {
    FActiveProgress->OnCancel = nullptr;
    FActiveProgress->Finish();
  }
  FActiveProgress = nullptr;
  WorkerEnded();
  if (FCloseWhenIdle) return;
  // A save that failed says so rather than leaving a partial file behind as if
  // it had worked.
  if (result.Outcome == TSaveOutcome::soFailed) {
    QString text = QString::fromStdString(result.Error);
    if (!result.ErrorDetail.empty()) text += "\n" + QString::fromStdString(result.ErrorDetail);
    // A source that failed mid-song is named as an opening that failed is.
    if (result.SourceFailed)
      text = OpenFailureText(QString::fromStdString(result.ErrorFile), {}, text);
    MessageBoxes().Error(this, text);
  } else if (result.Outcome == TSaveOutcome::soCompleted) {
    std::string notes;
    if (!FStaleCompanion.empty()) {
      std::error_code ec;
      if (!std::filesystem::remove(FStaleCompanion, ec) && ec)
        notes += FStaleCompanion + ": " + ec.message() + "\n";
    }
    if (FSaveAskedKbps > 0) {
      const std::string written =
          QFileInfo(QString::fromStdString(result.OutputName)).fileName().toStdString();
      notes += EncoderNotes(written, FSaveAskedKbps, result.BitrateUsed, FSaveSourceRate,
                            result.OutSampleRate);
    }
    notes += result.CompanionNote;
    while (!notes.empty() && notes.back() == '\n') notes.pop_back();
    if (!notes.empty()) MessageBoxes().Information(this, QString::fromStdString(notes));
  }
  FStaleCompanion.clear();
}

void TPlayerForm::OnReadError(const std::string& message) {
  // The channel has stopped and rewound: the window shows it stopped at the
  // start, then says why, once. The box waits for the timer's tick to end.
  OnEndPlay();
  ShowTransport();
  const QString text = OpenFailureText(QString::fromStdString(FDeck.FileName()), {},
                                       QString::fromStdString(message));
  QTimer::singleShot(0, this, [this, text] { MessageBoxes().Error(this, text); });
}

void TPlayerForm::BPMButtonClick() {
  if (!HaveReader() || WorkerRunning()) return;
  int32_t lengthMs = 0;
  if (!MakeWorkerChain(false, lengthMs)) return;
  FBPM = std::make_unique<TBPM>(FWorkerRoad->Reader());
  QPointer<TPlayerForm> self(this);
  TBPM* worker = FBPM.get();
  FBPM->OnFinish = [self, worker](const TBPMResult& result) {
    if (self && self->FBPM.get() == worker) self->BPMFinished(result);
  };
  HoldBackCommands(kHeldForBPM);
  FBPM->Start();
}

void TPlayerForm::BPMFinished(const TBPMResult& result) {
  FBPM.reset();
  // A failed or stopped run leaves the label as it was.
  if (result.Ok) {
    FMeasuredBpm = result.Folded;
    FBpmCandidates.clear();
    for (const TBPMCandidate& c : result.Candidates) FBpmCandidates.push_back(c.Folded);
    FBpmShown = 0;
    FBpmTapped = false;
    ShowBpm();
  }
  WorkerEnded();
}

namespace {

// The BPM label's presses, to the window; the label itself only draws.
class TBpmLabelPresses : public QObject {
 public:
  TBpmLabelPresses(QObject* parent, std::function<void(Qt::KeyboardModifiers)> onPress)
      : QObject(parent), FOnPress(std::move(onPress)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton) {
        FOnPress(press->modifiers());
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(Qt::KeyboardModifiers)> FOnPress;
};

// One steady clock for the taps, from the first.
int64_t TapClockMs() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}

}  // namespace

void TPlayerForm::SetUpBpmLabel() {
  bpmLabel->installEventFilter(new TBpmLabelPresses(
      bpmLabel, [this](Qt::KeyboardModifiers modifiers) { BpmLabelClick(modifiers); }));
  ShowBpmToolTip();
}

void TPlayerForm::BpmLabelClick(Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::ShiftModifier) {
    TapTempo();
    return;
  }
  if (FBpmCandidates.empty()) return;
  // From a tapped tempo back to the first found; else the next one round.
  FBpmShown = FBpmTapped ? 0 : (FBpmShown + 1) % FBpmCandidates.size();
  FBpmTapped = false;
  FMeasuredBpm = FBpmCandidates[FBpmShown];
  ShowBpm();
}

void TPlayerForm::TapTempo() { TapTempoAt(TapClockMs()); }

void TPlayerForm::TapTempoAt(int64_t ms) {
  TapsAfter(FTaps, ms);
  const float tapped = TappedBpm(FTaps);
  if (tapped <= 0.0f) return;
  FMeasuredBpm = tapped;
  FBpmTapped = true;
  ShowBpm();
}

void TPlayerForm::ShowBpmToolTip() {
  // A new song (no tempo yet) forgets the last one's tempos and taps.
  if (FMeasuredBpm <= 0.0f) {
    FBpmCandidates.clear();
    FBpmShown = 0;
    FBpmTapped = false;
    FTaps.clear();
  }
  bpmLabel->setToolTip(BpmToolTip(FBpmCandidates, FBpmShown, FBpmTapped));
}

void TPlayerForm::WorkerEnded() {
  FWorkerRoad.reset();
  ReleaseCommands();
  if (FCloseWhenIdle) QTimer::singleShot(0, this, [this] { close(); });
}

void TPlayerForm::HoldBackCommands(const QString& reason) {
  ReleaseCommands();
  for (QWidget* control : std::initializer_list<QWidget*>{SaveButton, BPMButton}) {
    FHeld.push_back({control, control->isEnabled(), control->toolTip()});
    control->setEnabled(false);
    control->setToolTip(FHeld.back().hint.isEmpty() ? reason
                                                    : FHeld.back().hint + " (" + reason + ")");
  }
  if (FKeyAction) FKeyAction->setEnabled(false);
}

void TPlayerForm::ReleaseCommands() {
  for (const THeldCommand& held : FHeld) {
    held.control->setEnabled(held.enabled);
    held.control->setToolTip(held.hint);
  }
  FHeld.clear();
  if (FKeyAction) FKeyAction->setEnabled(HaveReader());
}

void TPlayerForm::StopWorkers() {
  StopKeyWorker();
  StopChordsWorker();
  if (FSaver) FSaver->Cancel();
  if (FBPM) FBPM->Cancel();
  // A save hands its progress to this thread and waits for it: keep handing
  // over until the worker has finished (a shut-down dispatcher releases it).
  while ((FSaver && !FSaver->Finished()) || (FBPM && !FBPM->Finished()))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (FSaver) FSaver->Wait();
  if (FBPM) FBPM->Wait();
  FSaver.reset();
  FBPM.reset();
  FWorkerRoad.reset();
  if (FActiveProgress) {
    FActiveProgress->OnCancel = nullptr;
    FActiveProgress->Finish();
  }
  FActiveProgress = nullptr;
}

void TPlayerForm::closeEvent(QCloseEvent* event) {
  if (WorkerRunning()) {
    // A save is cancelled (its partial output deleted), a BPM run stopped; the
    // window closes once the worker has ended.
    FCloseWhenIdle = true;
    if (FSaver) FSaver->Cancel();
    if (FBPM) FBPM->Cancel();
    if (FKey) FKey->Cancel();
    if (FChords) FChords->Cancel();
    event->ignore();
    return;
  }
  // The song fades out now, while the event loop still refills its ring.
  FDeck.FadeOutAndWait();
  QWidget::closeEvent(event);
}

}  // namespace tvx::app
