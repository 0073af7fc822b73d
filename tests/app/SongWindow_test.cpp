// The "Song" window and the markers on the fake device, driven by real mouse
// and key events: a drag over the waveform sets the same loop as the keys, a
// click seeks, the wheel zooms around the pointer, the marker keys add, jump
// and extend, a double-click loops the stretch between two markers, and the
// markers come back with the song when settings per song are on; the chords
// found run as a strip under the waveform, in the key heard, and go with the
// markers into one label file as written.
#include "app/SongWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "PlayerRig.h"
#include "app/dialogs/utils.h"
#include "app/player.h"
#include "input/WaveOverview.h"
#include "support/ChordPieces.h"
#include "support/Fixtures.h"
#include "widgets/SongView.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using test::TFakeRig;
using test::TRecordedBoxes;
using tvx::test::TTempDir;

class SongWindow : public testing::Test {
 protected:
  // Each test starts with the window never opened before.
  void SetUp() override {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganization(),
              SettingsApplication())
        .remove(QStringLiteral("SongWindow"));
  }
  std::unique_ptr<TPlayerForm> Open(double seconds) {
    Path = Dir.File("song.wav");
    tvx::test::WriteWav16(Path, 44100, 2, tvx::test::Tone16(44100, 2, seconds, 330.0));
    auto form =
        std::make_unique<TPlayerForm>(QStringList{QString::fromStdString(Path)}, Rig.Seams());
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return form;
  }
  // W opens the window; it is made 1,600 px wide so that a pixel is a few ms.
  TSongView* OpenWindow(TPlayerForm& form) {
    QTest::keyClick(&form, Qt::Key_W);
    TSongWindow* window = form.SongPractice()->Window();
    EXPECT_TRUE(window && window->isVisible());
    window->resize(1600, 300);
    QApplication::processEvents();
    return window->View();
  }
  static QPoint At(const TSongView& view, double ms) {
    return QPoint(static_cast<int>(std::lround(view.XAt(ms))), view.height() / 2);
  }
  static double MsPerPixel(const TSongView& view) { return view.ViewSpanMs() / view.width(); }

  TTempDir Dir;
  std::string Path;
  TRecordedBoxes Boxes;
  TFakeRig Rig;
};

TEST_F(SongWindow, ADragSetsTheLoopTheKeysSet) {
  auto form = Open(4.0);
  form->PlayButton->click();
  Rig.Run(*form, 1000);
  QTest::keyClick(form.get(), Qt::Key_BracketLeft);
  Rig.Run(*form, 1500);
  QTest::keyClick(form.get(), Qt::Key_BracketRight);
  const TPlayerForm::TLoopPoints byKeys = form->LoopPoints();
  const int32_t keysTo = form->Channel()->SectionToMs();
  ASSERT_TRUE(byKeys.on);
  form->ClearLoop();

  TSongView* view = OpenWindow(*form);
  const double slack = MsPerPixel(*view);
  QTest::mousePress(view, Qt::LeftButton, {}, At(*view, byKeys.aMs));
  QTest::mouseMove(view, At(*view, (byKeys.aMs + byKeys.bMs) / 2.0));
  QTest::mouseMove(view, At(*view, byKeys.bMs));
  QTest::mouseRelease(view, Qt::LeftButton, {}, At(*view, byKeys.bMs));
  const TPlayerForm::TLoopPoints byDrag = form->LoopPoints();
  EXPECT_TRUE(byDrag.on);
  EXPECT_NEAR(byDrag.aMs, byKeys.aMs, slack);
  EXPECT_NEAR(byDrag.bMs, byKeys.bMs, slack);
  EXPECT_NEAR(form->Channel()->SectionToMs(), keysTo, slack) << "the channel's section, as keys";

  // A drag from right to left gives the same section; its edge drags.
  form->ClearLoop();
  form->SongPractice()->Window()->Tick();  // the display's tick shows the loop gone
  QTest::mousePress(view, Qt::LeftButton, {}, At(*view, byKeys.bMs));
  QTest::mouseMove(view, At(*view, byKeys.aMs));
  QTest::mouseRelease(view, Qt::LeftButton, {}, At(*view, byKeys.aMs));
  EXPECT_NEAR(form->LoopPoints().aMs, byKeys.aMs, slack);
  EXPECT_NEAR(form->LoopPoints().bMs, byKeys.bMs, slack);
  QTest::mousePress(view, Qt::LeftButton, {}, At(*view, form->LoopPoints().bMs));
  QTest::mouseMove(view, At(*view, 3500));
  QTest::mouseRelease(view, Qt::LeftButton, {}, At(*view, 3500));
  EXPECT_NEAR(form->LoopPoints().aMs, byKeys.aMs, slack) << "A stays";
  EXPECT_NEAR(form->LoopPoints().bMs, 3500, slack);
}

TEST_F(SongWindow, AClickSeeksAndAPauseStays) {
  auto form = Open(6.0);
  form->PlayButton->click();
  Rig.Run(*form, 500);
  TSongView* view = OpenWindow(*form);
  QTest::mouseClick(view, Qt::LeftButton, {}, At(*view, 4000));
  Rig.Run(*form, 40);
  EXPECT_NEAR(form->HeardPositionMs(), 4000, MsPerPixel(*view) + 60);
  EXPECT_EQ(form->TransportState(), chPlaying);
  form->PauseButton->click();
  Rig.Run(*form, 100);
  QTest::mouseClick(view, Qt::LeftButton, {}, At(*view, 1500));
  Rig.Run(*form, 100);
  EXPECT_EQ(form->TransportState(), chPaused);
  EXPECT_NEAR(form->HeardPositionMs(), 1500, MsPerPixel(*view) + 1);
}

TEST_F(SongWindow, TheWheelZoomsAroundThePointerAndShiftScrolls) {
  auto form = Open(60.0);
  TSongView* view = OpenWindow(*form);
  ASSERT_NEAR(view->ViewSpanMs(), 60000, 1);
  auto wheel = [view](int x, int notches, Qt::KeyboardModifiers modifiers) {
    const QPointF at(x, view->height() / 2);
    QWheelEvent e(at, view->mapToGlobal(at), {}, {0, notches * 120}, Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &e);
  };
  const int x = 400;
  const double under = view->MsAt(x);
  wheel(x, 4, {});
  EXPECT_LT(view->ViewSpanMs(), 60000 / 2.0);
  EXPECT_NEAR(view->MsAt(x), under, MsPerPixel(*view)) << "the time under the pointer stays";
  const double from = view->ViewFromMs();
  wheel(x, -1, Qt::ShiftModifier);
  EXPECT_GT(view->ViewFromMs(), from) << "Shift+wheel scrolls";
  // Zoomed in, the view follows the position heard out of its right edge.
  view->SetPosition(view->ViewFromMs() + view->ViewSpanMs() / 2);
  view->SetPosition(view->ViewFromMs() + view->ViewSpanMs() + 100);
  EXPECT_LT(view->ViewFromMs(), view->Position());
  EXPECT_GT(view->ViewFromMs() + view->ViewSpanMs(), view->Position());
  wheel(x, -40, {});
  EXPECT_NEAR(view->ViewSpanMs(), 60000, 1) << "zoomed out no further than the song";
}

TEST_F(SongWindow, MarkerKeysAddJumpAndExtend) {
  auto form = Open(10.0);
  form->PlayButton->click();
  // Markers at about 2, 5 and 8 s; the keys work from the main window.
  for (int at : {2000, 3000, 3000}) {
    Rig.Run(*form, at);
    QTest::keyClick(form.get(), Qt::Key_M);
  }
  const auto& labels = form->SongPractice()->Markers().Labels();
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].name, "1");
  EXPECT_EQ(labels[2].name, "3");
  const double m1 = labels[0].StartMs(), m2 = labels[1].StartMs(), m3 = labels[2].StartMs();
  EXPECT_NEAR(m2, 5000, 50);

  form->SeekTo(6000);
  Rig.Run(*form, 100);
  QTest::keyClick(form.get(), Qt::Key_Comma);
  Rig.Run(*form, 20);
  EXPECT_NEAR(form->HeardPositionMs(), m2, 40);
  QTest::keyClick(form.get(), Qt::Key_Comma);
  Rig.Run(*form, 20);
  EXPECT_NEAR(form->HeardPositionMs(), m1, 40) << "just after a marker: the one before";
  QTest::keyClick(form.get(), Qt::Key_Period);
  Rig.Run(*form, 20);
  EXPECT_NEAR(form->HeardPositionMs(), m2, 40);

  // Shift+. with no section: the stretch around the position heard; again:
  // on to the next marker. Shift+, back to the one before. (The keyboard
  // map gives the shortcuts Shift+. as ">"; offscreen has none, so the
  // characters are sent.)
  form->SeekTo(static_cast<uint32_t>(m2 + 500));
  Rig.Run(*form, 40);
  QTest::keyClick(form.get(), Qt::Key_Greater);
  EXPECT_EQ(form->LoopPoints().aMs, static_cast<int32_t>(m2));
  EXPECT_EQ(form->LoopPoints().bMs, static_cast<int32_t>(m3));
  EXPECT_TRUE(form->LoopPoints().on);
  QTest::keyClick(form.get(), Qt::Key_Greater);
  EXPECT_EQ(form->LoopPoints().bMs, form->Channel()->Length());
  QTest::keyClick(form.get(), Qt::Key_Less);
  EXPECT_EQ(form->LoopPoints().aMs, static_cast<int32_t>(m1));

  // A double-click between two markers loops that stretch.
  form->ClearLoop();
  TSongView* view = OpenWindow(*form);
  QTest::mouseDClick(view, Qt::LeftButton, {}, At(*view, (m1 + m2) / 2));
  EXPECT_EQ(form->LoopPoints().aMs, static_cast<int32_t>(m1));
  EXPECT_EQ(form->LoopPoints().bMs, static_cast<int32_t>(m2));

  // A click on a flag selects it; Delete removes it.
  QTest::mouseClick(view, Qt::LeftButton, {},
                    QPoint(static_cast<int>(view->XAt(m3)) + 3, TSongView::kRulerHeight + 5));
  EXPECT_EQ(view->SelectedFlag(), 2);
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(form->SongPractice()->Markers().Labels().size(), 2u);
}

TEST_F(SongWindow, MarkersRoundTripAndStayWithTheSong) {
  SetRememberPerSong(true);
  auto form = Open(10.0);
  form->PlayButton->click();
  Rig.Run(*form, 1000);
  QTest::keyClick(form.get(), Qt::Key_M);
  form->SongPractice()->RenameMarker(0, "intro");
  const auto kept = form->SongPractice()->Markers().Labels();

  const QString file = QString::fromStdString(Dir.File("labels.txt"));
  EXPECT_EQ(form->SongPractice()->ExportLabels(file), QString());
  // Another song has none; the first one's come back with it.
  const std::string other = Dir.File("other.wav");
  tvx::test::WriteWav16(other, 44100, 2, tvx::test::Tone16(44100, 2, 3.0, 500.0));
  form->openfile(QString::fromStdString(other));
  EXPECT_TRUE(form->SongPractice()->Markers().Labels().empty());
  form->openfile(QString::fromStdString(Path));
  EXPECT_EQ(form->SongPractice()->Markers().Labels(), kept);

  // An import replaces them; a bad file says which line and keeps them.
  form->openfile(QString::fromStdString(other));
  EXPECT_EQ(form->SongPractice()->ImportLabels(file), QString());
  EXPECT_EQ(form->SongPractice()->Markers().Labels(), kept);
  const std::string bad = "1\t2\tok\n3\tx\tbad\n";
  tvx::test::WriteFile(Dir.File("bad.txt"), bad.data(), bad.size());
  const QString error =
      form->SongPractice()->ImportLabels(QString::fromStdString(Dir.File("bad.txt")));
  EXPECT_TRUE(error.startsWith(QStringLiteral("bad.txt: line 2: "))) << error.toStdString();
  EXPECT_EQ(form->SongPractice()->Markers().Labels(), kept);
  SetRememberPerSong(false);
}

// The strip's names without the stretches of no chord, and the span lit as
// heard (-1: none).
std::vector<std::string> LaneNames(const TSongView& view, int* heard = nullptr) {
  std::vector<std::string> names;
  if (heard) *heard = -1;
  const auto& lane = view.Lane();
  for (size_t i = 0; i < lane.size(); ++i) {
    if (heard && i > 0 && i + 1 < lane.size() && lane[i].color != lane[i - 1].color &&
        lane[i].color != lane[i + 1].color && lane[i].label != QStringLiteral("N.C."))
      *heard = static_cast<int>(names.size());
    if (lane[i].label != QStringLiteral("N.C.")) names.push_back(lane[i].label.toStdString());
  }
  return names;
}

TEST_F(SongWindow, TheChordStripFollowsTheKeyHeardAndExportsAsWritten) {
  // F major: F Bb C7 F Dm Bb C7 F, 1.5 s each.
  const std::vector<int> maj = {0, 4, 7}, min = {0, 3, 7}, dom = {0, 4, 7, 10};
  Path = Dir.File("song.wav");
  tvx::test::WriteWav16(
      Path, 44100, 2,
      tvx::test::MakeChordPiece(
          {{5, maj}, {10, maj}, {0, dom}, {5, maj}, {2, min}, {10, maj}, {0, dom}, {5, maj}}, 1.5));
  auto form = std::make_unique<TPlayerForm>(QStringList{QString::fromStdString(Path)}, Rig.Seams());
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  TSongView* view = OpenWindow(*form);
  EXPECT_TRUE(view->Lane().empty()) << "no strip until chords are asked for";

  auto* action = form->findChild<QAction*>(QStringLiteral("chordsAction"));
  ASSERT_NE(action, nullptr);
  action->setChecked(true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (form->WorkerRunning() && std::chrono::steady_clock::now() < until) QTest::qWait(20);
  ASSERT_FALSE(form->WorkerRunning());

  const std::vector<std::string> written = {"F", "Bb", "C", "F", "Dm", "Bb", "C", "F"};
  EXPECT_EQ(LaneNames(*view), written);
  // In the song's time: the lane ends with the song, Bb starts near 1.5 s.
  ASSERT_FALSE(view->Lane().empty());
  EXPECT_NEAR(view->Lane().back().toMs, 12000.0, 300.0);
  for (const TSongView::TSpan& s : view->Lane())
    if (s.label == QStringLiteral("Bb")) {
      EXPECT_NEAR(s.fromMs, 1500.0, 300.0);
      break;
    }

  // The one heard is lit, as the position moves.
  form->PlayButton->click();
  Rig.Run(*form, 2200);
  QTest::qWait(80);
  int heard = -1;
  LaneNames(*view, &heard);
  EXPECT_EQ(heard, 1) << "Bb at 2.2 s";

  // Two semitones up, G major; then one up, F# major, spelled with sharps;
  // a speed change moves the names too, the times stay the file's.
  struct TCase {
    int pitch, speed;
    std::vector<std::string> names;
  };
  const TCase cases[] = {
      {20, 0, {"G", "C", "D", "G", "Em", "C", "D", "G"}},
      {10, 0, {"F#", "B", "C#", "F#", "D#m", "B", "C#", "F#"}},
      {0, 12, {"G", "C", "D", "G", "Em", "C", "D", "G"}},
      {0, 0, written},
  };
  for (const TCase& c : cases) {
    form->pitch_bar->setValue(c.pitch);
    form->speed_bar->setValue(c.speed);
    QApplication::processEvents();
    EXPECT_EQ(LaneNames(*view), c.names) << c.pitch << " " << c.speed;
  }
  form->buttonStopClick();
  form->pitch_bar->setValue(20);
  QApplication::processEvents();
  EXPECT_EQ(LaneNames(*view), cases[0].names) << "paused, the names still follow the pitch";

  // Markers and chords in one file: the chords as written, not as heard.
  const std::string markers = "3\t3\tverse\n";
  tvx::test::WriteFile(Dir.File("markers.txt"), markers.data(), markers.size());
  ASSERT_EQ(form->SongPractice()->ImportLabels(QString::fromStdString(Dir.File("markers.txt"))),
            QString());
  const QString file = QString::fromStdString(Dir.File("both.txt"));
  EXPECT_EQ(form->SongPractice()->ExportLabelsAndChords(file), QString());
  const std::vector<TSongLabel> back = ReadLabelFile(file.toStdString());
  std::vector<std::string> chordNames;
  bool marker = false;
  for (const TSongLabel& l : back) {
    if (l.name == "verse") {
      marker = l.IsMarker() && l.startUs == 3000000;
      continue;
    }
    if (l.name != "N") chordNames.push_back(l.name);
    EXPECT_EQ(l.startUs % 1000, 0) << "whole ms, as the chords command prints them";
  }
  EXPECT_TRUE(marker);
  EXPECT_EQ(chordNames, (std::vector<std::string>{"F", "Bb", "C", "F", "D:min", "Bb", "C", "F"}));
  EXPECT_TRUE(std::is_sorted(back.begin(), back.end(),
                             [](const auto& a, const auto& b) { return a.startUs < b.startUs; }));

  // Unticked, or another song: no strip.
  action->setChecked(false);
  EXPECT_TRUE(view->Lane().empty());
  action->setChecked(true);
  while (form->WorkerRunning() && std::chrono::steady_clock::now() < until) QTest::qWait(20);
  EXPECT_FALSE(view->Lane().empty());
  const std::string other = Dir.File("other.wav");
  tvx::test::WriteWav16(other, 44100, 2, tvx::test::Tone16(44100, 2, 3.0, 500.0));
  form->openfile(QString::fromStdString(other));
  EXPECT_TRUE(view->Lane().empty()) << "the first song's chords are gone with it";
  while (form->WorkerRunning() && std::chrono::steady_clock::now() < until) QTest::qWait(20);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(SongWindow, TheOverviewIsComputedOnceAsked) {
  auto form = Open(3.0);
  EXPECT_EQ(form->SongPractice()->Overview(), nullptr) << "nothing runs until the user asks";
  OpenWindow(*form);
  const TWaveOverview* overview = form->SongPractice()->Overview();
  ASSERT_NE(overview, nullptr);
  const_cast<TWaveOverview*>(overview)->Wait();
  EXPECT_EQ(overview->State(), TWaveOverview::osDone);
  EXPECT_EQ(overview->ReadyBuckets(), 120u);
  // W again closes it, and the closed state is remembered.
  QTest::keyClick(form.get(), Qt::Key_W);
  EXPECT_FALSE(form->SongPractice()->Window()->isVisible());
}

TEST_F(SongWindow, AFlagIsItsLabelAmongSections) {
  auto form = Open(10.0);
  const std::string file = Dir.File("mixed.txt");
  const std::string text = "1\t4\tintro part\n2\t2\ta\n6\t6\tb\n";
  tvx::test::WriteFile(file, text.data(), text.size());
  ASSERT_EQ(form->SongPractice()->ImportLabels(QString::fromStdString(file)), QString());
  TSongView* view = OpenWindow(*form);
  // The flag of "a" (the second label, after the section's) is clicked and
  // removed: the section and "b" stay.
  QTest::mouseClick(view, Qt::LeftButton, {},
                    QPoint(static_cast<int>(view->XAt(2000)) + 3, TSongView::kRulerHeight + 5));
  ASSERT_EQ(view->SelectedFlag(), 1);
  QTest::keyClick(view, Qt::Key_Delete);
  const auto& labels = form->SongPractice()->Markers().Labels();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].name, "intro part");
  EXPECT_EQ(labels[1].name, "b");
}

// The position is read in the device's steps (1,024 frames, 23.2 ms); the
// line drawn at 60 ticks a second moves on every tick by about a tick's
// worth, never backwards, close to the true place, and a seek is a jump.
TEST(SongWindowGlide, TheLineMovesSmoothlyBetweenReads) {
  qint64 nowMs = 0;
  double seekedTo = 0;
  auto heard = [&] {
    const double stepMs = 1024 * 1000.0 / 44100;
    return seekedTo + std::floor(static_cast<double>(nowMs) / stepMs) * stepMs;
  };
  TSongTransport t;
  t.heardMs = heard;
  t.lengthMs = [] { return 600000.0; };
  t.playing = [] { return true; };
  t.rate = [] { return 1.0; };
  t.seek = [](double) {};
  t.setSection = [](double, double) {};
  t.section = [](double&, double&, bool&) { return false; };
  t.source = [] { return std::shared_ptr<TKeptSource>(); };
  QWidget owner;
  TSongPractice practice(std::move(t), &owner);
  practice.ShowWindow();
  TSongWindow* window = practice.Window();
  window->SetClock([&] { return nowMs; });
  window->Refresh();
  double last = window->ShownPositionMs();
  for (int tick = 1; tick <= 300; ++tick) {
    nowMs = tick * 50 / 3;  // 16.7 ms a tick
    window->Tick();
    const double shown = window->ShownPositionMs();
    const double step = shown - last;
    EXPECT_GE(step, 8.0) << tick;
    EXPECT_LE(step, 26.0) << tick;
    if (tick > 30) {
      EXPECT_NEAR(shown, static_cast<double>(nowMs), 30.0) << tick;
    }
    last = shown;
  }
  seekedTo = 100000;
  nowMs += 17;
  window->Tick();
  EXPECT_NEAR(window->ShownPositionMs(), heard(), 1e-9) << "a jump, not a glide";
}

TEST_F(SongWindow, OpenAndSizeAreRememberedAcrossStarts) {
  {
    auto form = Open(3.0);
    OpenWindow(*form);
    form->SongPractice()->Window()->resize(700, 260);
    QApplication::processEvents();
    // The player goes with the window open.
  }
  {
    auto form = Open(3.0);
    QApplication::processEvents();
    TSongWindow* window = form->SongPractice()->Window();
    ASSERT_TRUE(window && window->isVisible()) << "open again with the player";
    EXPECT_EQ(window->size(), QSize(700, 260));
    QTest::keyClick(form.get(), Qt::Key_W);  // closed by the user
  }
  auto form = Open(3.0);
  QApplication::processEvents();
  EXPECT_EQ(form->SongPractice()->Window(), nullptr);
}

}  // namespace
}  // namespace tvx::app
