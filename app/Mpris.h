// The desktop's media controls: an MPRIS 2 service on the session bus
// (org.mpris.MediaPlayer2.tonvarix, object /org/mpris/MediaPlayer2) through
// which media keys, the sound menu and playerctl drive the main window. Made
// by the program's start beside the window, on the UI thread; the bus's calls
// arrive there too. Without a session bus it does nothing, silently.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <string>

class QTimer;

namespace tvx::app {

class TPlayerForm;
class TMprisPlayer;

class TMpris : public QObject {
 public:
  // serviceName: the bus name asked for; when another player holds it, a
  // name with ".instance<pid>" added is taken, as the MPRIS rules have it.
  explicit TMpris(TPlayerForm& form,
                  const QString& serviceName = QStringLiteral("org.mpris.MediaPlayer2.tonvarix"));
  ~TMpris() override;

  // The name the service took on the bus; empty when there is no bus.
  QString ServiceName() const { return FServiceName; }

  // The window's state as the Player interface shows it.
  QString PlaybackStatus() const;
  qlonglong PositionUs() const;
  QVariantMap Metadata() const;
  bool CanPlay() const;
  bool CanSeek() const;
  // A song before or after the open one in the window's folder list.
  bool CanGoNext() const;
  bool CanGoPrevious() const;
  // The volume knob's position as 0..1.
  double Volume() const;
  void SetVolume(double volume);

  // The Player interface's methods (positions in microseconds).
  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Next();
  void Previous();
  void Seek(qlonglong offsetUs);
  void SetPosition(const QString& trackId, qlonglong positionUs);
  void OpenUri(const QString& uri);
  void Raise();
  void Quit();

  // Sends PropertiesChanged for what differs from what the bus last heard.
  // Runs after each of the service's commands and on a slow tick for what the
  // window's own controls change.
  void Publish();

 private:
  QString TrackId() const;
  // Follows the window's song: a new track number and its tags when the file
  // changed since the last look.
  void NoteTrack() const;
  void Run(const std::function<void()>& command);

  TPlayerForm& FForm;
  QString FServiceName;
  QTimer* FTick = nullptr;
  TMprisPlayer* FPlayer = nullptr;  // the Player interface's adaptor, a child
  // What the bus last heard: the Player interface's changing properties, the
  // metadata by its track number.
  QVariantMap FPublished;
  int FPublishedTrack = -1;
  uint32_t FPublishedSeeks = 0;  // the window's seek count the bus last heard of
  // A new number for each song opened, so that the track id changes with it;
  // the song's tags, read once per song.
  mutable std::string FTrackFile;
  mutable int FTrackNumber = 0;
  mutable std::string FTitle;
  mutable std::string FArtist;
  mutable std::string FAlbum;
};

}  // namespace tvx::app
