// "Detect key" in the window's right-click menu and the key label beside BPM:
// the key worker runs as the BPM one does (playback stopped, the commands held
// back, the result handed to the UI thread), and the label shows the key found
// and, once the pitch or the speed is changed, the key heard. UI thread.
#include <QAction>
#include <QMenu>
#include <QPointer>

#include "app/dialogs/MessageBoxes.h"
#include "app/player.h"
#include "input/cbAudioFileRead.h"
#include "tempo/KeyDetect.h"
#include "widgets/aaLabel.h"
#include "widgets/skin.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {
const QString kHeldForKey = QStringLiteral("held back while the key is being detected");
const QString kNoKey = QStringLiteral("Key ---");
}  // namespace

void TPlayerForm::AddKeyMenu(QMenu* menu) {
  FKeyAction = new QAction(QStringLiteral("Detect key"), this);
  FKeyAction->setObjectName(QStringLiteral("keyAction"));
  FKeyAction->setToolTip(QStringLiteral("Find the key of the song"));
  FKeyAction->setEnabled(false);  // until a file is open
  connect(FKeyAction, &QAction::triggered, this,
          [this] { RunCommand(this, [this] { KeyCommand(); }); });
  menu->addAction(FKeyAction);

  // Under the time, left of the volume knob, in the labels' font.
  keyLabel = new TaaLabel(kNoKey, this);
  keyLabel->setGeometry(280, 68, 132, 12);
  keyLabel->setFontFace(LoadLabelFont(), 10);
  keyLabel->setColor(Qt::black);
  keyLabel->setToolTip(
      QStringLiteral("Key of the song, and the key heard after the pitch and speed changes"));
}

void TPlayerForm::KeyCommand() {
  if (!HaveReader() || WorkerRunning()) return;
  StopPlaybackForWorker();
  FKey = std::make_unique<TKey>(*FChannel->Reader());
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
    FSongTonic = result.Found ? result.Key.tonic : -1;
    FSongMinor = result.Key.minor;
    ShowKey();
  }
  WorkerEnded();
}

void TPlayerForm::ShowKey() {
  if (!keyLabel) return;
  if (FSongTonic < 0) {
    keyLabel->setText(kNoKey);
    return;
  }
  const double shift = HeardShiftSemitones(pitch_bar->value(), speed_bar->value());
  keyLabel->setText(QString::fromStdString(HeardKeyText({FSongTonic, FSongMinor}, shift)));
}

void TPlayerForm::StopKeyWorker() {
  if (!FKey) return;
  // The key worker hands nothing over before its end: a cancel and a join do.
  FKey->Cancel();
  FKey->Wait();
  FKey.reset();
}

}  // namespace tvx::app
