// Settings per song: with "Remember settings per song" on, the controls'
// values are stored for each song as they change and put back when the song
// is opened again, found by the song's content (app/SongMemory.h); a song the
// user has not changed while it was loaded is not stored. Off, an
// open neither resets nor re-sends the controls, as before. UI thread only.
#include <QAction>
#include <QMenu>
#include <QTimer>
#include <algorithm>

#include "app/player.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {

// The A-B loop as a song keeps it: a section with both ends, played looping
// when restored.
struct TSongLoop {
  int64_t fromMs = -1;
  int64_t toMs = -1;
};
TSongLoop SongLoopOfWindow(const TPlayerForm& form) {
  const TPlayerForm::TLoopPoints p = form.LoopPoints();
  if (p.bMs < 0) return {};
  return {std::max(p.aMs, 0), p.bMs};
}
void RestoreSongLoopInWindow(TPlayerForm& form, const TSongLoop& loop) {
  form.SetLoopPoints({static_cast<int32_t>(loop.fromMs), static_cast<int32_t>(loop.toMs), true});
}

// How long after the last change the store is written, in milliseconds.
constexpr int kSongSaveDelayMs = 1000;

}  // namespace

void TPlayerForm::AddSongMemoryMenu(QMenu* menu) {
  FSongMemory.Load();
  FSongSave = new QTimer(this);
  FSongSave->setSingleShot(true);
  FSongSave->setInterval(kSongSaveDelayMs);
  connect(FSongSave, &QTimer::timeout, this, [this] { FSongMemory.Flush(); });
  QAction* remember = menu->addAction(QStringLiteral("Remember settings per song"));
  remember->setObjectName(QStringLiteral("rememberPerSong"));
  remember->setCheckable(true);
  remember->setChecked(RememberPerSong());
  connect(remember, &QAction::toggled, this, [this](bool on) {
    SetRememberPerSong(on);
    FSongKey.clear();
    // Turned on with a song open: what the user has set now is that song's.
    if (on && FDeck.Loaded()) {
      FSongKey = SongKeyOf(QString::fromStdString(FDeck.FileName()));
      RememberSong();
    }
  });
  for (TSlider* s : {speed_bar, tempo_bar, pitch_bar, treble_bar, bass_bar})
    connect(s, &TSlider::valueChanged, this, [this] { RememberSong(); });
  connect(trackvolume, &TPNGSlider::valueChanged, this, [this] { RememberSong(); });
}

void TPlayerForm::SongOpened(const QString& fileName) {
  FSongMemory.Flush();
  FSongKey.clear();
  if (!RememberPerSong()) return;
  FSongKey = SongKeyOf(fileName);
  if (FSongKey.empty()) return;
  // A song is stored once the user changes something while it is loaded: the
  // controls it opens with are the last song's, not its own.
  if (const std::optional<TSongSettings> known = FSongMemory.Find(FSongKey))
    ApplySongSettings(*known);
}

void TPlayerForm::RememberSong() {
  if (FSongKey.empty() || FRestoringSong) return;
  FSongMemory.Put(FSongKey, CurrentSongSettings());
  FSongSave->start();
}

TSongSettings TPlayerForm::CurrentSongSettings() const {
  TSongSettings s;
  s.speed = speed_bar->value();
  s.tempo = tempo_bar->value();
  s.pitch = pitch_bar->value();
  s.treble = treble_bar->value();
  s.bass = bass_bar->value();
  s.volume = trackvolume->value();
  const TSongLoop loop = SongLoopOfWindow(*this);
  s.loopFromMs = loop.fromMs;
  s.loopToMs = loop.toMs;
  s.cents = FineCents();
  return s;
}

void TPlayerForm::ApplySongSettings(const TSongSettings& settings) {
  FRestoringSong = true;
  // Each slider's handler sends its value when it changes; the knob's level
  // is sent in any case, since the channel's open put it back to full.
  speed_bar->setValue(settings.speed);
  tempo_bar->setValue(settings.tempo);
  pitch_bar->setValue(settings.pitch);
  treble_bar->setValue(settings.treble);
  bass_bar->setValue(settings.bass);
  SetFineCents(settings.cents);
  trackvolume->setValue(settings.volume);
  trackVolumeChange();
  if (settings.HasLoop() && FDeck.HasChannel()) {
    // A loop beyond the song's end (the file was replaced by a shorter one)
    // is cut to the song; one left empty by that is dropped.
    const int64_t lengthMs = FDeck.LengthMs();
    const TSongLoop loop{std::min(settings.loopFromMs, lengthMs),
                         std::min(settings.loopToMs, lengthMs)};
    if (loop.toMs > loop.fromMs) RestoreSongLoopInWindow(*this, loop);
  }
  FRestoringSong = false;
}

}  // namespace tvx::app
