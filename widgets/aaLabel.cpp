#include "widgets/aaLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace tvx {

TaaLabel::TaaLabel(const QString& text, QWidget* parent) : QWidget(parent), FText(text) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont f = font();
  f.setStyleStrategy(QFont::PreferAntialias);
  setFont(f);
}

void TaaLabel::setText(const QString& text) {
  if (text == FText) return;
  FText = text;
  update();
}

void TaaLabel::setColor(const QColor& color) {
  FColor = color;
  update();
}

void TaaLabel::setAlignment(Qt::Alignment alignment) {
  FAlignment = alignment;
  update();
}

void TaaLabel::setFontFace(const QString& family, int pixelSize, bool bold) {
  QFont f(family);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setHintingPreference(QFont::PreferNoHinting);
  setFont(f);
  update();
}

// A tooltip needs the mouse's hover events; without one the label lets the
// mouse through.
bool TaaLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTipChange)
    setAttribute(Qt::WA_TransparentForMouseEvents, toolTip().isEmpty());
  return QWidget::event(event);
}

QSize TaaLabel::sizeHint() const {
  const QFontMetrics m(font());
  return QSize(m.horizontalAdvance(FText) + 2, m.height());
}

void TaaLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font());
  p.setPen(FColor);
  // A text too long for the label is cut with an ellipsis rather than clipped mid-glyph.
  const QString shown = fontMetrics().elidedText(FText, Qt::ElideMiddle, width());
  p.drawText(rect(), static_cast<int>(FAlignment) | Qt::TextSingleLine, shown);
}

}  // namespace tvx
