// The MPRIS service as the desktop sees it: a player window on the fake
// device, its service on a private session bus, and gdbus calls from outside
// the process, checked by what the bus answers.
#include "app/Mpris.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include "PlayerRig.h"
#include "app/player.h"
#include "support/Fixtures.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"

namespace tvx::app {
namespace {

using test::TFakeRig;
using test::TRecordedBoxes;
using tvx::test::TTempDir;

// Every gdbus call below is sent to this name, so SetUp checks that the service reports it before
// a test body runs.
const QString kName = QStringLiteral("org.mpris.MediaPlayer2.tonvarix");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");

// Each test gets its own window and service in this process, while the calls come from a gdbus
// child process. Answers are compared as the text gdbus prints, so the expected strings follow its
// notation exactly, brackets and commas included.
class MprisTest : public testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown still runs; it then resets pointers
  // that are empty, which does nothing.
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "no session bus: this test runs inside dbus-run-session";
    if (!tvx::test::HaveTool("gdbus")) GTEST_SKIP() << "gdbus (libglib2.0-bin) is not installed";
    // The settings outlive a single test, so they go back to their defaults before the window is
    // built.
    config = TConfig{};
    Form = std::make_unique<TPlayerForm>(QStringList{}, Rig.Seams());
    Form->show();
    Service = std::make_unique<TMpris>(*Form);
    ASSERT_EQ(Service->ServiceName(), kName);
  }

  void TearDown() override {
    // The service was built on a reference to the window, so it has to go first.
    Service.reset();
    Form.reset();
  }

  // Runs gdbus with args while this process's event loop serves the bus.
  static QString Gdbus(const QStringList& args) {
    QProcess gdbus;
    // The service answers from this thread's event loop. One long blocking wait would leave gdbus
    // without its reply, so the loop waits in slices of 5 ms and handles events between them, for
    // 30 seconds at most. Only standard output is returned: an error that gdbus prints on standard
    // error shows up as an empty string.
    gdbus.start(QStringLiteral("gdbus"), args);
    QElapsedTimer waited;
    waited.start();
    while (!gdbus.waitForFinished(5) && waited.elapsed() < 30000) QCoreApplication::processEvents();
    return QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
  }

  // Each entry of args is one method argument in gdbus's own text form. The call returns once
  // gdbus has ended, so a test can look at the window or ask for a property straight afterwards.
  static QString Call(const QString& method, const QStringList& args = {}) {
    return Gdbus(QStringList{"call", "--session", "--dest", kName, "--object-path",
                             "/org/mpris/MediaPlayer2", "--method", method} +
                 args);
  }

  // The property arrives as a variant inside a tuple of one, which gdbus prints as (<'Stopped'>,)
  // for a string and (<true>,) for a boolean.
  static QString Get(const QString& interface, const QString& property) {
    return Call(QStringLiteral("org.freedesktop.DBus.Properties.Get"), {interface, property});
  }

  // Microseconds, taken from the digits after int64 in the printed reply. An answer that does not
  // match gives -1, so a failed call cannot pass for position 0.
  static qlonglong Position() {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("int64 (-?\\d+)")).match(Get(kPlayer, "Position"));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
  }

  // The object path is cut out of the printed metadata. Without a match the result is an empty
  // string, which callers can test for.
  static QString TrackId() {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("'mpris:trackid': <objectpath '([^']+)'>"))
            .match(Get(kPlayer, "Metadata"));
    return m.captured(1);
  }

  // Ten seconds of a mono tone. The tests count on that length: the metadata must say 10000000
  // microseconds, and a target of 11000000 lies past the end.
  std::string Song(const std::string& name) {
    const std::string path = Dir.File(name);
    tvx::test::WriteWav16(path, 8000, 1, tvx::test::Tone16(8000, 1, 10.0, 330.0));
    return path;
  }

  TTempDir Dir;
  TRecordedBoxes Boxes;
  TFakeRig Rig;
  std::unique_ptr<TPlayerForm> Form;
  std::unique_ptr<TMpris> Service;
};

TEST_F(MprisTest, TheRootInterfaceNamesThePlayer) {
  EXPECT_EQ(Get(kRoot, "Identity"), "(<'Tonvarix'>,)");
  EXPECT_EQ(Get(kRoot, "DesktopEntry"), "(<'tonvarix'>,)");
  EXPECT_EQ(Get(kRoot, "CanQuit"), "(<true>,)");
  EXPECT_EQ(Get(kRoot, "CanRaise"), "(<true>,)");
  EXPECT_EQ(Get(kRoot, "HasTrackList"), "(<false>,)");
  EXPECT_TRUE(Get(kRoot, "SupportedUriSchemes").contains("'file'"));
  // No song is open at this point, so there is nothing to go on to; the folder test below covers
  // the case where there is.
  EXPECT_EQ(Get(kPlayer, "CanGoNext"), "(<false>,)");
  EXPECT_EQ(Get(kPlayer, "CanControl"), "(<true>,)");
}

TEST_F(MprisTest, WithoutASongNothingPlays) {
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Stopped'>,)");
  EXPECT_EQ(Get(kPlayer, "CanPlay"), "(<false>,)") << "no current track";
  EXPECT_EQ(Get(kPlayer, "CanSeek"), "(<false>,)");
  // The reply is not looked at. What counts is that the status read next is unchanged and that no
  // box was recorded.
  Call(kPlayer + ".Play");
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Stopped'>,)");
  EXPECT_TRUE(Boxes.Boxes.empty()) << "a media key shows no error box";
}

TEST_F(MprisTest, PlayPauseAndStopChangeThePlaybackStatus) {
  Form->openfile(QString::fromStdString(Song("song.wav")));
  EXPECT_EQ(Get(kPlayer, "CanSeek"), "(<true>,)");
  Call(kPlayer + ".Play");
  // The channel is asked directly as well, so the status text is not the only evidence that the
  // call reached the player.
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Playing'>,)");
  Call(kPlayer + ".Pause");
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Paused'>,)");
  // PlayPause is called from both states: here it resumes a paused song, and two lines on it
  // pauses a playing one.
  Call(kPlayer + ".PlayPause");
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Playing'>,)");
  Call(kPlayer + ".PlayPause");
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Paused'>,)");
  Call(kPlayer + ".Stop");
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Stopped'>,)");
  EXPECT_EQ(Position(), 0);
}

TEST_F(MprisTest, SetPositionAndSeekMoveThePosition) {
  Form->openfile(QString::fromStdString(Song("song.wav")));
  // SetPosition must name the current track, so its id is read first.
  const QString track = TrackId();
  ASSERT_FALSE(track.isEmpty());
  Call(kPlayer + ".SetPosition", {track, "4000000"});
  // The song had not been started, so SetPosition on a stopped song also starts it.
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Playing'>,)");
  // The reader runs on from the target by one ring's prefill.
  const qlonglong at = Position();
  EXPECT_GE(at, 4000000);
  // The upper bound leaves 700000 microseconds, 0.7 s, for what has been read ahead of the target.
  EXPECT_LT(at, 4700000);
  // The -- ends gdbus's options; without it the negative offset would be taken for one. The step
  // is relative: from 4300000 it leads to 2300000, and anything from there up to 3000000 passes.
  Call(kPlayer + ".Seek", {"--", "-2000000"});
  EXPECT_GE(Position(), at - 2000000);
  EXPECT_LT(Position(), at - 2000000 + 700000);

  // A stale track id or a place beyond the end is ignored.
  const qlonglong before = Position();
  Call(kPlayer + ".SetPosition", {"/org/tonvarix/track/999", "1000000"});
  // This has the right track but asks for 11 s in a song of 10 s. The test never runs the rig, so
  // the position stands still between calls and the check after this can ask for equality.
  Call(kPlayer + ".SetPosition", {track, "11000000"});
  EXPECT_EQ(Position(), before);
}

// Paused, a seek from the desktop moves the place Play starts from, as a
// click on the window's track does, and the song stays paused.
TEST_F(MprisTest, SeeksWhilePausedStayPaused) {
  Form->openfile(QString::fromStdString(Song("song.wav")));
  const QString track = TrackId();
  Call(kPlayer + ".Play");
  Call(kPlayer + ".Pause");
  ASSERT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Paused'>,)");
  Call(kPlayer + ".SetPosition", {track, "6000000"});
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Paused'>,)");
  // Exact, unlike the checks made while playing: a paused song reports the target itself, with
  // nothing read ahead.
  EXPECT_EQ(Position(), 6000000);
  Call(kPlayer + ".Seek", {"--", "-2000000"});
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Paused'>,)");
  // The relative seek counts from the place the paused seek before it set: 6000000 - 2000000.
  EXPECT_EQ(Position(), 4000000);
  // The window's own button has to agree with what the bus says.
  EXPECT_TRUE(Form->PauseButton->isLit());
  Call(kPlayer + ".Pause");
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Paused'>,)") << "Pause only pauses";
  Call(kPlayer + ".PlayPause");
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Playing'>,)");
  // Playing again, the position may run ahead of the target, so this is a range once more.
  EXPECT_GE(Position(), 4000000);
  EXPECT_LT(Position(), 4700000) << "from where the seeks left it";
}

// A song opened by a name relative to the folder the player started in has
// an absolute address.
TEST_F(MprisTest, TheUrlIsAbsoluteForARelativeName) {
  // The space in the name also checks the address's encoding, since the path must come back
  // unchanged from toLocalFile.
  const std::string path = Song("my song.wav");
  const QString before = QDir::currentPath();
  // The working folder belongs to the whole process. It is put back right after the metadata is
  // read and before the next assertion, because a failed ASSERT returns at once and would leave
  // later tests in this folder.
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(Dir.Path().string())));
  Form->openfile(QStringLiteral("my song.wav"));
  const QString metadata = Get(kPlayer, "Metadata");
  QDir::setCurrent(before);
  // The channel still holds the relative name, so the absolute path in the metadata was not simply
  // copied from it.
  ASSERT_EQ(Form->Channel()->FileName(), "my song.wav");
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("'xesam:url': <'([^']+)'>")).match(metadata);
  ASSERT_TRUE(m.hasMatch()) << metadata.toStdString();
  const QUrl url(m.captured(1));
  EXPECT_TRUE(url.isLocalFile()) << m.captured(1).toStdString();
  EXPECT_EQ(url.toLocalFile().toStdString(), path);
}

TEST_F(MprisTest, VolumeIsTheKnob) {
  // The knob's 10000 stands for a volume of 1.0, so 2500 reads as 0.25, and 0.5 set from outside
  // must put the knob at 5000.
  Form->trackvolume->setValue(2500);
  EXPECT_EQ(Get(kPlayer, "Volume"), "(<0.25>,)");
  // Properties.Set takes a variant, hence the angle brackets around the number.
  Call("org.freedesktop.DBus.Properties.Set", {kPlayer, "Volume", "<0.5>"});
  EXPECT_EQ(Form->trackvolume->value(), 5000);
}

TEST_F(MprisTest, MetadataNamesTheSongFromItsTagsOrItsFile) {
  Form->openfile(QString::fromStdString(Song("plain tone.wav")));
  QString metadata = Get(kPlayer, "Metadata");
  // Without tags the title is the file name less its extension, and artist and album are left out
  // altogether rather than sent empty.
  EXPECT_TRUE(metadata.contains("'xesam:title': <'plain tone'>")) << metadata.toStdString();
  EXPECT_TRUE(metadata.contains("'mpris:length': <int64 10000000>")) << metadata.toStdString();
  EXPECT_FALSE(metadata.contains("xesam:artist"));
  EXPECT_FALSE(metadata.contains("xesam:album"));

  // The untagged half has been checked by now; without ffmpeg only the tagged half is missed,
  // though the test is reported as skipped.
  if (!tvx::test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: no tagged file";
  const std::string tagged = Dir.File("tagged.mp3");
  ASSERT_EQ(tvx::test::Run("ffmpeg -v quiet -y -f lavfi -i sine=frequency=440:duration=2 "
                           "-metadata title='Practice Tone' -metadata artist='The Testers' "
                           "-metadata album='Warm-ups' " +
                           tvx::test::Quote(tagged)),
            0);
  // Read while the first song is still open, to compare with the id after the second one opens.
  const QString oldTrack = TrackId();
  Form->openfile(QString::fromStdString(tagged));
  metadata = Get(kPlayer, "Metadata");
  EXPECT_TRUE(metadata.contains("'xesam:title': <'Practice Tone'>")) << metadata.toStdString();
  // The artist is a list, even for a single name, so it is printed in square brackets.
  EXPECT_TRUE(metadata.contains("'xesam:artist': <['The Testers']>")) << metadata.toStdString();
  EXPECT_TRUE(metadata.contains("'xesam:album': <'Warm-ups'>")) << metadata.toStdString();
  EXPECT_NE(TrackId(), oldTrack) << "a new song is a new track";
}

TEST_F(MprisTest, StateChangesAreAnnounced) {
  Form->openfile(QString::fromStdString(Song("song.wav")));
  QProcess monitor;
  monitor.start(QStringLiteral("gdbus"), {"monitor", "--session", "--dest", kName, "--object-path",
                                          "/org/mpris/MediaPlayer2"});
  ASSERT_TRUE(monitor.waitForStarted());
  // The monitor is listening once it has said so.
  QString heard;
  QElapsedTimer waited;
  waited.start();
  // A signal sent before the monitor has subscribed would be lost, so nothing is clicked until its
  // first line is seen. This wait and the two below read in slices of 5 ms and handle events
  // between them, since the signals come from this process. The text is gathered in heard because
  // one message may arrive in several pieces. After 30 seconds a wait gives up, and the checks at
  // the end print what was heard.
  while (!heard.contains("Monitoring") && waited.elapsed() < 30000) {
    monitor.waitForReadyRead(5);
    heard += QString::fromUtf8(monitor.readAllStandardOutput());
    QCoreApplication::processEvents();
  }
  // The window's own Play button: found by the service's slow look.
  Form->PlayButton->click();
  waited.restart();
  while (!heard.contains("'Playing'") && waited.elapsed() < 30000) {
    monitor.waitForReadyRead(5);
    heard += QString::fromUtf8(monitor.readAllStandardOutput());
    QCoreApplication::processEvents();
  }
  // A seek of the window's own, as its position slider makes one.
  Form->SeekTo(3000);
  waited.restart();
  while (!heard.contains("Player.Seeked") && waited.elapsed() < 30000) {
    monitor.waitForReadyRead(5);
    heard += QString::fromUtf8(monitor.readAllStandardOutput());
    QCoreApplication::processEvents();
  }
  // The monitor would listen on without end, so it is stopped by force.
  monitor.kill();
  monitor.waitForFinished();
  EXPECT_TRUE(heard.contains("org.freedesktop.DBus.Properties.PropertiesChanged"))
      << heard.toStdString();
  EXPECT_TRUE(heard.contains("'PlaybackStatus': <'Playing'>")) << heard.toStdString();
  // SeekTo takes milliseconds and the signal carries microseconds, so 3000 becomes 3000000. Only
  // the leading 3 is compared, which leaves room for a position slightly past the target.
  EXPECT_TRUE(heard.contains("org.mpris.MediaPlayer2.Player.Seeked (int64 3"))
      << heard.toStdString();
}

// Next and Previous walk the song's folder as Ctrl+Right and Ctrl+Left do:
// past a file that will not open, playing on, and CanGoNext and
// CanGoPrevious say whether there is a song that way.
TEST_F(MprisTest, NextAndPreviousWalkTheFolder) {
  // The leading digits fix the order in the folder: first, broken, third. Next from the first song
  // therefore meets the broken file and must land on the third, and Previous has to pass it again
  // on the way back.
  const std::string first = Song("1 first.wav");
  Song("3 third.wav");
  QFile bad(QString::fromStdString(Dir.File("2 broken.wav")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not audio");
  bad.close();
  Form->openfile(QString::fromStdString(first));
  Call(kPlayer + ".Play");
  EXPECT_EQ(Get(kPlayer, "CanGoNext"), "(<true>,)");
  // The open song is the first in the folder; once the third is open, both answers are the other
  // way round.
  EXPECT_EQ(Get(kPlayer, "CanGoPrevious"), "(<false>,)");
  const QString before = TrackId();

  Call(kPlayer + ".Next");
  // Only the file name is compared, so the check does not depend on how the folder's path is
  // written.
  EXPECT_EQ(QFileInfo(QString::fromStdString(Form->Channel()->FileName())).fileName(),
            "3 third.wav");
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Playing'>,)");
  EXPECT_NE(TrackId(), before);
  EXPECT_TRUE(Get(kPlayer, "Metadata").contains("3 third")) << "the new song's metadata";
  EXPECT_EQ(Get(kPlayer, "CanGoNext"), "(<false>,)");
  EXPECT_EQ(Get(kPlayer, "CanGoPrevious"), "(<true>,)");
  // At the last song Next neither wraps round to the first nor closes the one that is open.
  Call(kPlayer + ".Next");
  EXPECT_EQ(QFileInfo(QString::fromStdString(Form->Channel()->FileName())).fileName(),
            "3 third.wav")
      << "no song after the last";

  Call(kPlayer + ".Previous");
  EXPECT_EQ(QFileInfo(QString::fromStdString(Form->Channel()->FileName())).fileName(),
            "1 first.wav");
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "(<'Playing'>,)");
  EXPECT_TRUE(Boxes.Boxes.empty()) << "the broken file is passed over without a box";
}

}  // namespace
}  // namespace tvx::app
