/*
 * Lays out the progress form and keeps the state of one save at a time. Start arms the form and
 * shows it, UpdateProgress fills it, and Finish hides it. The button and reject both lead to
 * Button1Click, which passes a single request to OnCancel and leaves the form open until Finish.
 */
#include "app/dialogs/processing.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "app/dialogs/WindowPlace.h"

namespace tvx::app {

Tprogressform::Tprogressform(QWidget* owner) : QDialog(owner) {
  setObjectName("progressform");
  setWindowTitle("Processing...");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(433, 153);
  setModal(false);

  GroupBox1 = new QGroupBox("  Output File:  ", this);
  GroupBox1->setGeometry(8, 8, 417, 50);
  Label1 = new QLabel("...", GroupBox1);
  Label1->setGeometry(16, 24, 393, 16);

  GroupBox2 = new QGroupBox("  Output File Size  ", this);
  GroupBox2->setGeometry(8, 64, 145, 50);
  Label2 = new QLabel("0 KB", GroupBox2);
  Label2->setGeometry(56, 24, 81, 16);

  GroupBox3 = new QGroupBox("  Progress  ", this);
  GroupBox3->setGeometry(160, 64, 265, 50);
  // On the form, over the group box.
  ProgressBar1 = new QProgressBar(this);
  // Made after GroupBox3 and with the same parent, so it is stacked above the box.
  ProgressBar1->setGeometry(176, 82, 233, 20);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  Button1 = new QPushButton("Cancel", this);
  Button1->setGeometry(184, 120, 75, 25);
  // Otherwise Enter could press Cancel, as a dialog does with its auto-default buttons.
  Button1->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void Tprogressform::SetOutputName(const QString& name) {
  Label1->setText(name);
  // The tip gives the whole name when the label is too narrow for it.
  Label1->setToolTip(name);
}

void Tprogressform::Start() {
  FRunning = true;
  FCancelAsked = false;
  Button1->setEnabled(true);
  // Beside the main window, not over its display; once the form has been
  // shown, with the frame the window system really gave it.
  if (const QWidget* main = parentWidget(); main && main->screen()) {
    // Before the first show the two rectangles are equal, as no frame is known yet, and the
    // estimate is used.
    const QRect inner = geometry(), outer = frameGeometry();
    const QMargins frame =
        outer == inner ? kFrameEstimate
                       : QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                  outer.right() - inner.right(), outer.bottom() - inner.bottom());
    move(PlaceBeside(main->frameGeometry(), size(), main->screen()->availableGeometry(), 8, frame)
             .topLeft());
  }
  show();
  raise();
}

void Tprogressform::UpdateProgress(int percent, const QString& sizeText) {
  ProgressBar1->setValue(std::clamp(percent, 0, 100));
  Label2->setText(sizeText);
}

void Tprogressform::Finish() {
  FRunning = false;
  hide();
}

void Tprogressform::Button1Click() {
  if (!FRunning || FCancelAsked) return;
  // Set before the callback, so a second request arriving while it runs is dropped.
  FCancelAsked = true;
  Button1->setEnabled(false);
  if (OnCancel) OnCancel();
}

// QDialog sends Escape and the title bar's close here; as the form is still visible afterwards, it
// ignores the close.
void Tprogressform::reject() {
  if (FRunning) {
    Button1Click();
    return;
  }
  QDialog::reject();
}

}  // namespace tvx::app
