// "Detect chords" in the window's right-click menu (an option, off until
// asked) and the chords in the display: the chords worker runs as the key
// one does (beside playback on a reader of its own over the loaded source,
// another run held back, the result handed to the UI thread), once for each
// file opened while the option is on; the display then shows the chord heard
// now and the next one, large enough to read from a music stand, moved and
// spelled with the pitch and speed heard, and the Song window's strip shows
// them all under the waveform, in the song's own time. UI thread.
#include <QAction>
#include <QMenu>
#include <QPointer>

#include "app/SongWindow.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/player.h"
#include "input/ReaderChain.h"
#include "tempo/Chords.h"
#include "widgets/aaLabel.h"
#include "widgets/skin.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {
const QString kHeldForChords = QStringLiteral("held back while the chords are being detected");
// Over the spectrum, which it leaves visible around the letters.
constexpr int kChordsLeft = 24, kChordsTop = 40, kChordsWidth = 250, kChordsHeight = 66;
constexpr int kChordsFontPx = 40;
}  // namespace

void TPlayerForm::AddChordsMenu(QMenu* menu) {
  FChordsAction = new QAction(QStringLiteral("Detect chords"), this);
  FChordsAction->setObjectName(QStringLiteral("chordsAction"));
  FChordsAction->setToolTip(
      QStringLiteral("Show the chord heard and the next one, for each song opened"));
  FChordsAction->setCheckable(true);
  connect(FChordsAction, &QAction::toggled, this, [this](bool on) {
    RunCommand(this, [this, on] {
      if (on) {
        ChordsCommand();
      } else {
        // A run ends by itself once cancelled, and hands nothing over.
        if (FChords) FChords->Cancel();
        FSongChords.clear();
        ShowChords(0);
        if (FSongPractice) FSongPractice->SetChords({}, nullptr);
      }
    });
  });
  menu->addAction(FChordsAction);

  chordLabel = new TaaLabel(QString(), this);
  chordLabel->setObjectName(QStringLiteral("chordLabel"));
  chordLabel->setGeometry(kChordsLeft, kChordsTop, kChordsWidth, kChordsHeight);
  chordLabel->setFontFace(LoadLabelFont(), kChordsFontPx, true);
  chordLabel->setColor(Qt::white);
  chordLabel->setAlignment(Qt::AlignCenter);
  chordLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPlayerForm::ChordsCommand() {
  FSongChords.clear();
  ShowChords(0);
  if (FSongPractice) FSongPractice->SetChords({}, nullptr);
  if (!FChordsAction || !FChordsAction->isChecked() || !HaveReader() || WorkerRunning()) return;
  int32_t lengthMs = 0;
  if (!MakeWorkerChain(false, lengthMs)) return;
  FChords = std::make_unique<TChords>(FWorkerRoad->Reader());
  FChordsSource = FDeck.Source().get();
  QPointer<TPlayerForm> self(this);
  TChords* worker = FChords.get();
  FChords->OnFinish = [self, worker](const TChordsResult& result) {
    if (self && self->FChords.get() == worker) self->ChordsFinished(result);
  };
  HoldBackCommands(kHeldForChords);
  FChords->Start();
}

void TPlayerForm::ChordsFinished(const TChordsResult& result) {
  FChords.reset();
  const bool wanted = FChordsAction && FChordsAction->isChecked();
  // Another file opened meanwhile: its own run follows.
  const bool sameFile = FChordsSource == FDeck.Source().get();
  if (result.Ok && wanted && sameFile) {
    FSongChords = result.Chords;
    FChordsKeyFound = result.Key.Found;
    FChordsKey = result.Key.Key;
    if (FSongPractice)
      FSongPractice->SetChords(FSongChords, FChordsKeyFound ? &FChordsKey : nullptr);
    ShowChords(static_cast<int32_t>(HeardPositionMs()));
  }
  WorkerEnded();
  if (wanted && !sameFile) ChordsCommand();
}

void TPlayerForm::ShowChords(int32_t positionMs) {
  const double shift = HeardShiftSemitones(pitch_bar->value(), FFineCents, speed_bar->value());
  if (FSongPractice) FSongPractice->SetChordShift(shift);
  if (!chordLabel) return;
  const double at = positionMs / 1000.0;
  size_t now = 0;
  while (now < FSongChords.size() && FSongChords[now].endSeconds <= at) ++now;
  if (now >= FSongChords.size()) {
    chordLabel->setText(QString());
    return;
  }
  const std::vector<TChordSegment> heard = HeardChords(
      {FSongChords.begin() + static_cast<std::ptrdiff_t>(now),
       FSongChords.begin() + static_cast<std::ptrdiff_t>(std::min(now + 2, FSongChords.size()))},
      shift, 1.0);
  const TMusicKey key = HeardKey(FChordsKey, shift).key;
  const TMusicKey* spelling = FChordsKeyFound ? &key : nullptr;
  QString text = QString::fromStdString(ChordSymbol(heard[0].chord, spelling));
  if (heard.size() > 1)
    text +=
        QStringLiteral("  \u2192 ") + QString::fromStdString(ChordSymbol(heard[1].chord, spelling));
  chordLabel->setText(text);
}

void TPlayerForm::StopChordsWorker() {
  if (!FChords) return;
  FChords->Cancel();
  FChords->Wait();
  FChords.reset();
}

}  // namespace tvx::app
