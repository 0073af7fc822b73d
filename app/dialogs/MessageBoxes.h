// The one way the player shows a message box: information boxes for its own
// refusals and notices, error boxes for failures that leave a command, a
// question before a file the user did not name is replaced. Tests
// install a recorder in place of the Qt boxes so that nothing blocks.
// UI thread only.
#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace tvx::app {

class TMessageBoxes {
 public:
  virtual ~TMessageBoxes() = default;
  // Modal, with a single OK button, titled with the application's title.
  virtual void Information(QWidget* parent, const QString& text) = 0;
  virtual void Error(QWidget* parent, const QString& text) = 0;
  // Modal, with Yes and No (No the default, as is Escape); true for Yes.
  virtual bool Question(QWidget* parent, const QString& text) = 0;
};

// The boxes in use; the Qt ones unless a test installed others.
TMessageBoxes& MessageBoxes();
void SetMessageBoxes(TMessageBoxes* boxes);  // nullptr restores the Qt boxes

// Runs a command handler; an exception that leaves it is shown in an error box
// with its message, and the program goes on.
void RunCommand(QWidget* parent, const std::function<void()>& command);

}  // namespace tvx::app
