/*
 * Puts the player window on the session bus as an MPRIS media player. Two adaptors, one for each
 * interface, pass the bus's calls and property reads to TMpris, which turns them into the window's
 * own button clicks, seeks and opens. Playback and volume commands end in Publish, which a timer
 * runs too, so that changes made in the window itself reach the bus. Publish compares the state
 * now with what was last sent and signals only the difference. An empty FServiceName means that
 * nothing is registered, and both Publish and the destructor then do nothing.
 */
#include "app/Mpris.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/player.h"
#include "input/MediaTags.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"

namespace tvx::app {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// How often the window's own changes (its buttons, the end of the song, an
// open) are looked for, in milliseconds.
constexpr int kPublishIntervalMs = 250;
// The bus counts in microseconds and the window in milliseconds; multiply on the way out, divide
// on the way in.
constexpr qlonglong kUsPerMs = 1000;
// The volume knob's full turn; the bus's volume runs 0..1 along the knob.
constexpr double kKnobFull = 10000.0;

}  // namespace

// org.mpris.MediaPlayer2
class TMprisRoot : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  explicit TMprisRoot(TMpris& service) : QDBusAbstractAdaptor(&service), FService(service) {}
  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Tonvarix"); }
  QString DesktopEntry() const { return QStringLiteral("tonvarix"); }
  // Matches OpenUri, which takes local files only.
  QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList SupportedMimeTypes() const {
    return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/x-wav"),
            QStringLiteral("audio/wav"),  QStringLiteral("audio/x-ms-wma"),
            QStringLiteral("audio/flac"), QStringLiteral("audio/ogg")};
  }

 public slots:
  void Raise() { FService.Raise(); }
  void Quit() { FService.Quit(); }

 private:
  TMpris& FService;
};

// org.mpris.MediaPlayer2.Player
class TMprisPlayer : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPlay)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ Yes)

 public:
  explicit TMprisPlayer(TMpris& service) : QDBusAbstractAdaptor(&service), FService(service) {}
  QString PlaybackStatus() const { return FService.PlaybackStatus(); }
  // The playback rate is the speed slider's business; the bus sees 1.0.
  double Rate() const { return 1.0; }
  // Writes are ignored: the smallest and the largest rate are both read from Rate, so 1.0 is the
  // only value in range.
  void SetRate(double) {}
  QVariantMap Metadata() const { return FService.Metadata(); }
  double Volume() const { return FService.Volume(); }
  void SetVolume(double volume) { FService.SetVolume(volume); }
  qlonglong Position() const { return FService.PositionUs(); }
  // Constant, so CanControl is not among the properties Publish compares.
  bool Yes() const { return true; }
  bool CanGoNext() const { return FService.CanGoNext(); }
  bool CanGoPrevious() const { return FService.CanGoPrevious(); }
  bool CanPlay() const { return FService.CanPlay(); }
  bool CanSeek() const { return FService.CanSeek(); }

 public slots:
  void Next() { FService.Next(); }
  void Previous() { FService.Previous(); }
  void Play() { FService.Play(); }
  void Pause() { FService.Pause(); }
  void PlayPause() { FService.PlayPause(); }
  void Stop() { FService.Stop(); }
  void Seek(qlonglong Offset) { FService.Seek(Offset); }
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    FService.SetPosition(TrackId.path(), Position);
  }
  void OpenUri(const QString& Uri) { FService.OpenUri(Uri); }

 signals:
  void Seeked(qlonglong Position);

 private:
  TMpris& FService;
};

TMpris::TMpris(TPlayerForm& form, const QString& serviceName) : FForm(form) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // The adaptors must be children of this object before registerObject, since ExportAdaptors
  // exports the adaptors found there. As children they are also deleted with it, so neither is
  // deleted by hand.
  new TMprisRoot(*this);
  FPlayer = new TMprisPlayer(*this);
  // The object goes on the bus before the name, so a client that sees the name appear finds the
  // interfaces already there.
  if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) return;
  QString name = serviceName;
  if (!bus.registerService(name)) {
    // The process id keeps a second running player apart: for process 4321 the name ends in
    // ".instance4321". If that is refused as well, the object is taken off again and the service
    // stays inactive.
    name = serviceName + QStringLiteral(".instance") +
           QString::number(QCoreApplication::applicationPid());
    if (!bus.registerService(name)) {
      bus.unregisterObject(kObjectPath);
      return;
    }
  }
  // Set before the first Publish, which returns at once while the name is empty.
  FServiceName = name;
  Publish();
  FTick = new QTimer(this);
  FTick->setInterval(kPublishIntervalMs);
  connect(FTick, &QTimer::timeout, this, [this] { Publish(); });
  FTick->start();
}

TMpris::~TMpris() {
  if (FServiceName.isEmpty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(FServiceName);
  bus.unregisterObject(kObjectPath);
}

// With no song loaded this is "Stopped" whatever the transport says; so is any transport state
// other than playing and paused.
QString TMpris::PlaybackStatus() const {
  const TSongDeck& deck = FForm.Deck();
  if (!deck.Loaded()) return QStringLiteral("Stopped");
  switch (FForm.TransportState()) {
    case chPlaying:
      return QStringLiteral("Playing");
    case chPaused:
      return QStringLiteral("Paused");
    default:
      return QStringLiteral("Stopped");
  }
}

qlonglong TMpris::PositionUs() const {
  const TSongDeck& deck = FForm.Deck();
  if (!deck.Loaded()) return 0;
  // Multiplied before rounding, so fractions of a millisecond survive: 1234.5678 ms gives 1234568.
  return static_cast<qlonglong>(std::llround(deck.HeardPositionMs() * kUsPerMs));
}

double TMpris::Volume() const { return FForm.trackvolume->value() / kKnobFull; }

void TMpris::SetVolume(double volume) {
  // Values outside 0..1 are held to the ends, so 1.7 sets 10000. Adding 0.5 before the cast rounds
  // to the nearest step: 0.25004 gives 2500.9 and so 2500.
  FForm.trackvolume->setValue(static_cast<int>(std::clamp(volume, 0.0, 1.0) * kKnobFull + 0.5));
  Publish();
}

// Play with nothing loaded opens the window's Open dialog; a media key pressed
// in another program must not, so the service plays only a loaded song.
bool TMpris::CanPlay() const {
  const TSongDeck& deck = FForm.Deck();
  return deck.HasReader() && deck.Loaded();
}

bool TMpris::CanSeek() const {
  const TSongDeck& deck = FForm.Deck();
  return deck.HasReader();
}

// Cheap enough for every tick, as the tags are read only when the file name differs from the last
// one seen. The first song gets number 1. An empty name also counts as a change after a song, and
// clears the tags without reading anything.
void TMpris::NoteTrack() const {
  const TSongDeck& deck = FForm.Deck();
  const std::string file = deck.FileName();
  if (file == FTrackFile) return;
  FTrackFile = file;
  ++FTrackNumber;
  const TMediaTags tags = file.empty() ? TMediaTags{} : ReadMediaTags(file);
  FTitle = tags.title;
  FArtist = tags.artist;
  FAlbum = tags.album;
}

QString TMpris::TrackId() const {
  return QStringLiteral("/org/tonvarix/track/%1").arg(FTrackNumber);
}

QVariantMap TMpris::Metadata() const {
  // A client may ask between two ticks, so the song is looked at here too, before its number and
  // tags are used.
  NoteTrack();
  const TSongDeck& deck = FForm.Deck();
  if (!deck.Loaded())
    return {{QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
  const QString file = QString::fromStdString(deck.FileName());
  // Without a title tag the file name serves, less its last suffix: "My.Song.mp3" shows as
  // "My.Song".
  const QString title =
      FTitle.empty() ? QFileInfo(file).completeBaseName() : QString::fromStdString(FTitle);
  QVariantMap metadata{
      {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId()))},
      {QStringLiteral("mpris:length"), qlonglong{deck.LengthMs()} * kUsPerMs},
      {QStringLiteral("xesam:title"), title},
      // The name as opened may be relative to the folder the player started in.
      {QStringLiteral("xesam:url"),
       QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString()}};
  // MPRIS defines the artist as a list of strings and the album as a single string. A missing tag
  // leaves its entry out rather than sending an empty one.
  if (!FArtist.empty())
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(FArtist)});
  if (!FAlbum.empty())
    metadata.insert(QStringLiteral("xesam:album"), QString::fromStdString(FAlbum));
  return metadata;
}

void TMpris::Run(const std::function<void()>& command) {
  // A media key's command that the window refuses (no file yet) does nothing;
  // an error box for a key pressed in another program would help no one.
  try {
    command();
  } catch (...) {
  }
  // Outside the try, so that whatever a command changed before it threw is still published.
  Publish();
}

void TMpris::Play() {
  Run([this] {
    if (CanPlay()) FForm.buttonPlayClick();
  });
}

void TMpris::Pause() {
  // The window's Pause toggles; the bus's only pauses.
  Run([this] {
    if (CanPlay() && FForm.TransportState() == chPlaying) FForm.buttonPauseClick();
  });
}

// A paused song is resumed through the Play button's handler, not by a second Pause.
void TMpris::PlayPause() {
  Run([this] {
    if (!CanPlay()) return;
    if (FForm.TransportState() == chPlaying)
      FForm.buttonPauseClick();
    else
      FForm.buttonPlayClick();
  });
}

bool TMpris::CanGoNext() const { return FForm.HasNeighbourSong(1); }
bool TMpris::CanGoPrevious() const { return FForm.HasNeighbourSong(-1); }

// As Ctrl+Right and Ctrl+Left: a song that was playing goes on playing.
void TMpris::Next() {
  Run([this] { FForm.OpenNeighbourSong(1); });
}

void TMpris::Previous() {
  Run([this] { FForm.OpenNeighbourSong(-1); });
}

void TMpris::Stop() {
  Run([this] {
    // The button's enabled state decides, so a stop from the bus is taken only when the window
    // would take one.
    if (FForm.StopButton->isEnabled()) FForm.buttonStopClick();
  });
}

void TMpris::Seek(qlonglong offsetUs) {
  Run([this, offsetUs] {
    // Division drops the part below a millisecond, towards zero: -1500500 gives -1500, and 999
    // gives 0. The clamp comes before the cast to 32 bits, where a huge offset would otherwise
    // wrap and could even change direction.
    const qlonglong ms = std::clamp<qlonglong>(offsetUs / kUsPerMs, INT32_MIN, INT32_MAX);
    // Paused, the song stays paused at the new place, as in the window.
    if (CanSeek()) FForm.SeekBy(static_cast<int32_t>(ms), true);
  });
}

void TMpris::SetPosition(const QString& trackId, qlonglong positionUs) {
  Run([this, trackId, positionUs] {
    // The rules: a stale track id or a place outside the song is ignored.
    const TSongDeck& deck = FForm.Deck();
    // The exact end is still accepted: in a song of 180000 ms, 180000000 seeks and 180000001 is
    // ignored. Refusing negative values here also keeps the unsigned cast below from turning them
    // into huge positions.
    if (!CanSeek() || trackId != TrackId() || positionUs < 0 ||
        positionUs > qlonglong{deck.LengthMs()} * kUsPerMs)
      return;
    FForm.SeekTo(static_cast<uint32_t>(positionUs / kUsPerMs), true);
  });
}

void TMpris::OpenUri(const QString& uri) {
  Run([this, uri] {
    const QUrl url(uri);
    if (url.isLocalFile() && FForm.openbutton->isEnabled()) FForm.openfile(url.toLocalFile());
  });
}

void TMpris::Raise() {
  // showNormal comes first because a minimised window has to be restored before it can be raised
  // and given the focus.
  FForm.showNormal();
  FForm.raise();
  FForm.activateWindow();
}

// Goes through the window's close event, as closing it by hand does, rather than ending the event
// loop directly.
void TMpris::Quit() { FForm.close(); }

void TMpris::Publish() {
  if (FServiceName.isEmpty()) return;
  // Brings FTrackNumber up to date before it is compared below.
  NoteTrack();
  // Position is left out on purpose: MPRIS clients work it out from the status and the rate, and
  // are told of jumps by Seeked.
  const QVariantMap now{{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
                        {QStringLiteral("CanPlay"), CanPlay()},
                        {QStringLiteral("CanPause"), CanPlay()},
                        {QStringLiteral("CanSeek"), CanSeek()},
                        {QStringLiteral("CanGoNext"), CanGoNext()},
                        {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
                        {QStringLiteral("Volume"), Volume()}};
  QVariantMap changed;
  // On the first run FPublished is empty, so no value matches and all are sent. Later, turning
  // only the volume knob sends Volume alone.
  for (auto it = now.begin(); it != now.end(); ++it)
    if (FPublished.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  // The track number stands for the whole metadata, which is built only when the number differs.
  // FPublishedTrack starts at -1, so metadata goes out the first time even with no song, at number
  // 0.
  if (FPublishedTrack != FTrackNumber) changed.insert(QStringLiteral("Metadata"), Metadata());
  // Handled before the early return, since a seek may change none of the properties above. Several
  // seeks between two runs give one Seeked, with the position at the time of sending.
  if (FPublishedSeeks != FForm.SeekCount()) {
    FPublishedSeeks = FForm.SeekCount();
    emit FPlayer->Seeked(PositionUs());
  }
  if (changed.isEmpty()) return;
  FPublished = now;
  FPublishedTrack = FTrackNumber;
  QDBusMessage signal =
      QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  // The signal's three arguments in their fixed order: the interface, the changed values, and the
  // names of properties changed without a value, of which there are none. QtDBus does not send
  // this signal for an adaptor's properties by itself.
  signal << kPlayerInterface << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
}

}  // namespace tvx::app

#include "Mpris.moc"
