// The save dialog driven as a user would (typed name, bitrate box, Return or
// Escape) and the progress form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/dialogs/CustomDialogs.h"
#include "app/dialogs/processing.h"
#include "render/SaveWorker.h"
#include "support/Fixtures.h"

namespace tvx::app {
namespace {

// The file a save from the dialog's choice writes.
std::string TargetOf(const TMyOpenDialog& dialog) {
  TSaveRequest request;
  request.TargetName = dialog.FileName().toStdString();
  request.FileKind = FileKindOf(request.TargetName, dialog.FilterIndex());
  return StartSave(request).Settings.TargetName;
}

struct TSeen {
  QString bitrateShown;
  QString nameOffered;
  QString filterOffered;
};

// Runs the dialog once; while it is open, records what it offers and lets act
// play the user (the dialog's line edit is handed in).
bool RunDialog(TMyOpenDialog& dialog, TSeen& seen,
               const std::function<void(TMyOpenDialog&, QLineEdit&)>& act) {
  QTimer::singleShot(0, &dialog, [&] {
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    seen.bitrateShown = dialog.BitrateBox()->currentText();
    seen.nameOffered = edit->text();
    seen.filterOffered = dialog.selectedNameFilter();
    act(dialog, *edit);
    // A user closes it one way or another; make sure a failed step cannot hang.
    if (dialog.isVisible()) dialog.reject();
  });
  return dialog.Execute();
}

void TypeAndSave(QLineEdit& edit, const QString& name) {
  edit.selectAll();
  QTest::keyClicks(&edit, name);
  QTest::keyClick(&edit, Qt::Key_Return);
}

class SaveDialog : public testing::Test {
 protected:
  void SetUp() override {
    Dialog.SetFilter(kSaveFilter);
    Dialog.setDirectory(QString::fromStdString(Dir.Path().string()));
  }
  test::TTempDir Dir;
  TMyOpenDialog Dialog;
};

TEST_F(SaveDialog, CarriesTheBitrateRowUnderTheStandardControls) {
  auto* grid = qobject_cast<QGridLayout*>(Dialog.layout());
  ASSERT_NE(grid, nullptr);
  const int lastRow = grid->rowCount() - 1;
  ASSERT_NE(grid->itemAtPosition(lastRow, 0), nullptr);
  EXPECT_EQ(grid->itemAtPosition(lastRow, 0)->widget(), Dialog.BitrateLabel());
  EXPECT_EQ(grid->itemAtPosition(lastRow, 1)->widget(), Dialog.BitrateBox());
  EXPECT_EQ(Dialog.BitrateLabel()->text(), "Bitrate(Kb/s):");
  EXPECT_TRUE(Dialog.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(Dialog.acceptMode(), QFileDialog::AcceptSave);
}

TEST_F(SaveDialog, OffersTheEightRatesWith128OnEveryOpening) {
  TSeen seen;
  ASSERT_TRUE(RunDialog(Dialog, seen, [](TMyOpenDialog& d, QLineEdit& edit) {
    QStringList items;
    for (int i = 0; i < d.BitrateBox()->count(); ++i) items << d.BitrateBox()->itemText(i);
    EXPECT_EQ(items, QStringList({"96", "112", "128", "160", "192", "224", "256", "320"}));
    d.BitrateBox()->setCurrentIndex(d.BitrateBox()->findText("320"));
    TypeAndSave(edit, "song");
  }));
  EXPECT_EQ(seen.bitrateShown, "128");
  EXPECT_EQ(Dialog.Prop1, b320);
  EXPECT_EQ(BitrateKbps(Dialog.Prop1), 320);
  EXPECT_EQ(Dialog.FilterIndex(), 1);
  EXPECT_EQ(TargetOf(Dialog), Dir.File("song.mp3"));

  // Opened again: 128 again, whatever was chosen before.
  ASSERT_TRUE(RunDialog(Dialog, seen, [](TMyOpenDialog&, QLineEdit& edit) {
    QTest::keyClick(&edit, Qt::Key_Return);
  }));
  EXPECT_EQ(seen.bitrateShown, "128");
  EXPECT_EQ(Dialog.Prop1, b128);
}

TEST_F(SaveDialog, CancelKeepsTheChosenRateAndNothingElse) {
  TSeen seen;
  ASSERT_TRUE(
      RunDialog(Dialog, seen, [](TMyOpenDialog&, QLineEdit& edit) { TypeAndSave(edit, "first"); }));
  const QString chosen = Dialog.FileName();

  EXPECT_FALSE(RunDialog(Dialog, seen, [](TMyOpenDialog& d, QLineEdit& edit) {
    d.BitrateBox()->setCurrentIndex(d.BitrateBox()->findText("256"));
    edit.setText("other");
    QTest::keyClick(&edit, Qt::Key_Escape);
  }));
  EXPECT_EQ(Dialog.Prop1, b256);
  EXPECT_EQ(Dialog.FileName(), chosen);
  EXPECT_EQ(Dialog.FilterIndex(), 1);
}

// A song's first save is offered a name beside it, under the title the
// desktop's save dialog has; the same song again is offered what was chosen,
// another song a name of its own.
TEST_F(SaveDialog, OffersANameBesideEachNewSongAndTheLastNameForTheSame) {
  const QString folder = QString::fromStdString(Dir.Path().string());
  const QString song = folder + "/songs/My Song.flac";
  const QString other = folder + "/other/B.mp3";
  for (const char* sub : {"songs", "other"}) std::filesystem::create_directories(Dir.Path() / sub);
  QString title;
  TSeen seen;
  const auto firstSave = [&](TMyOpenDialog& d, QLineEdit& edit) {
    title = d.windowTitle();
    seen.nameOffered = edit.text();
    seen.filterOffered = d.directory().absolutePath();
    QTest::keyClick(&edit, Qt::Key_Return);
  };
  Dialog.OfferFor(song);
  ASSERT_TRUE(RunDialog(Dialog, seen, firstSave));
  EXPECT_EQ(title, "Save As");
  EXPECT_EQ(seen.nameOffered, "My Song (retouched).mp3");
  EXPECT_EQ(seen.filterOffered, folder + "/songs") << "the song's folder";
  EXPECT_EQ(Dialog.FileName(), folder + "/songs/My Song (retouched).mp3");

  Dialog.OfferFor(song);
  ASSERT_TRUE(RunDialog(Dialog, seen,
                        [](TMyOpenDialog&, QLineEdit& edit) { TypeAndSave(edit, "mine.wav"); }));
  Dialog.OfferFor(song);
  ASSERT_TRUE(RunDialog(Dialog, seen, [](TMyOpenDialog&, QLineEdit& edit) {
    QTest::keyClick(&edit, Qt::Key_Return);
  }));
  EXPECT_EQ(seen.nameOffered, "mine.wav") << "the same song: the name chosen last";

  Dialog.OfferFor(other);
  ASSERT_TRUE(RunDialog(Dialog, seen, [](TMyOpenDialog&, QLineEdit& edit) {
                QTest::keyClick(&edit, Qt::Key_Escape);
              }) == false);
  EXPECT_EQ(seen.nameOffered, "B (retouched).mp3") << "not the last song's output";
}

// The size, type and date of a file show whole, not cut with an ellipsis.
TEST_F(SaveDialog, ShowsTheDetailColumnsWhole) {
  test::WriteFile(Dir.File("a song with a long name.mp3"), "ID3", 3);
  bool checked = false;
  RunDialog(Dialog, *std::make_unique<TSeen>(), [&](TMyOpenDialog& d, QLineEdit& edit) {
    auto* details = d.findChild<QTreeView*>("treeView");
    ASSERT_NE(details, nullptr);
    for (int i = 0; i < 200 && details->model()->rowCount(details->rootIndex()) == 0; ++i)
      QTest::qWait(10);
    ASSERT_GT(details->model()->rowCount(details->rootIndex()), 0);
    QTest::qWait(50);  // the columns follow the rows
    for (int column = 1; column <= 3; ++column)
      EXPECT_GE(details->header()->sectionSize(column),
                static_cast<QAbstractItemView*>(details)->sizeHintForColumn(column))
          << "column " << column;
    checked = true;
    QTest::keyClick(&edit, Qt::Key_Escape);
  });
  EXPECT_TRUE(checked);
}

TEST_F(SaveDialog, OffersTheLastNameAndFilterAgain) {
  TSeen seen;
  ASSERT_TRUE(RunDialog(Dialog, seen, [](TMyOpenDialog& d, QLineEdit& edit) {
    d.selectNameFilter("WAV files (*.wav)");
    TypeAndSave(edit, "take.mp3");
  }));
  EXPECT_EQ(Dialog.FilterIndex(), 2);
  EXPECT_EQ(TargetOf(Dialog), Dir.File("take.mp3")) << "the typed extension names the kind";

  ASSERT_FALSE(RunDialog(Dialog, seen, [](TMyOpenDialog& d, QLineEdit&) { d.reject(); }));
  EXPECT_EQ(seen.nameOffered, "take.mp3");
  EXPECT_EQ(seen.filterOffered, "WAV files (*.wav)");
}

TEST(ProgressForm, ShowsTheFormLayoutAndTheFiguresHandedOver) {
  Tprogressform form;
  EXPECT_EQ(form.windowTitle(), "Processing...");
  EXPECT_EQ(form.size(), QSize(433, 153));
  EXPECT_EQ(form.GroupBox1->title(), "  Output File:  ");
  EXPECT_EQ(form.GroupBox2->title(), "  Output File Size  ");
  EXPECT_EQ(form.GroupBox3->title(), "  Progress  ");
  EXPECT_EQ(form.Label1->text(), "...");
  EXPECT_EQ(form.Label2->text(), "0 KB");
  EXPECT_EQ(form.ProgressBar1->minimum(), 0);
  EXPECT_EQ(form.ProgressBar1->maximum(), 100);
  EXPECT_EQ(form.Button1->text(), "Cancel");
  EXPECT_FALSE(form.isModal());

  form.SetOutputName("/music/song.mp3");
  form.Start();
  EXPECT_TRUE(form.isVisible());
  form.UpdateProgress(42, "1.5 MB");
  EXPECT_EQ(form.ProgressBar1->value(), 42);
  EXPECT_EQ(form.Label2->text(), "1.5 MB");
  EXPECT_EQ(form.Label1->text(), "/music/song.mp3");
  form.UpdateProgress(130, "2 MB");  // a source read past its stated length
  EXPECT_EQ(form.ProgressBar1->value(), 100);
  form.Finish();
  EXPECT_FALSE(form.isVisible());

  // The next save shows the last figures until its first hand-over.
  form.Start();
  EXPECT_EQ(form.Label2->text(), "2 MB");
  form.Finish();
}

TEST(ProgressForm, OpensBesideTheMainWindowNotOverIt) {
  QWidget main;
  main.setGeometry(0, 0, 520, 379);
  main.show();
  const QRect screen = main.screen()->availableGeometry();
  ASSERT_GE(screen.height(), 379 + 8 + 32 + 153) << "room below the window";
  Tprogressform form(&main);
  form.Start();
  EXPECT_FALSE(form.frameGeometry().intersects(main.frameGeometry()));
  EXPECT_TRUE(screen.contains(form.frameGeometry()));
  form.Finish();
}

TEST(ProgressForm, CancelReachesTheSaveOnceAndTheFormWaitsForItsEnd) {
  Tprogressform form;
  int cancels = 0;
  form.OnCancel = [&] { ++cancels; };
  form.Start();
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(form.isVisible());  // the worker closes it when it has stopped
  form.Finish();

  // Escape or the title bar's close cancel too rather than hiding a running save.
  form.Start();
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(cancels, 2);
  EXPECT_TRUE(form.isVisible());
  form.close();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(cancels, 2);
  form.Finish();
  EXPECT_FALSE(form.isVisible());

  // With no save running Cancel has nothing to reach.
  form.Button1Click();
  EXPECT_EQ(cancels, 2);
}

}  // namespace
}  // namespace tvx::app
