// The lyrics window: a second top-level window that shows the open song's
// CD+G graphics in step with what is heard, for the singers (often full
// screen on a monitor of its own). The player makes it and gives it the
// position to follow. UI thread only.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "cdg/CdgScreen.h"

class QAction;
class QTimer;

namespace tvx::app {

class TCdgWindow : public QWidget {
 public:
  // positionMs: the source position heard, in milliseconds of the original
  // timeline; asked on every display tick.
  explicit TCdgWindow(std::function<double()> positionMs, QWidget* parent = nullptr);
  ~TCdgWindow() override;

  // Shows packets from now on (the window's title names songName).
  void SetCompanion(TCdgPackets packets, const QString& songName);

  // The player's key commands, to work here as in the player's window (the
  // singer's window often has the focus); F11 and Escape stay this window's.
  void AddWindowKeys(const QList<QAction*>& keys);

  // The display tick, 25 a second while visible: the screen at the position
  // heard, drawn again only when its packet count changed.
  void Tick();
  static constexpr int kTickMs = 40;

  // What is on screen: the packets applied and the picture, 300 x 216.
  size_t ShownCount() const { return FShown; }
  const QImage& Picture() const { return FPicture; }
  bool Ticking() const;

  void ToggleFullScreen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Draw(bool force);
  QRect PictureRect() const;  // where the picture goes in the window

  std::function<double()> FPositionMs;
  std::unique_ptr<TCdgTimeline> FTimeline;
  QImage FPicture;  // ARGB32, the screen's 300 x 216 pixels
  QImage FNext;     // the next picture, compared with FPicture for what changed
  size_t FShown = 0;
  QTimer* FTimer = nullptr;
  bool FPlaced = false;  // the stored size and place applied once
};

}  // namespace tvx::app
