// Tuning to the instrument: the fine tune in cents beside the pitch slider's
// tenths (the "Tuning…" dialog; the keys are the pitch keys with Shift,
// app/PlayerKeys.cpp), and the recording's
// tuning read by the key worker's pass ("Detect tuning"), with one click to
// bring the song to the reference the user tunes to. The cents go to the
// chain with the pitch, into the pitch label and the key heard, and are kept
// per song with the other controls. UI thread only.
#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <algorithm>

#include "app/TuningDialog.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/WindowPlace.h"
#include "app/dialogs/utils.h"
#include "app/player.h"
#include "chain/EffectSettings.h"
#include "chain/ProcessChain.h"
#include "tempo/KeyDetect.h"
#include "widgets/aaLabel.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {

constexpr const char* kTuningGroup = "Tuning";
constexpr const char* kReferenceKey = "referenceHz";

int LoadReferenceHz() {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganization(),
                  SettingsApplication());
  store.beginGroup(kTuningGroup);
  const int hz = store.value(kReferenceKey, static_cast<int>(kConcertAHz)).toInt();
  return std::clamp(hz, static_cast<int>(kMinReferenceHz), static_cast<int>(kMaxReferenceHz));
}

void SaveReferenceHz(int hz) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganization(),
                  SettingsApplication());
  store.beginGroup(kTuningGroup);
  store.setValue(kReferenceKey, hz);
  store.endGroup();
  store.sync();
}

}  // namespace

void TPlayerForm::AddTuningMenu(QMenu* menu) {
  FReferenceHz = LoadReferenceHz();
  QAction* open = menu->addAction(QStringLiteral("Tuning\u2026"));
  open->setObjectName(QStringLiteral("tuningAction"));
  open->setToolTip(QStringLiteral("Fine tune, and the recording's tuning"));
  connect(open, &QAction::triggered, this,
          [this] { RunCommand(this, [this] { ShowTuningDialog(); }); });
}

void TPlayerForm::SetFineCents(int32_t cents) {
  cents = std::clamp(cents, TEffectSettings::kCentsRange.lo, TEffectSettings::kCentsRange.hi);
  if (!pitch_bar->isEnabled() || cents == FFineCents) return;
  FFineCents = cents;
  ChangeSettings([cents](TEffectSettings& s) { s.fineCents = cents; });
  scale_label->setText(PitchLabel(pitch_bar->value(), FFineCents));
  ShowKey();
  if (FTuningDialog) FTuningDialog->ShowCents(FFineCents);
  RememberSong();
}

void TPlayerForm::ShowTuningDialog() {
  if (!FTuningDialog) {
    FTuningDialog = new TTuningDialog(this);
    FTuningDialog->OnCents = [this](int cents) {
      RunCommand(this, [this, cents] { SetFineCents(cents); });
      // A value the window did not take (held back) is shown as it stands.
      FTuningDialog->ShowCents(FFineCents);
    };
    FTuningDialog->OnReference = [this](int hz) {
      FReferenceHz = hz;
      SaveReferenceHz(hz);
    };
    FTuningDialog->OnDetect = [this] { RunCommand(this, [this] { DetectTuning(); }); };
    FTuningDialog->OnCorrect = [this] { RunCommand(this, [this] { CorrectTuning(); }); };
    // Beside the window, so that the display and the pitch label stay in view.
    FTuningDialog->adjustSize();
    if (screen())
      FTuningDialog->move(
          PlaceBeside(frameGeometry(), FTuningDialog->size(), screen()->availableGeometry())
              .topLeft());
  }
  FTuningDialog->ShowCents(FFineCents);
  FTuningDialog->ShowReference(FReferenceHz);
  ShowTuning();
  FTuningDialog->show();
  FTuningDialog->raise();
  FTuningDialog->activateWindow();
}

void TPlayerForm::DetectTuning() {
  KeyCommand();
  ShowTuning();
}

void TPlayerForm::CorrectTuning() {
  if (!FTuning || !FTuning->Found) return;
  SetFineCents(CorrectionCents(FTuning->Cents, FReferenceHz, pitch_bar->value()));
}

void TPlayerForm::TuningForNewFile() {
  FTuning.reset();
  ShowTuning();
}

void TPlayerForm::TuningMeasured(const TKeyResult& result) {
  if (result.Ok) FTuning = result.Tuning;
  ShowTuning();
}

void TPlayerForm::ShowTuning() {
  if (!FTuningDialog) return;
  const bool detecting = FKey != nullptr;
  QString text;
  if (detecting)
    text = QStringLiteral("measuring\u2026");
  else if (!FTuning)
    text = HaveReader() ? QStringLiteral("not measured") : QStringLiteral("no song");
  else if (FTuning->Found)
    text = QString::fromStdString(TuningText(FTuning->Cents));
  else
    text = QStringLiteral("no tuning: ") + QString::fromStdString(FTuning->NoTuning);
  FTuningDialog->ShowReading(text, FTuning && FTuning->Found, detecting,
                             HaveReader() && !WorkerRunning());
}

}  // namespace tvx::app
