// The save dialog: the desktop's file dialog drawn by Qt (not the platform's
// own, so that it can carry the extra row) with the "Bitrate(Kb/s):" box under
// its standard controls. One instance serves every save, so the name and the
// filter of the last save are offered again. UI thread only.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "app/dialogs/savecommand.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QShowEvent;

namespace tvx::app {

// The name completions a file dialog lists go with it when it closes, however
// it closes.
void HideCompletionsWhenDone(QFileDialog* dialog);
// A file dialog drawn by Qt sized so that its detail columns (size, type,
// date) show whole: the name column takes what is left.
void FitFileDialog(QFileDialog* dialog);

class TMyOpenDialog : public QFileDialog {
 public:
  explicit TMyOpenDialog(QWidget* owner = nullptr);

  // Filter in the "Text (*.ext)|*.ext|..." form; FilterIndex counts from 1.
  void SetFilter(const QString& filter);
  QString Filter() const { return FFilter; }
  int FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int index) { FFilterIndex = index; }
  // The name chosen last (full path), offered again at the next Execute.
  QString FileName() const { return FFileName; }
  void SetFileName(const QString& name) { FFileName = name; }
  // The save is of songFile: a song other than the one the name was last
  // offered for is offered RetouchedName beside it; the same song keeps the
  // name chosen last.
  void OfferFor(const QString& songFile);

  // Runs the dialog modally; true when the user chose a name. FileName and
  // FilterIndex then hold the choice. Prop1 is stored whichever way it closed.
  bool Execute();

  // The bitrate chosen the last time the dialog closed, by OK or by Cancel.
  TMyEnum Prop1 = b128;

  // "Save loop only" in the extra row: shown while offered (a loop is set),
  // unticked at every opening; LoopOnly is the tick as the dialog closed.
  void SetLoopOffered(bool offered);
  bool LoopOnly() const { return FLoopOnlyChosen; }
  QCheckBox* LoopOnlyBox() const { return FLoopOnly; }

  // The extra row (for tests and for the layout).
  QLabel* BitrateLabel() const { return FLabel; }
  QComboBox* BitrateBox() const { return FBitrates; }

 protected:
  // DoShow: the bitrate box offers the eight rates with "128" selected, every
  // time the dialog opens.
  void showEvent(QShowEvent* event) override;
  // DoClose: every way of closing passes here; the selection goes to Prop1.
  void done(int result) override;

 private:
  QStringList NameFilters() const;

  QLabel* FLabel = nullptr;
  QComboBox* FBitrates = nullptr;
  QCheckBox* FLoopOnly = nullptr;
  bool FLoopOnlyChosen = false;
  QString FFilter;
  int FFilterIndex = 1;
  QString FFileName;
  QString FOfferedFor;
};

}  // namespace tvx::app
