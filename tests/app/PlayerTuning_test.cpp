// The fine tune and the songs around the open one, driven as a user does:
// Shift with the pitch keys, the Tuning dialog's buttons, Ctrl+Right and
// Ctrl+Left through a folder with a file that will not open, Ctrl+1 ... 9 and
// the Open recent menu, files dropped together.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <filesystem>

#include "PlayerRig.h"
#include "app/TuningDialog.h"
#include "app/player.h"
#include "chain/ProcessChain.h"
#include "support/Fixtures.h"
#include "support/KeyPieces.h"
#include "support/QtWait.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using tvx::test::WaitFor;

using test::TFakeRig;
using test::TRecordedBoxes;
using tvx::test::TTempDir;

class PlayerTuningTest : public testing::Test {
 protected:
  void Open(const std::string& path) {
    config = TConfig{};
    Form = std::make_unique<TPlayerForm>(QStringList{QString::fromStdString(path)}, Rig.Seams());
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->PlayButton->setFocus();
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
  }
  QString OpenSong() const {
    return QFileInfo(QString::fromStdString(Form->Channel()->FileName())).fileName();
  }
  std::string Song(const std::string& name, double seconds = 5.0) {
    const std::string path = Dir.File(name);
    tvx::test::WriteWav16(path, 8000, 1, tvx::test::Tone16(8000, 1, seconds, 330.0));
    return path;
  }

  TTempDir Dir;
  TRecordedBoxes Boxes;
  TFakeRig Rig;
  std::unique_ptr<TPlayerForm> Form;
};

// Shift with + and - moves the fine tune a cent, without Shift the pitch
// moves half a semitone as before; the label, the chain and the key 0 follow.
TEST_F(PlayerTuningTest, ShiftWithThePitchKeysTunesByACent) {
  Open(Song("song.wav"));
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    int tenths, cents;
    const char* label;
  } steps[] = {{Qt::Key_Plus, Qt::ShiftModifier, 0, 1, "+0 +1c"},
               {Qt::Key_Plus, Qt::ShiftModifier, 0, 2, "+0 +2c"},
               {Qt::Key_Equal, Qt::NoModifier, 5, 2, "+0.5 +2c"},
               {Qt::Key_Underscore, Qt::ShiftModifier, 5, 1, "+0.5 +1c"},
               {Qt::Key_Minus, Qt::NoModifier, 0, 1, "+0 +1c"},
               {Qt::Key_Underscore, Qt::ShiftModifier, 0, 0, "+0 st"},
               {Qt::Key_Underscore, Qt::ShiftModifier, 0, -1, "+0 -1c"}};
  for (const auto& s : steps) {
    Key(s.key, s.modifiers);
    EXPECT_EQ(Form->pitch_bar->value(), s.tenths) << s.label;
    EXPECT_EQ(Form->FineCents(), s.cents) << s.label;
    EXPECT_EQ(Form->Chain()->Settings().fineCents, s.cents) << s.label;
    EXPECT_EQ(Form->scale_label->text(), QString::fromUtf8(s.label));
  }
  for (int i = 0; i < 60; ++i) Key(Qt::Key_Plus, Qt::ShiftModifier);
  EXPECT_EQ(Form->FineCents(), 50) << "the range ends at 50 cents";
  Key(Qt::Key_0);
  EXPECT_EQ(Form->FineCents(), 0);
  EXPECT_EQ(Form->Chain()->Settings().fineCents, 0);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// The dialog: its cents follow the keys and set them, Detect tuning reads the
// song's tuning beside playback, Correct brings it to the reference set.
TEST_F(PlayerTuningTest, TheDialogDetectsAndCorrectsTheTuning) {
  const tvx::test::TKeyPiece piece = tvx::test::MakeKeyPiece(9, true, 1, 6.0, 22050, -20.0);
  tvx::test::WriteWav16(Dir.File("flat.wav"), piece.rate, 2, piece.samples);
  Open(Dir.File("flat.wav"));
  Form->findChild<QAction*>(QStringLiteral("tuningAction"))->trigger();
  TTuningDialog* dialog = Form->TuningDialog();
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_EQ(dialog->ReadingLabel()->text(), "not measured");
  EXPECT_FALSE(dialog->CorrectButton()->isEnabled());

  Key(Qt::Key_Plus, Qt::ShiftModifier);
  EXPECT_EQ(dialog->CentsBox()->value(), 1);
  dialog->CentsBox()->setValue(-7);
  EXPECT_EQ(Form->FineCents(), -7);
  EXPECT_EQ(Form->Chain()->Settings().fineCents, -7);

  dialog->ReferenceBox()->setValue(440);
  Form->buttonPlayClick();
  QTest::mouseClick(dialog->DetectButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->ReadingLabel()->text(), QString::fromUtf8("measuring\u2026"));
  EXPECT_FALSE(dialog->DetectButton()->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  const QString reading = dialog->ReadingLabel()->text();
  EXPECT_TRUE(reading.startsWith(QStringLiteral("A = 43"))) << reading.toStdString();
  EXPECT_TRUE(reading.endsWith(QStringLiteral(" cents"))) << reading.toStdString();
  EXPECT_EQ(Form->Channel()->State(), chPlaying) << "playback went on";
  ASSERT_TRUE(dialog->CorrectButton()->isEnabled());

  QTest::mouseClick(dialog->CorrectButton(), Qt::LeftButton);
  EXPECT_NEAR(Form->FineCents(), 20, 3);
  EXPECT_EQ(dialog->CentsBox()->value(), Form->FineCents());
  const int to440 = Form->FineCents();
  dialog->ReferenceBox()->setValue(415);
  EXPECT_EQ(dialog->CorrectButton()->text(), "Correct to A = 415");
  QTest::mouseClick(dialog->CorrectButton(), Qt::LeftButton);
  // 415 Hz lies 101.3 cents below 440: one semitone and a little more.
  EXPECT_NEAR(Form->FineCents(), to440 - 1, 1);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// Ctrl+Right and Ctrl+Left walk the folder in a file manager's order, pass a
// file that will not open without a box, keep playing, and stop at the ends.
TEST_F(PlayerTuningTest, NextAndPreviousWalkTheFolder) {
  const std::string first = Song("1 first.wav");
  Song("3 third.wav");
  Song("10 tenth.wav");
  QFile bad(QString::fromStdString(Dir.File("2 broken.wav")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("RIFF and nothing a decoder can use");
  bad.close();
  Open(first);
  Form->buttonPlayClick();
  Rig.Run(*Form, 100);
  const struct {
    int key;
    const char* song;
  } steps[] = {{Qt::Key_Right, "3 third.wav"},  {Qt::Key_Right, "10 tenth.wav"},
               {Qt::Key_Right, "10 tenth.wav"}, {Qt::Key_Left, "3 third.wav"},
               {Qt::Key_Left, "1 first.wav"},   {Qt::Key_Left, "1 first.wav"}};
  for (const auto& s : steps) {
    Key(s.key, Qt::ControlModifier);
    EXPECT_EQ(OpenSong(), s.song);
    EXPECT_EQ(Form->Channel()->State(), chPlaying) << s.song;
    Rig.Run(*Form, 60);
  }
  EXPECT_TRUE(Boxes.Boxes.empty()) << "the broken file is passed over";
  EXPECT_FALSE(Form->HasNeighbourSong(-1));
  EXPECT_TRUE(Form->HasNeighbourSong(1));

  // Paused, the next song waits at its start.
  Form->buttonPauseClick();
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(OpenSong(), "3 third.wav");
  EXPECT_NE(Form->Channel()->State(), chPlaying);
}

// The recent songs, newest first: Ctrl+2 goes back to the one before; the
// menu shows a song that is gone as gone, and its key gives the open's box.
TEST_F(PlayerTuningTest, RecentSongsOpenFromTheMenuAndTheKeys) {
  const std::string a = Song("a.wav"), b = Song("b.wav");
  Open(a);
  Form->openfile(QString::fromStdString(b));
  ASSERT_GE(Form->RecentSongs().size(), 2);
  EXPECT_EQ(QFileInfo(Form->RecentSongs()[0]).fileName(), "b.wav");
  EXPECT_EQ(QFileInfo(Form->RecentSongs()[1]).fileName(), "a.wav");
  Key(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(OpenSong(), "a.wav");
  EXPECT_EQ(QFileInfo(Form->RecentSongs()[0]).fileName(), "a.wav");
  EXPECT_EQ(QFileInfo(Form->RecentSongs()[1]).fileName(), "b.wav");

  std::filesystem::remove(b);
  auto* menu = Form->findChild<QMenu*>(QStringLiteral("recentMenu"));
  ASSERT_TRUE(menu);
  emit menu->aboutToShow();
  ASSERT_GE(menu->actions().size(), 2);
  EXPECT_TRUE(menu->actions()[0]->isEnabled());
  EXPECT_FALSE(menu->actions()[1]->isEnabled());
  EXPECT_TRUE(menu->actions()[1]->text().endsWith(QStringLiteral("b.wav (gone)")));
  Key(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(OpenSong(), "a.wav");
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_TRUE(Boxes.Boxes[0].text.contains(QStringLiteral("b.wav: no such file")));
}

// Files dropped together become the list next and previous walk, in the
// order dropped; a folder dropped gives its songs, the first that opens.
TEST_F(PlayerTuningTest, DroppedFilesBecomeTheFolderList) {
  const std::string z = Song("z.wav"), m = Song("m.wav");
  std::filesystem::create_directory(Dir.File("album"));
  Song("album/2 two.wav");
  Song("album/1 one.wav");
  Open(Song("start.wav"));
  Form->DropSongs({QString::fromStdString(z), QString::fromStdString(m)});
  EXPECT_EQ(OpenSong(), "z.wav");
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(OpenSong(), "m.wav");
  EXPECT_FALSE(Form->HasNeighbourSong(1)) << "the dropped list ends there";

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Dir.File("album")))});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(Form.get(), &enter);
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(Form.get(), &drop);
  EXPECT_EQ(OpenSong(), "1 one.wav");
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(OpenSong(), "2 two.wav");
  EXPECT_TRUE(Boxes.Boxes.empty());

  // A folder of nothing that opens: one box, and the song stays.
  std::filesystem::create_directory(Dir.File("junk"));
  tvx::test::WriteFile(Dir.File("junk/notes.txt"), "la la", 5);
  Form->DropSongs({QString::fromStdString(Dir.File("junk"))});
  EXPECT_EQ(OpenSong(), "2 two.wav");
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_EQ(Boxes.Boxes[0].text, "junk: nothing there is a song this program can read");
}

}  // namespace
}  // namespace tvx::app
