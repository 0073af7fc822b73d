// The window's right-click menu: the options that have no place on the skin.
// Each group of entries is added by the code that owns what it switches, one
// call per group below, so the menu reads top to bottom as the user meets it.
#include <QContextMenuEvent>
#include <QMenu>

#include "app/SongWindow.h"
#include "app/player.h"

namespace tvx::app {

void TPlayerForm::BuildContextMenu() {
  FContextMenu = new QMenu(this);
  FContextMenu->setObjectName(QStringLiteral("contextMenu"));
  // Sound: the stretch engine, clipping, vocals.
  AddSoundMenu(FContextMenu);
  AddVocalsMenu(FContextMenu);
  // Practice: the A-B loop, settings per song.
  AddLoopMenu(FContextMenu);
  AddTuningMenu(FContextMenu);
  AddTrainerMenu(FContextMenu);
  AddSongMemoryMenu(FContextMenu);
  AddSongMenu(FContextMenu);
  AddRecentMenu(FContextMenu);
  // Karaoke: lyrics.
  AddLyricsMenu(FContextMenu);
  AddKeyMenu(FContextMenu);
  AddChordsMenu(FContextMenu);
}

void TPlayerForm::contextMenuEvent(QContextMenuEvent* event) {
  if (!FContextMenu || FContextMenu->isEmpty()) return;
  FContextMenu->popup(event->globalPos());
  event->accept();
}

}  // namespace tvx::app
