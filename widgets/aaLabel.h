// TaaLabel: a text label drawn with antialiased (smooth-edged) glyphs over
// whatever lies under it (no background of its own), with font, colour and
// alignment. A label without a tooltip is transparent to the mouse: presses
// reach the widget beneath it (the window's picture, which drags the window).
// UI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tvx {

class TaaLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TaaLabel(const QString& text = QString(), QWidget* parent = nullptr);

  QString text() const { return FText; }
  void setText(const QString& text);
  QColor color() const { return FColor; }
  void setColor(const QColor& color);
  Qt::Alignment alignment() const { return FAlignment; }
  void setAlignment(Qt::Alignment alignment);
  // Sets the widget's font by family and pixel size (Impact 24 px, Arial 11 px
  // in the window description).
  void setFontFace(const QString& family, int pixelSize, bool bold = false);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString FText;
  QColor FColor = Qt::black;
  Qt::Alignment FAlignment = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace tvx
