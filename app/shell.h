// The main window's skinned shell: the background picture control that covers
// the window, the outline cut from that picture by its key colour, moving the
// frameless window by dragging the picture, and the minimise and close
// commands. UI thread only.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>

namespace tvx::app {

// The background picture control (Image32). It may be wider or taller than its
// picture; what lies outside the picture is drawn in nothing. Mouse presses,
// moves and releases on it drive the window drag.
class TSkinImage : public QWidget {
 public:
  explicit TSkinImage(QWidget* parent = nullptr);

  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return FPicture; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage FPicture;
  // Drag state: one set for the program, as there is one main window. The
  // anchor is where the left button went down, in the picture's coordinates.
  bool FDragging = false;
  QPoint FAnchor;
};

// The window's visible part: for each row, the runs of pixels that are not the
// key colour (the colour at column 1 of keyRow), scanning a control of
// width x height that shows the picture at its top left. Pixels outside the
// picture never match the key; the control's last column never belongs.
QRegion SkinRegion(const QImage& picture, int width, int height, int keyRow);

// Sizes the window to the picture control and gives it the shape of
// SkinRegion as its mask, then repaints it. The platform keeps the shape for
// the window's life. There is no class drop shadow here: X11 and Wayland give
// frameless windows a shadow only through a compositor's own decoration, and
// Qt offers no portable equivalent of one.
void ApplySkinRegion(QWidget* window, const TSkinImage* image, int keyRow);

// Minimises the application's window (and its taskbar entry).
void MinimizeApplication(QWidget* window);

}  // namespace tvx::app
