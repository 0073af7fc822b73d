// TPlayerForm's workers: the save and the BPM run, started from their buttons,
// and the holding back of the commands that would reach the reader chain, the
// engine or the enhancers while one runs. All of it on the UI thread; the
// workers' own threads reach the window only through the handed-over OnProgress
// and OnFinish.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "app/dialogs/CustomDialogs.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/processing.h"
#include "app/dialogs/savecommand.h"
#include "app/player.h"
#include "chain/ProcessChain.h"
#include "input/cbAudioFileRead.h"
#include "render/filesaver.h"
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

bool TPlayerForm::DeferEffect() {
  if (!WorkerRunning()) return false;
  FEffectsDeferred = true;
  return true;
}

Tprogressform* TPlayerForm::ProgressForm() {
  if (progressform) return progressform;
  if (!FOwnProgressForm) FOwnProgressForm = std::make_unique<Tprogressform>(this);
  return FOwnProgressForm.get();
}

void TPlayerForm::StopPlaybackForWorker() {
  FChain->ResetEnhancers();
  ClearSpectrumDisplay();
  FChannel->Stop();
}

void TPlayerForm::SaveButtonClick() {
  if (!HaveReader() || WorkerRunning() || !FSaveDialog) return;
  FSaveDialog->SetLoopOffered(FLoop.bMs >= 0);
  if (!FSaveDialog->Execute()) return;
  // Everything the save needs is taken now: what changes in the window while
  // it runs does not reach it.
  const int32_t bitrate = BitrateKbps(FSaveDialog->Prop1);
  TSaveStart start =
      StartSave({FSaveDialog->FileName().toStdString(), FileKindOf(FSaveDialog->FilterIndex()),
                 FChannel->FileName(), speed_bar->value(), tempo_bar->value(), bitrate});
  if (!start.Refusal.empty()) {
    MessageBoxes().Information(this, QString::fromStdString(start.Refusal));
    return;
  }
  // The output the user named; a companion beside it they did not: No saves
  // nothing.
  if (!start.Companion.empty() &&
      !MessageBoxes().Question(this, QString::fromStdString(CompanionQuestion(start.Companion))))
    return;
  start.Settings.ReplaceCompanion = !start.Companion.empty();
  start.TakeChain(FChannel->Reader()->OutputFormat, FChannel->Length());
  if (FSaveDialog->LoopOnly()) LoopSection(start.Settings.FromMs, start.Settings.ToMs);
  // The worker waits for every hand-over: one per display frame is all the
  // form can show, and keeps the save as fast as without a window.
  start.Settings.ProgressIntervalMs = kTimerIntervalMs;

  FChain->ClearEngine();
  StopPlaybackForWorker();
  Tprogressform* progress = ProgressForm();
  progress->SetOutputName(QString::fromStdString(start.Settings.TargetName));
  config.bitrate = bitrate;

  progress->OnCancel = [this] {
    if (FSaver) FSaver->Cancel();
  };
  FActiveProgress = progress;
  progress->Start();

  FSaver = std::make_unique<Tsaver>(*FChannel->Reader(), std::move(start.Settings));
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
    MessageBoxes().Error(this, text);
  } else if (result.Outcome == TSaveOutcome::soCompleted && !result.CompanionNote.empty()) {
    MessageBoxes().Information(this, QString::fromStdString(result.CompanionNote));
  }
}

void TPlayerForm::BPMButtonClick() {
  if (!HaveReader() || WorkerRunning()) return;
  StopPlaybackForWorker();
  FBPM = std::make_unique<TBPM>(*FChannel->Reader());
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
  if (result.Ok) bpmLabel->setText(QString::fromStdString(result.Text));
  WorkerEnded();
}

void TPlayerForm::WorkerEnded() {
  // The worker rewound the reader; what the chain holds from its run (the
  // flushed engine, the filters' history) must not be heard at the next Play.
  if (TBufferedReader* reader = HaveReader() ? FChannel->Reader() : nullptr) reader->ResetBuffer();
  FChain->ClearEngine();
  FChain->ResetEnhancers();
  ReleaseCommands();
  if (FEffectsDeferred) {
    FEffectsDeferred = false;
    SendEffects();
  }
  if (FCloseWhenIdle) QTimer::singleShot(0, this, [this] { close(); });
}

void TPlayerForm::HoldBackCommands(const QString& reason) {
  ReleaseCommands();
  for (QWidget* control : std::initializer_list<QWidget*>{
           PlayButton, PauseButton, StopButton, pbposition, openbutton, SaveButton, BPMButton,
           speed_bar, tempo_bar, pitch_bar, treble_bar, bass_bar}) {
    FHeld.push_back({control, control->isEnabled(), control->toolTip()});
    control->setEnabled(false);
    control->setToolTip(FHeld.back().hint.isEmpty() ? reason
                                                    : FHeld.back().hint + " (" + reason + ")");
  }
  setAcceptDrops(false);
}

void TPlayerForm::ReleaseCommands() {
  for (const THeldCommand& held : FHeld) {
    held.control->setEnabled(held.enabled);
    held.control->setToolTip(held.hint);
  }
  if (!FHeld.empty()) setAcceptDrops(true);
  FHeld.clear();
}

void TPlayerForm::StopWorkers() {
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
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace tvx::app
