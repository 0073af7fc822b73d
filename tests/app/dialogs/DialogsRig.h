// Shared by the dialog tests: a message-box recorder in place of the Qt boxes
// and a desktop opener that records what it was asked to open.
#pragma once

#include <QString>
#include <QUrl>
#include <vector>

#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/utils.h"

namespace tvx::app::rig {

class TBoxRecorder final : public TMessageBoxes {
 public:
  struct TBox {
    bool error;
    QString text;
    bool question = false;
  };
  TBoxRecorder() { SetMessageBoxes(this); }
  ~TBoxRecorder() override { SetMessageBoxes(nullptr); }
  void Information(QWidget*, const QString& text) override { Boxes.push_back({false, text}); }
  void Error(QWidget*, const QString& text) override { Boxes.push_back({true, text}); }
  bool Question(QWidget*, const QString& text) override {
    Boxes.push_back({false, text, true});
    if (Answers.empty()) return Answer;
    const bool answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
  }

  std::vector<TBox> Boxes;
  std::vector<bool> Answers;  // the next questions' answers in turn (Yes when true)
  bool Answer = false;        // then what every question is answered
};

class TOpenerRecorder {
 public:
  explicit TOpenerRecorder(bool succeeds = true) {
    SetUrlOpener([this, succeeds](const QUrl& url) {
      Opened.push_back(url);
      return succeeds;
    });
  }
  ~TOpenerRecorder() { SetUrlOpener({}); }

  std::vector<QUrl> Opened;
};

}  // namespace tvx::app::rig
