/*
 * Prepares Qt's file dialog for saving and adds a row with the bitrate and the loop choice. A save
 * runs in order: the owner sets the filter, the song and the loop offer, then Execute loads them
 * into the dialog, showEvent fills the bitrates, done stores the row's choices, and Execute stores
 * the name and the filter. The name and the filter index persist between runs, each run starting
 * from what the last accepted one left.
 */
#include "app/dialogs/CustomDialogs.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

namespace tvx::app {

void HideCompletionsWhenDone(QFileDialog* dialog) {
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
    // The edits are looked up at closing time, so those created after this call are covered too.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
      if (QCompleter* completer = edit->completer())
        if (completer->popup()) completer->popup()->hide();
  });
}

void FitFileDialog(QFileDialog* dialog) {
  // Sizes only grow: 1000 x 400 becomes 1000 x 520.
  dialog->resize(std::max(dialog->width(), 820), std::max(dialog->height(), 520));
  auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!details) return;  // the desktop's own dialog
  // The places list keeps room for its names.
  if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter")))
    splitter->setSizes({160, dialog->width() - 160});
  QHeaderView* header = details->header();
  header->setStretchLastSection(false);
  // This call sets every column, so the name column's own mode has to follow it.
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
}

TMyOpenDialog::TMyOpenDialog(QWidget* owner) : QFileDialog(owner) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  // The save command asks before an existing output is replaced, about the
  // name it will write (the kind's extension put on), which the dialog does not
  // know; it refuses the open file itself.
  setOption(QFileDialog::DontConfirmOverwrite, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setWindowTitle(QStringLiteral("Save As"));
  HideCompletionsWhenDone(this);
  FitFileDialog(this);

  // No places bar.
  if (QWidget* sidebar = findChild<QWidget*>("sidebar")) sidebar->hide();

  FLabel = new QLabel("Bitrate(Kb/s):", this);
  FLabel->setObjectName("bitrateLabel");
  FBitrates = new QComboBox(this);
  FBitrates->setObjectName("bitrateBox");
  FBitrates->setEditable(false);
  FLabel->setBuddy(FBitrates);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    // rowCount is the first free row. With 4 rows, the label and the box go into row 4; the count
    // is then 5, and the check box finds the same row as 5 - 1.
    const int row = grid->rowCount();
    grid->addWidget(FLabel, row, 0);
    grid->addWidget(FBitrates, row, 1);
  }
  FLoopOnly = new QCheckBox("Save loop only", this);
  FLoopOnly->setObjectName("loopOnlyBox");
  FLoopOnly->hide();
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(FLoopOnly, grid->rowCount() - 1, 2);  // the bitrate row
}

void TMyOpenDialog::SetLoopOffered(bool offered) {
  FLoopOnly->setVisible(offered);
  // The tick is cleared here and not in showEvent, so this call belongs before each Execute.
  FLoopOnly->setChecked(false);
}

void TMyOpenDialog::SetFilter(const QString& filter) { FFilter = filter; }

void TMyOpenDialog::OfferFor(const QString& songFile) {
  // The paths are compared as text. A new name is made with the current FFilterIndex, so the index
  // has to be set before this call.
  if (songFile == FOfferedFor) return;
  FOfferedFor = songFile;
  FFileName = QString::fromStdString(
      RetouchedName(QFileInfo(songFile).absoluteFilePath().toStdString(), FFilterIndex));
}

QStringList TMyOpenDialog::NameFilters() const {
  // "Text|pattern|Text|pattern": the texts are what the box lists; Qt reads the
  // patterns from the parentheses of each text.
  const QStringList parts = FFilter.split('|');
  QStringList names;
  // "Sound|*.a;*.b" gives "Sound (*.a *.b)". A text that already has a parenthesis is kept as it
  // is, and a last text without a pattern is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    names << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + patterns + ")");
  }
  return names;
}

bool TMyOpenDialog::Execute() {
  const QStringList names = NameFilters();
  setNameFilters(names);
  if (FFilterIndex >= 1 && FFilterIndex <= names.size()) selectNameFilter(names[FFilterIndex - 1]);
  if (!FFileName.isEmpty()) {
    const QFileInfo last(FFileName);
    setDirectory(last.absolutePath());
    selectFile(last.fileName());
  }
  // On Cancel the name and the filter index stay as they were, though done has already stored the
  // bitrate.
  if (exec() != QDialog::Accepted) return false;
  const QStringList chosen = selectedFiles();
  if (chosen.isEmpty()) return false;
  FFileName = chosen.first();
  const int index = names.indexOf(selectedNameFilter());
  FFilterIndex = index >= 0 ? index + 1 : 1;
  return true;
}

void TMyOpenDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  if (event->spontaneous()) return;  // the window system re-showing it is no new opening
  // Clearing first keeps the list from doubling at the second opening. Items are added in ordinal
  // order because done casts the index straight back to TMyEnum.
  FBitrates->clear();
  for (int32_t ordinal = 0; ordinal < kBitrateCount; ++ordinal) {
    std::string text;
    BitrateText(ordinal, text);
    FBitrates->addItem(QString::fromStdString(text));
  }
  FBitrates->setCurrentIndex(b128);
}

void TMyOpenDialog::done(int result) {
  const int index = FBitrates->currentIndex();
  if (index >= 0 && index < kBitrateCount) Prop1 = static_cast<TMyEnum>(index);
  // isHidden asks about the box's own state, whether or not the dialog around it is visible, so a
  // loop that was not offered counts as not chosen.
  FLoopOnlyChosen = !FLoopOnly->isHidden() && FLoopOnly->isChecked();
  QFileDialog::done(result);
}

}  // namespace tvx::app
