// The player's side of the "Song" window and the markers: the one place
// where TSongTransport is filled in from the window's own commands (the
// position heard, seeks that keep a pause, the A-B loop's path for a
// section), and the right-click menu's entry. UI thread only.
#include <QMenu>

#include "app/SongWindow.h"
#include "app/player.h"
#include "widgets/slider.h"

namespace tvx::app {

void TPlayerForm::AddSongMenu(QMenu* menu) {
  TSongTransport t;
  t.heardMs = [this] { return HeardPositionMs(); };
  t.lengthMs = [this]() -> double { return FDeck.Loaded() ? FDeck.LengthMs() : 0.0; };
  t.playing = [this] { return TransportState() == chPlaying; };
  t.rate = [this] {
    return (1.0 + speed_bar->value() / 100.0) * (1.0 + tempo_bar->value() / 100.0);
  };
  t.seek = [this](double ms) { SeekTo(static_cast<uint32_t>(std::max(0.0, ms)), true); };
  t.setSection = [this](double fromMs, double toMs) {
    SetLoopPoints(
        {static_cast<int32_t>(std::lround(fromMs)), static_cast<int32_t>(std::lround(toMs)), true});
  };
  t.section = [this](double& fromMs, double& toMs, bool& on) {
    const TLoopPoints p = LoopPoints();
    if (p.bMs < 0) return false;
    fromMs = std::max(p.aMs, 0);
    toMs = p.bMs;
    on = p.on;
    return true;
  };
  t.source = [this] { return FDeck.Source(); };
  FSongPractice = std::make_unique<TSongPractice>(std::move(t), this);
  menu->addAction(FSongPractice->WindowAction());
}

}  // namespace tvx::app
