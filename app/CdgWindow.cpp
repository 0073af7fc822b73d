#include "app/CdgWindow.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/dialogs/utils.h"

namespace tvx::app {

TCdgWindow::TCdgWindow(std::function<double()> positionMs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      FPositionMs(std::move(positionMs)),
      FPicture(TCdgScreen::kWidth, TCdgScreen::kHeight, QImage::Format_ARGB32),
      FNext(FPicture.size(), QImage::Format_ARGB32) {
  setObjectName(QStringLiteral("lyricsWindow"));
  setWindowTitle(QStringLiteral("Lyrics"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(TCdgScreen::kWidth / 2, TCdgScreen::kHeight / 2);
  resize(TCdgScreen::kWidth * 2, TCdgScreen::kHeight * 2);
  FPicture.fill(Qt::black);
  FTimer = new QTimer(this);
  FTimer->setInterval(kTickMs);
  connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
}

TCdgWindow::~TCdgWindow() = default;

void TCdgWindow::SetCompanion(TCdgPackets packets, const QString& songName) {
  FTimeline = std::make_unique<TCdgTimeline>(std::move(packets));
  setWindowTitle(songName + QStringLiteral(" - Lyrics"));
  Draw(true);
}

void TCdgWindow::AddWindowKeys(const QList<QAction*>& keys) {
  // An action's window-wide shortcut works in every window it is added to.
  for (QAction* key : keys)
    if (!key->shortcut().isEmpty() && key->shortcutContext() == Qt::WindowShortcut) addAction(key);
}

bool TCdgWindow::Ticking() const { return FTimer->isActive(); }

void TCdgWindow::Tick() { Draw(false); }

void TCdgWindow::Draw(bool force) {
  if (!FTimeline) return;
  const size_t count = TCdgPackets::CountAtMs(FPositionMs ? FPositionMs() : 0.0);
  const size_t clamped = std::min(count, FTimeline->Packets().Count());
  if (!force && clamped == FShown) return;
  const TCdgScreen& screen = FTimeline->ScreenAt(clamped);
  FShown = screen.Position();
  // The image's rows are whole 32-bit pixels, as Render writes them.
  screen.Render(std::span<uint32_t>(reinterpret_cast<uint32_t*>(FNext.bits()),
                                    static_cast<size_t>(TCdgScreen::kWidth) * TCdgScreen::kHeight));
  // Scaling the picture up is most of a frame's cost: only what changed is
  // painted again, band by band of a tile's height, and nothing when the
  // packets drew nothing.
  QRegion changed;
  const QRect target = PictureRect();
  const double sx = static_cast<double>(target.width()) / TCdgScreen::kWidth;
  const double sy = static_cast<double>(target.height()) / TCdgScreen::kHeight;
  for (int band = 0; band < TCdgScreen::kHeight; band += TCdgScreen::kTileHeight) {
    int left = TCdgScreen::kWidth, right = -1;
    for (int y = band; y < band + TCdgScreen::kTileHeight; ++y) {
      const auto* a = reinterpret_cast<const uint32_t*>(FNext.constScanLine(y));
      const auto* b = reinterpret_cast<const uint32_t*>(FPicture.constScanLine(y));
      if (std::memcmp(a, b, TCdgScreen::kWidth * sizeof(uint32_t)) == 0) continue;
      for (int x = 0; x < TCdgScreen::kWidth; ++x)
        if (a[x] != b[x]) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    }
    if (right < 0) continue;
    // The smoothing reaches one source pixel beyond the change on each side.
    const QRectF source(left - 1, band - 1, right - left + 3, TCdgScreen::kTileHeight + 2);
    changed += QRectF(target.x() + source.x() * sx, target.y() + source.y() * sy,
                      source.width() * sx, source.height() * sy)
                   .toAlignedRect()
                   .adjusted(-1, -1, 1, 1);
  }
  std::swap(FNext, FPicture);
  if (force)
    update();
  else if (!changed.isEmpty())
    update(changed);
}

QRect TCdgWindow::PictureRect() const {
  // The largest picture of the screen's shape that fits, centred.
  const QSize size = FPicture.size().scaled(this->size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TCdgWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  const QRect target = PictureRect();
  painter.fillRect(rect(), Qt::black);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, FPicture);
}

void TCdgWindow::ToggleFullScreen() {
  if (isFullScreen())
    showNormal();
  else
    showFullScreen();
}

void TCdgWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  ToggleFullScreen();
  event->accept();
}

void TCdgWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F11) {
    ToggleFullScreen();
  } else if (event->key() == Qt::Key_Escape && isFullScreen()) {
    showNormal();
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

void TCdgWindow::showEvent(QShowEvent* event) {
  if (!FPlaced) {
    FPlaced = true;
    const QByteArray geometry = LyricsWindowGeometry();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
  }
  FTimer->start();
  Draw(true);
  QWidget::showEvent(event);
}

void TCdgWindow::hideEvent(QHideEvent* event) {
  FTimer->stop();
  // A full-screen window's geometry would bring it back full screen on a
  // monitor that may be gone; its normal place is kept instead.
  if (!isFullScreen()) SetLyricsWindowGeometry(saveGeometry());
  QWidget::hideEvent(event);
}

}  // namespace tvx::app
