// The songs around the open one: "Open recent" (the last songs opened, in
// the right-click menu and on Ctrl+1 ... Ctrl+9), and next and previous song
// in the folder list (Ctrl+Right, Ctrl+Left and the media controls), which is
// the open song's folder in a file manager's order, or the files dropped
// together. A file that will not open is passed over without a box, and a
// song that was playing goes on playing. UI thread only.
#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>

#include "app/SongFolder.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/player.h"
#include "widgets/pngButton.h"

namespace tvx::app {

namespace {

// Keeps what the boxes would have said while a file is tried quietly.
class TQuietBoxes : public TMessageBoxes {
 public:
  TQuietBoxes() : FPrevious(&MessageBoxes()) { SetMessageBoxes(this); }
  ~TQuietBoxes() override { SetMessageBoxes(FPrevious); }
  TQuietBoxes(const TQuietBoxes&) = delete;
  TQuietBoxes& operator=(const TQuietBoxes&) = delete;
  void Information(QWidget*, const QString&) override { FFailed = true; }
  void Error(QWidget*, const QString&) override { FFailed = true; }
  bool Question(QWidget*, const QString&) override { return false; }
  bool Failed() const { return FFailed; }

 private:
  TMessageBoxes* FPrevious;
  bool FFailed = false;
};

constexpr int kRecentKeys = 9;  // Ctrl+1 ... Ctrl+9
constexpr qint64 kListFreshMs = 2'000;

QString OpenSongName(const TSongDeck& deck) {
  if (deck.FileName().empty()) return {};
  return QFileInfo(QString::fromStdString(deck.FileName())).absoluteFilePath();
}

// Opens file without a box: true when it is now the open song.
bool OpenQuietly(TPlayerForm& form, const QString& file) {
  TQuietBoxes quiet;
  form.openfile(file);
  return !quiet.Failed() && OpenSongName(form.Deck()) == file;
}

}  // namespace

void TPlayerForm::AddRecentMenu(QMenu* menu) {
  FRecent = LoadRecentSongs();
  FRecentMenu = menu->addMenu(QStringLiteral("Open recent"));
  FRecentMenu->setObjectName(QStringLiteral("recentMenu"));
  FRecentMenu->setToolTipsVisible(true);
  // Filled as it opens, so that a song gone since shows as gone.
  connect(FRecentMenu, &QMenu::aboutToShow, this, [this] {
    FRecentMenu->clear();
    if (FRecent.isEmpty()) FRecentMenu->addAction(QStringLiteral("(none yet)"))->setEnabled(false);
    for (qsizetype i = 0; i < FRecent.size(); ++i) {
      const QString& song = FRecent[i];
      const bool present = QFileInfo(song).isFile();
      const QString number =
          i < kRecentKeys ? QStringLiteral("&%1  ").arg(i + 1) : QStringLiteral("    ");
      QAction* entry = FRecentMenu->addAction(number + QFileInfo(song).fileName() +
                                              (present ? QString() : QStringLiteral(" (gone)")));
      entry->setToolTip(present ? song : song + QStringLiteral(": no such file"));
      entry->setEnabled(present);
      if (i < kRecentKeys) entry->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + int(i))));
      const int index = static_cast<int>(i);
      connect(entry, &QAction::triggered, this,
              [this, index] { RunCommand(this, [this, index] { OpenRecent(index); }); });
    }
  });

  auto key = [this](const QString& name, const QKeySequence& sequence, std::function<void()> run) {
    auto* action = new QAction(name, this);
    action->setObjectName(name);
    action->setShortcut(sequence);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, run] { RunCommand(this, run); });
    addAction(action);
  };
  for (int i = 0; i < kRecentKeys; ++i)
    key(QStringLiteral("recent%1").arg(i + 1), QKeySequence(Qt::CTRL | (Qt::Key_1 + i)),
        [this, i] { OpenRecent(i); });
  key(QStringLiteral("nextSong"), QKeySequence(Qt::CTRL | Qt::Key_Right),
      [this] { OpenNeighbourSong(1); });
  key(QStringLiteral("previousSong"), QKeySequence(Qt::CTRL | Qt::Key_Left),
      [this] { OpenNeighbourSong(-1); });
}

void TPlayerForm::RecentSongOpened(const QString& fileName) {
  FRecent = WithRecentSong(FRecent, fileName);
  SaveRecentSongs(FRecent);
  // A song opened from elsewhere leaves the dropped files' list.
  if (!FDroppedSongs.contains(QFileInfo(fileName).absoluteFilePath())) FDroppedSongs.clear();
}

void TPlayerForm::OpenRecent(int index) {
  // Held back with the Open button (a save is writing).
  if (index < 0 || index >= FRecent.size() || !openbutton->isEnabled()) return;
  // A song gone since gets the open's own box ("no such file").
  openfile(FRecent[index]);
}

bool TPlayerForm::HasNeighbourSong(int step) const {
  const QString song = OpenSongName(FDeck);
  if (song.isEmpty()) return false;
  // The media controls ask four times a second: the folder is read again
  // only for another song or after a while (files come and go).
  static struct {
    QString song;
    QStringList dropped, files;
    QElapsedTimer age;
  } seen;
  if (seen.song != song || seen.dropped != FDroppedSongs || !seen.age.isValid() ||
      seen.age.elapsed() > kListFreshMs) {
    seen.song = song;
    seen.dropped = FDroppedSongs;
    seen.files = FolderListFor(FDroppedSongs, song);
    seen.age.start();
  }
  const QStringList& files = seen.files;
  return NeighbourSong(files, files.indexOf(song), step, [](const QString&) { return true; })
      .has_value();
}

bool TPlayerForm::OpenNeighbourSong(int step) {
  const QString song = OpenSongName(FDeck);
  if (song.isEmpty() || !openbutton->isEnabled()) return false;
  const bool playing = TransportState() == chPlaying;
  const QStringList files = FolderListFor(FDroppedSongs, song);
  const auto opened = NeighbourSong(files, files.indexOf(song), step, [this](const QString& file) {
    return OpenQuietly(*this, file);
  });
  if (!opened) return false;
  if (playing) buttonPlayClick();
  return true;
}

void TPlayerForm::DropSongs(const QStringList& paths) {
  if (paths.isEmpty()) return;
  // One file: opened as the Open button would, with a box when it fails.
  if (paths.size() == 1 && !QFileInfo(paths.front()).isDir()) return openfile(paths.front());
  const QStringList songs = DroppedSongList(paths);
  // Nothing to walk (an empty folder): the open's own box says why.
  if (songs.isEmpty()) return openfile(paths.front());
  const bool playing = TransportState() == chPlaying;
  const auto opened =
      NeighbourSong(songs, -1, 1, [this](const QString& file) { return OpenQuietly(*this, file); });
  if (!opened) {
    MessageBoxes().Error(
        this, OpenFailureText(paths.front(), {},
                              QStringLiteral("nothing there is a song this program can read")));
    return;
  }
  FDroppedSongs = songs;
  if (playing) buttonPlayClick();
}

}  // namespace tvx::app
