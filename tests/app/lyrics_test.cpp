// The lyrics window: the screen at the position it is given, after jumps both
// ways; its size and place kept, the picture scaled with its shape, full
// screen and back. The player's "Show lyrics": there only for a song whose
// companion can be shown, a one-line reason in its tooltip otherwise.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "PlayerRig.h"
#include "app/CdgWindow.h"
#include "app/dialogs/WindowPlace.h"
#include "app/dialogs/utils.h"
#include "app/player.h"
#include "support/CdgFixtures.h"
#include "support/Fixtures.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using namespace tvx::test;

// 40 s of packets: colour 1 from the start, 2 from 10 s, 3 from 30 s.
std::vector<uint8_t> ThreeScenes() {
  std::vector<TCdgPacket> packets(12000);
  packets[0] = CdgColourTable(false, CdgTestColours());
  packets[1] = CdgMemoryPreset(1);
  packets[3000] = CdgMemoryPreset(2);
  packets[9000] = CdgMemoryPreset(3);
  return CdgBytes(packets);
}

QRgb Colour(int i) {
  const uint16_t c = CdgTestColour(i);
  return qRgb((c >> 8 & 15) * 17, (c >> 4 & 15) * 17, (c & 15) * 17);
}

TEST(LyricsWindow, ShowsThePacketAtThePositionGivenAcrossJumps) {
  double position = 0;
  TCdgWindow window([&] { return position; });
  window.SetCompanion(TCdgPackets(ThreeScenes()), QStringLiteral("song.wav"));
  window.show();
  EXPECT_TRUE(window.Ticking());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("song.wav - Lyrics"));
  struct TStep {
    double ms;
    int colour;
  };
  // Playing on, a jump ahead, a seek back, a loop's wrap to the start.
  for (const TStep& s : std::vector<TStep>{{5000, 1},
                                           {9999, 1},
                                           {10000, 2},
                                           {35000, 3},
                                           {12000, 2},
                                           {29990, 2},
                                           {100, 1},
                                           {60000, 3}}) {
    position = s.ms;
    window.Tick();
    EXPECT_EQ(window.ShownCount(), std::min<size_t>(TCdgPackets::CountAtMs(s.ms), 12000)) << s.ms;
    EXPECT_EQ(window.Picture().pixel(150, 100), Colour(s.colour)) << s.ms;
  }
  window.hide();
  EXPECT_FALSE(window.Ticking());
}

TEST(LyricsWindow, ScalesWithItsShapeGoesFullScreenAndKeepsItsPlace) {
  {
    TCdgWindow window([] { return 1000.0; });
    window.SetCompanion(TCdgPackets(ThreeScenes()), QStringLiteral("a"));
    window.show();
    window.resize(900, 300);
    // 300 x 216 scaled to the height: 416 x 300, centred, black beside it.
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.pixel(450, 150), Colour(1));
    EXPECT_EQ(shot.pixel(450 - 416 / 2 + 3, 150), Colour(1));
    EXPECT_EQ(shot.pixel(450 - 416 / 2 - 3, 150), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(450 + 416 / 2 + 3, 150), qRgb(0, 0, 0));

    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(window.isFullScreen());
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_FALSE(window.isFullScreen());
    QTest::mouseDClick(&window, Qt::LeftButton);
    EXPECT_TRUE(window.isFullScreen());
    QTest::mouseDClick(&window, Qt::LeftButton);
    EXPECT_FALSE(window.isFullScreen());
    window.resize(640, 480);
    window.hide();
  }
  TCdgWindow again([] { return 0.0; });
  again.show();
  EXPECT_EQ(again.size(), QSize(640, 480));
}

// Only what the packets changed is painted again: after a run of ticks that
// draw tiles here and there, what the window shows equals a whole repaint.
TEST(LyricsWindow, PartialRepaintsAddUpToTheWholePicture) {
  std::vector<TCdgPacket> packets(600);
  packets[0] = CdgColourTable(false, CdgTestColours());
  packets[1] = CdgMemoryPreset(1);
  for (size_t i = 10; i < 600; i += 7)
    packets[i] = CdgTile(static_cast<uint8_t>(i % 16), 9, static_cast<uint8_t>(i % 18),
                         static_cast<uint8_t>(i * 7 % 50), CdgSolid(), i % 2);
  double position = 0;
  TCdgWindow window([&] { return position; });
  window.SetCompanion(TCdgPackets(CdgBytes(packets)), QStringLiteral("a"));
  window.resize(701, 333);  // a scale that is not a whole number
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (position = 0; position < 2000; position += 40) {
    window.Tick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
  }
  const QImage shown =
      window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), whole.size());
  // A clipped smooth scale rounds a level or two apart from a whole one at
  // some scales; a stale or missed tile is far more than that.
  int stale = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = whole.pixel(x, y);
      if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b))}) > 2)
        ++stale;
    }
  EXPECT_EQ(stale, 0) << "pixels that differ from a whole repaint";
}

class LyricsCommand : public testing::Test {
 protected:
  void SetUp() override { config = TConfig{}; }

  std::string Song(const std::string& name) {
    const std::string path = Dir.File(name);
    WriteWav16(path, 44100, 2, Tone16(44100, 2, 40.0, 330.0));
    return path;
  }
  static QAction* Command(TPlayerForm& form) {
    return form.findChild<QAction*>(QStringLiteral("showLyricsAction"));
  }
  static TCdgWindow* Window(TPlayerForm& form) {
    return form.findChild<TCdgWindow*>(QStringLiteral("lyricsWindow"));
  }

  TTempDir Dir;
  test::TRecordedBoxes Boxes;
  test::TFakeRig Rig;
};

TEST_F(LyricsCommand, FollowsTheSongPlayedAndOpensWithTheKey) {
  const std::string song = Song("song.wav");
  const auto scenes = ThreeScenes();
  WriteFile(Dir.File("song.CDG"), scenes.data(), scenes.size());
  TPlayerForm form({}, Rig.Seams());
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_NE(Command(form), nullptr);
  EXPECT_FALSE(Command(form)->isEnabled());
  const QMenu* menu = form.findChild<QMenu*>(QStringLiteral("contextMenu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->actions().contains(Command(form)));
  // The key does nothing while there is nothing to show.
  QTest::keyClick(&form, Qt::Key_G);
  EXPECT_EQ(Window(form), nullptr);
  form.openfile(QString::fromStdString(song));
  EXPECT_TRUE(Command(form)->isEnabled());
  EXPECT_TRUE(form.LyricsButton->isEnabled());
  EXPECT_EQ(form.LyricsButton->toolTip(), "Show lyrics (G)") << "its key, as the others";
  EXPECT_EQ(Window(form), nullptr);

  SetLyricsWindowGeometry({});  // its first opening
  QTest::keyClick(&form, Qt::Key_G);
  TCdgWindow* window = Window(form);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  const QRect screen = form.screen()->availableGeometry();
  const QRect placed = window->frameGeometry();
  EXPECT_TRUE(screen.contains(placed))
      << "on the screen, all of it: " << placed.x() << "," << placed.y() << " " << placed.width()
      << "x" << placed.height() << " in " << screen.width() << "x" << screen.height();
  EXPECT_EQ(window->frameGeometry().topLeft(),
            PlaceBeside(form.frameGeometry(), window->size(), screen).topLeft())
      << "beside the window, as far as the screen lets it";

  // At tempo -20 % the source, and with it the screen, runs slower than the
  // clock: the window follows the source position, not the time played.
  form.tempo_bar->setValue(-20);
  form.buttonPlayClick();
  Rig.Run(form, 2000);
  window->Tick();
  const double heard = form.HeardPositionMs();
  EXPECT_GT(heard, 0);
  EXPECT_EQ(window->ShownCount(), TCdgPackets::CountAtMs(heard));
  // A seek into the second scene shows it at the next tick.
  form.Channel()->SetPosition(15000);
  window->Tick();
  EXPECT_EQ(window->ShownCount(), TCdgPackets::CountAtMs(form.HeardPositionMs()));
  EXPECT_EQ(window->Picture().pixel(150, 100), Colour(2));
  // Across a loop's wraps from B back to A, over the first scene change, the
  // screen follows what is heard.
  form.SetLoopPoints({9500, 10500, true});
  form.SeekTo(9500);
  bool wrapped = false;
  double last = 0;
  for (int i = 0; i < 40; ++i) {
    Rig.Run(form, 100);
    window->Tick();
    const double at = form.HeardPositionMs();
    wrapped = wrapped || at < last;
    last = at;
    EXPECT_EQ(window->ShownCount(), TCdgPackets::CountAtMs(at)) << at;
    EXPECT_EQ(window->Picture().pixel(150, 100), Colour(at < 10000 ? 1 : 2)) << at;
  }
  EXPECT_TRUE(wrapped);
  form.buttonStopClick();

  // A song with no companion: the command goes, and the window with it.
  form.openfile(QString::fromStdString(Song("plain.wav")));
  EXPECT_FALSE(Command(form)->isEnabled());
  EXPECT_FALSE(form.LyricsButton->isEnabled());
  EXPECT_EQ(Command(form)->toolTip(),
            QStringLiteral("Show lyrics: the open song has no CD+G file"));
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// The singer's window often has the focus: the player's keys work there as
// in the player's own window.
TEST_F(LyricsCommand, ThePlayersKeysWorkInTheLyricsWindow) {
  const std::string song = Song("song.wav");
  const auto scenes = ThreeScenes();
  WriteFile(Dir.File("song.cdg"), scenes.data(), scenes.size());
  TPlayerForm form({QString::fromStdString(song)}, Rig.Seams());
  form.show();
  form.ShowLyricsClick();
  TCdgWindow* window = Window(form);
  ASSERT_NE(window, nullptr);
  QApplication::setActiveWindow(window);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  ASSERT_EQ(QApplication::activeWindow(), window);

  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_EQ(form.Channel()->State(), chPlaying) << "Space plays";
  Rig.Run(form, 500);
  QTest::keyClick(window, Qt::Key_Right);
  EXPECT_GE(form.Channel()->GetPosition(), 5000) << "Right seeks";
  QTest::keyClick(window, Qt::Key_BracketLeft);
  Rig.Run(form, 1000);
  QTest::keyClick(window, Qt::Key_BracketRight);
  EXPECT_TRUE(form.LoopPoints().on) << "[ and ] set the loop";
  QTest::keyClick(window, Qt::Key_L);
  EXPECT_FALSE(form.LoopPoints().on) << "L turns it off";
  QTest::keyClick(window, Qt::Key_Up);
  EXPECT_EQ(form.tempo_bar->value(), 1);
  // Its own keys stay its own.
  QTest::keyClick(window, Qt::Key_F11);
  EXPECT_TRUE(window->isFullScreen());
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(window->isFullScreen());
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(LyricsCommand, AnUnusableCompanionGivesANoticeAndNoWindow) {
  struct TCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* notice;
  };
  for (const TCase& c :
       std::vector<TCase>{{"empty", {}, "empty.cdg: The CD+G file is empty."},
                          {"short",
                           {9, 1, 0, 0, 5},
                           "short.cdg: The CD+G file holds no whole packet of 24 bytes."}}) {
    const std::string song = Song(std::string(c.name) + ".wav");
    WriteFile(Dir.File(std::string(c.name) + ".cdg"), c.bytes.data(), c.bytes.size());
    TPlayerForm form({}, Rig.Seams());
    form.show();
    form.openfile(QString::fromStdString(song));
    EXPECT_FALSE(Command(form)->isEnabled()) << c.name;
    EXPECT_EQ(Command(form)->toolTip(), QStringLiteral("Show lyrics: ") + QString(c.notice));
    EXPECT_EQ(form.LyricsButton->toolTip(), Command(form)->toolTip());
    form.ShowLyricsClick();
    EXPECT_EQ(Window(form), nullptr);
    EXPECT_TRUE(Boxes.Boxes.empty()) << c.name;
  }
}

}  // namespace
}  // namespace tvx::app
