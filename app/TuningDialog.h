// The "Tuning" dialog of the right-click menu: the fine tune in cents, the
// reference pitch the user tunes to, the recording's tuning as measured, and
// the commands to measure it and to correct the song to the reference. A view
// only: the window (app/PlayerTuning.cpp) owns the values and is told of each
// change through the callbacks. Not modal, a child of the window. UI thread.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace tvx::app {

class TTuningDialog : public QDialog {
 public:
  explicit TTuningDialog(QWidget* parent);

  // The user moved a value or pressed a button.
  std::function<void(int cents)> OnCents;
  std::function<void(int referenceHz)> OnReference;
  std::function<void()> OnDetect;
  std::function<void()> OnCorrect;

  // What the window holds; setting a value does not call its callback.
  void ShowCents(int cents);
  void ShowReference(int referenceHz);
  // The measured tuning's line (or why there is none); correctable: a tuning
  // was measured, so "Correct to A = …" can run. detecting: a run is going.
  void ShowReading(const QString& text, bool correctable, bool detecting, bool canDetect);

  QSpinBox* CentsBox() const { return FCents; }
  QSpinBox* ReferenceBox() const { return FReference; }
  QPushButton* DetectButton() const { return FDetect; }
  QPushButton* CorrectButton() const { return FCorrect; }
  QLabel* ReadingLabel() const { return FReading; }

 private:
  QSpinBox* FCents = nullptr;
  QSpinBox* FReference = nullptr;
  QLabel* FReading = nullptr;
  QPushButton* FDetect = nullptr;
  QPushButton* FCorrect = nullptr;
};

}  // namespace tvx::app
