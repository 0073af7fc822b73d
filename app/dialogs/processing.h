// The progress form of a save: the output name, the output size and the share
// of the source read so far, and Cancel. Made once at start and reused for every
// save; the save command starts it and sets the output name, the worker's
// progress hand-overs fill it (on the UI thread), and the worker's end closes
// it. UI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tvx::app {

class Tprogressform : public QDialog {
 public:
  explicit Tprogressform(QWidget* owner = nullptr);

  // The save command: the name of the file being written.
  void SetOutputName(const QString& name);
  // Starts a save: shows the form, not modal, and arms Cancel again. The size
  // and the bar keep the last save's figures until the first hand-over.
  void Start();
  // A progress hand-over: percent of the source read (0 ... 100) and the size
  // text of the output so far ("12 KB", "1.5 MB").
  void UpdateProgress(int percent, const QString& sizeText);
  // The worker has ended: the form goes away.
  void Finish();
  bool Running() const { return FRunning; }

  // What Cancel (the button, Escape or the title bar's close) asks of the
  // running save; called at most once per save.
  std::function<void()> OnCancel;

  void Button1Click();

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;  // output file
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Label2 = nullptr;  // output size
  QGroupBox* GroupBox3 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* Button1 = nullptr;  // Cancel

 protected:
  // Escape and the close button would only hide the form and leave the save
  // running with no way to stop it: they cancel as the button does, and the
  // form stays until the worker has ended.
  void reject() override;

 private:
  bool FRunning = false;
  bool FCancelAsked = false;
};

}  // namespace tvx::app
