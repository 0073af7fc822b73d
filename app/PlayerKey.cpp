// "Detect key" in the window's right-click menu and the key label in the display:
// the key worker runs as the BPM one does (beside playback on a reader of its
// own over the loaded source, another run held back, the result handed to the
// UI thread), and the label shows the key found
// and, once the pitch or the speed is changed, the key heard. UI thread.
#include <QAction>
#include <QMenu>
#include <QPointer>

#include "app/dialogs/MessageBoxes.h"
#include "app/player.h"
#include "input/ReaderChain.h"
#include "tempo/KeyDetect.h"
#include "widgets/aaLabel.h"
#include "widgets/skin.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {
const QString kHeldForKey = QStringLiteral("held back while the key is being detected");
// The key shares the file name's row of the display, at its right end; the
// name gives way while a key is shown.
constexpr int kRowLeft = 20, kRowTop = 112, kRowWidth = 361, kRowHeight = 12;
constexpr int kKeyWidth = 160, kGap = 6;
// FSongTonic after a run that found no key (-1: none measured yet).
constexpr int kNoKeyFound = -2;
}  // namespace

void TPlayerForm::AddKeyMenu(QMenu* menu) {
  FKeyAction = new QAction(QStringLiteral("Detect key"), this);
  FKeyAction->setObjectName(QStringLiteral("keyAction"));
  FKeyAction->setToolTip(QStringLiteral("Find the key of the song"));
  FKeyAction->setEnabled(false);  // until a file is open
  connect(FKeyAction, &QAction::triggered, this,
          [this] { RunCommand(this, [this] { KeyCommand(); }); });
  menu->addAction(FKeyAction);

  keyLabel = new TaaLabel(QString(), this);
  keyLabel->setGeometry(kRowLeft + kRowWidth - kKeyWidth, kRowTop, kKeyWidth, kRowHeight);
  keyLabel->setFontFace(LoadLabelFont(), 11);
  keyLabel->setColor(Qt::black);
  keyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  keyLabel->setToolTip(
      QStringLiteral("Key of the song, and the key heard after the pitch and speed changes"));
}

void TPlayerForm::KeyCommand() {
  if (!HaveReader() || WorkerRunning()) return;
  int32_t lengthMs = 0;
  if (!MakeWorkerChain(false, lengthMs)) return;
  FKey = std::make_unique<TKey>(FWorkerRoad->Reader());
  QPointer<TPlayerForm> self(this);
  TKey* worker = FKey.get();
  FKey->OnFinish = [self, worker](const TKeyResult& result) {
    if (self && self->FKey.get() == worker) self->KeyFinished(result);
  };
  HoldBackCommands(kHeldForKey);
  FKey->Start();
}

void TPlayerForm::KeyFinished(const TKeyResult& result) {
  FKey.reset();
  // A failed or stopped run leaves the label as it was.
  if (result.Ok) {
    FSongTonic = result.Found ? result.Key.tonic : kNoKeyFound;
    FSongMinor = result.Key.minor;
    ShowKey();
  }
  WorkerEnded();
  TuningMeasured(result);
}

void TPlayerForm::ShowKey() {
  // The chords move with the key heard, paused or playing.
  ShowChords(static_cast<int32_t>(HeardPositionMs()));
  if (!keyLabel) return;
  QString text;
  if (FSongTonic == kNoKeyFound) {
    text = QString::fromUtf8(kNoKeyText);
  } else if (FSongTonic >= 0) {
    const double shift = HeardShiftSemitones(pitch_bar->value(), FFineCents, speed_bar->value());
    text = QString::fromStdString(HeardKeyText({FSongTonic, FSongMinor}, shift));
  }
  keyLabel->setText(text);
  if (namelabel)
    namelabel->resize(text.isEmpty() ? kRowWidth : kRowWidth - kKeyWidth - kGap, kRowHeight);
}

void TPlayerForm::StopKeyWorker() {
  if (!FKey) return;
  // The key worker hands nothing over before its end: a cancel and a join do.
  FKey->Cancel();
  FKey->Wait();
  FKey.reset();
}

}  // namespace tvx::app
