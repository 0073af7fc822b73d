// The "Speed trainer" dialog of the right-click menu: the plan's four values
// and Start / Stop. A view only: the window (app/PlayerTrainer.cpp) sets the
// deck's trainer and tells the dialog what runs, or why nothing does. Not
// modal, a child of the window. UI thread.
#pragma once

#include <QDialog>
#include <functional>

#include "chain/TrainerPlan.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace tvx::app {

class TTrainerDialog : public QDialog {
 public:
  explicit TTrainerDialog(QWidget* parent);

  std::function<void(const TTrainerPlan& plan)> OnStart;
  std::function<void()> OnStop;

  TTrainerPlan Plan() const;
  // The line under the values (what runs, or why it cannot) and whether
  // Stop or Start is the button that works.
  void ShowState(const QString& text, bool running);

  QSpinBox* StartBox() const { return FStart; }
  QSpinBox* StepBox() const { return FStep; }
  QSpinBox* PassesBox() const { return FPasses; }
  QSpinBox* TargetBox() const { return FTarget; }
  QPushButton* StartButton() const { return FStartButton; }
  QPushButton* StopButton() const { return FStopButton; }
  QLabel* StateLabel() const { return FState; }

 private:
  QSpinBox* FStart = nullptr;
  QSpinBox* FStep = nullptr;
  QSpinBox* FPasses = nullptr;
  QSpinBox* FTarget = nullptr;
  QLabel* FState = nullptr;
  QPushButton* FStartButton = nullptr;
  QPushButton* FStopButton = nullptr;
};

}  // namespace tvx::app
