/*
 * Routes message boxes through one replaceable pointer, which starts at the Qt implementation.
 * RunCommand reports a handler's exception through the same pointer, so an installed replacement
 * receives those errors too.
 */
#include "app/dialogs/MessageBoxes.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace tvx::app {

namespace {

class TQtMessageBoxes final : public TMessageBoxes {
 public:
  void Information(QWidget* parent, const QString& text) override {
    Show(parent, QMessageBox::Information, text);
  }
  void Error(QWidget* parent, const QString& text) override {
    Show(parent, QMessageBox::Critical, text);
  }
  bool Question(QWidget* parent, const QString& text) override {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  }

 private:
  static void Show(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.exec();
  }
};

TQtMessageBoxes gQtBoxes;
TMessageBoxes* gBoxes = &gQtBoxes;

}  // namespace

TMessageBoxes& MessageBoxes() { return *gBoxes; }

// The pointer is only borrowed: the installed object must outlive its use here.
void SetMessageBoxes(TMessageBoxes* boxes) { gBoxes = boxes ? boxes : &gQtBoxes; }

void RunCommand(QWidget* parent, const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    MessageBoxes().Error(parent, QString::fromStdString(e.what()));
  }
}

}  // namespace tvx::app
