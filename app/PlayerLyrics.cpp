// The "Show lyrics" command: the lyrics window over the open song's CD+G
// companion, from the skin's button, the right-click menu or the key G. The
// command is there only while the open song has a companion that can be
// shown; otherwise its tooltip says why, and nothing interrupts playing.
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>

#include "app/CdgWindow.h"
#include "app/dialogs/WindowPlace.h"
#include "app/dialogs/utils.h"
#include "app/player.h"
#include "render/cdgcompanion.h"
#include "widgets/pngButton.h"

namespace tvx::app {

namespace {
const QString kShowLyrics = QStringLiteral("Show lyrics");
}

void TPlayerForm::AddLyricsMenu(QMenu* menu) {
  if (!FShowLyrics) {
    FShowLyrics = new QAction(kShowLyrics, this);
    FShowLyrics->setObjectName(QStringLiteral("showLyricsAction"));
    FShowLyrics->setShortcut(QKeySequence(Qt::Key_G));
    FShowLyrics->setShortcutContext(Qt::WindowShortcut);
    FShowLyrics->setEnabled(false);
    FShowLyrics->setToolTip(QStringLiteral("Show lyrics: the open song has no CD+G file"));
    connect(FShowLyrics, &QAction::triggered, this, [this] { ShowLyricsClick(); });
    addAction(FShowLyrics);
  }
  menu->addAction(FShowLyrics);
}

void TPlayerForm::FindLyrics(const QString& songFile) {
  FLyricsPackets.reset();
  QString notice;
  const std::string companion = FindCdgCompanion(songFile.toStdString());
  if (companion.empty()) {
    notice = QStringLiteral("the open song has no CD+G file");
  } else {
    try {
      FLyricsPackets = std::make_unique<TCdgPackets>(TCdgPackets::Load(companion));
    } catch (const std::exception& e) {
      notice = QFileInfo(QString::fromStdString(companion)).fileName() + QStringLiteral(": ") +
               QString::fromLocal8Bit(e.what());
    }
  }
  const QString tip = notice.isEmpty() ? kShowLyrics : kShowLyrics + QStringLiteral(": ") + notice;
  if (FShowLyrics) {
    FShowLyrics->setEnabled(FLyricsPackets != nullptr);
    FShowLyrics->setToolTip(tip);
  }
  if (LyricsButton) {
    LyricsButton->setEnabled(FLyricsPackets != nullptr);
    LyricsButton->setToolTip(notice.isEmpty() ? kShowLyrics + QStringLiteral(" (G)") : tip);
  }
  // A window open for the song before follows the new one, or goes.
  if (FLyrics) {
    if (FLyricsPackets)
      FLyrics->SetCompanion(*FLyricsPackets, QFileInfo(songFile).fileName());
    else
      FLyrics->hide();
  }
  FLyricsSong = QFileInfo(songFile).fileName();
}

void TPlayerForm::ShowLyricsClick() {
  if (!FLyricsPackets) return;
  if (!FLyrics) {
    // Until the channel reports the position heard, its reader's position.
    FLyrics = new TCdgWindow([this] { return HeardPositionMs(); }, this);
    FLyrics->AddWindowKeys(actions());
    FLyrics->SetCompanion(*FLyricsPackets, FLyricsSong);
    // The first time beside the window, on the screen; later where it was left.
    if (LyricsWindowGeometry().isEmpty() && screen())
      FLyrics->move(
          PlaceBeside(frameGeometry(), FLyrics->size(), screen()->availableGeometry()).topLeft());
  }
  FLyrics->show();
  FLyrics->raise();
  FLyrics->activateWindow();
}

}  // namespace tvx::app
