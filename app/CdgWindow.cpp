#include "app/CdgWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "app/dialogs/utils.h"

namespace tvx::app {

TCdgWindow::TCdgWindow(std::function<double()> positionMs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      FPositionMs(std::move(positionMs)),
      FPicture(TCdgScreen::kWidth, TCdgScreen::kHeight, QImage::Format_ARGB32) {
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
  screen.Render(std::span<uint32_t>(reinterpret_cast<uint32_t*>(FPicture.bits()),
                                    static_cast<size_t>(TCdgScreen::kWidth) * TCdgScreen::kHeight));
  update();
}

void TCdgWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  // The largest picture of the screen's shape that fits, centred.
  QSize size = FPicture.size().scaled(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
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
