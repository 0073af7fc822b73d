#include "app/shell.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <vector>

namespace tvx::app {

TSkinImage::TSkinImage(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TSkinImage::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}

void TSkinImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, FPicture);
  // The control's column beyond the picture lies outside the window's shape;
  // fill it so an unshaped platform shows no garbage there.
  if (width() > FPicture.width())
    painter.fillRect(FPicture.width(), 0, width() - FPicture.width(), height(), Qt::black);
}

void TSkinImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Wayland lets no client place its own window: hand the move to the
  // compositor, which then tracks the pointer itself.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    if (QWindow* handle = window()->windowHandle(); handle && handle->startSystemMove()) return;
  }
  FDragging = true;
  FAnchor = event->position().toPoint();
}

void TSkinImage::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging) return;
  // The picture moves with the window, so moving the window by the pointer's
  // offset from the anchor keeps the grab point under the cursor.
  const QPoint delta = event->position().toPoint() - FAnchor;
  QWidget* w = window();
  w->move(w->pos() + delta);
}

void TSkinImage::mouseReleaseEvent(QMouseEvent*) { FDragging = false; }

QRegion SkinRegion(const QImage& picture, int width, int height, int keyRow) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const bool hasKey = image.width() > 1 && keyRow >= 0 && keyRow < image.height();
  const QRgb key = hasKey ? image.pixel(1, keyRow) : 0;
  auto isKey = [&](int x, int y) {
    if (!hasKey || x >= image.width() || y >= image.height()) return false;
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] == key;
  };

  // Runs of one row; rows with the same runs are merged into one band, which
  // keeps the region in the canonical form that QRegion's own union builds.
  std::vector<QRect> rects;
  std::vector<std::pair<int, int>> bandRuns, rowRuns;  // [start, end) columns
  int bandTop = 0;
  auto flushBand = [&](int bottom) {
    for (const auto& [x0, x1] : bandRuns)
      rects.emplace_back(x0, bandTop, x1 - x0, bottom - bandTop);
  };
  for (int y = 0; y < height; ++y) {
    rowRuns.clear();
    bool inRun = false;
    int start = 0;
    for (int x = 0; x < width; ++x) {
      const bool last = x == width - 1;
      if (!isKey(x, y) && !last) {
        if (!inRun) {
          inRun = true;
          start = x;
        }
      } else if (inRun) {
        inRun = false;
        rowRuns.emplace_back(start, x);
      }
    }
    if (rowRuns != bandRuns) {
      flushBand(y);
      bandRuns = rowRuns;
      bandTop = y;
    }
  }
  flushBand(height);

  QRegion region;
  if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

void ApplySkinRegion(QWidget* window, const TSkinImage* image, int keyRow) {
  window->setFixedSize(image->size());
  window->setMask(SkinRegion(image->Picture(), image->width(), image->height(), keyRow));
  window->update();
}

void MinimizeApplication(QWidget* window) { window->showMinimized(); }

}  // namespace tvx::app
