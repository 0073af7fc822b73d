// TSlider: a bitmap slider, horizontal or vertical, drawn from a ruler picture
// and a thumb picture with two states (normal; pressed or hovered). The
// player's position slider and its five effect sliders are TSliders. It takes
// keyboard focus from Tab only, never from a click, so that a click leaves the
// keys of the window around it as they were; the focus shows as a frame.
// UI thread only, like every widget.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPainter;

namespace tvx {

class TSlider : public QWidget {
  Q_OBJECT

 public:
  explicit TSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

  Qt::Orientation orientation() const { return FOrientation; }
  void setOrientation(Qt::Orientation orientation);

  // Range; a vertical slider has its minimum at the bottom. Setting the range
  // clamps the value into it (emitting valueChanged if that changes it).
  int minimum() const { return FMin; }
  int maximum() const { return FMax; }
  void setMinimum(int min) { setRange(min, FMax); }
  void setMaximum(int max) { setRange(FMin, max); }
  void setRange(int min, int max);

  // The step of one arrow key or wheel notch; PageUp/PageDown move by
  // pageStep (default: a tenth of the range, at least one step).
  int step() const { return FStep; }
  void setStep(int step);
  int pageStep() const;
  void setPageStep(int pageStep) { FPageStep = pageStep; }

  int value() const { return FValue; }
  // Clamps to the range; emits valueChanged when the stored value changes,
  // whoever set it. While a thumb drag is under way the drag owns the value
  // and calls from code are ignored, so that a display timer cannot pull the
  // thumb from under the mouse.
  void setValue(int value);

  // Pictures. The ruler is drawn stretched to the widget if its size differs;
  // the thumb is drawn centred across the ruler. `filled`, when given, is a
  // ruler picture drawn over the ruler between fillOrigin and the value.
  void setRulerImage(const QPixmap& ruler, const QPixmap& filled = QPixmap());
  void setThumbImages(const QPixmap& normal, const QPixmap& hot);
  void setFillOrigin(int value);
  int fillOrigin() const { return FFillOrigin; }

  bool isTracking() const { return FTracking; }  // a thumb drag is under way
  // The widget rectangle the thumb occupies at the current value.
  QRect thumbRect() const;
  // The value a thumb centred at this pixel position along the slider would
  // have (clamped); x for horizontal sliders, y for vertical ones.
  int valueAtPosition(int pos) const;

  QSize sizeHint() const override;

  // Two marks on the track (a loop's ends), each a fraction 0 ... 1 of the
  // range along the slider, below 0 for none. A press within kMarkGrip pixels
  // of a mark drags the mark instead of the thumb; its release emits
  // markMoved. Marks are the owner's: setting them emits nothing. They are
  // drawn over the thumb, so that one it stands on still shows.
  static constexpr int kMarkGrip = 3;
  void setMarks(double first, double second);
  double mark(int index) const { return FMarks[index & 1]; }
  // Shades the track between the two marks (a loop that runs).
  void setMarkedSpanLit(bool lit);
  bool markedSpanLit() const { return FSpanLit; }
  // The colours of the marks and of the lit span.
  static QColor markColour(int index);
  static QColor spanColour();

 signals:
  // A dragged mark was let go at fraction (0 ... 1).
  void markMoved(int index, double fraction);
  void valueChanged(int value);
  // A thumb drag began / ended (the value is already the final one). A key
  // press or wheel notch that changes the value is a one-step drag and also
  // emits stopTracking, so a handler that seeks on it serves the keyboard too.
  void startTracking();
  void stopTracking();
  // A mouse button went up after a press on the track (not on the thumb).
  // x, y: the release point in widget coordinates, not clamped.
  void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  // A double click of the left button; its second press starts no drag.
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int thumbLength() const;               // along the slider, in pixels
  int positionOfValue(int value) const;  // thumb centre along the slider
  int along(const QPoint& p) const;
  void userStep(int delta);
  void storeValue(int value);  // clamps, stores, emits; the drag's own path

  Qt::Orientation FOrientation;
  int FMin = 0;
  int FMax = 100;
  int FStep = 1;
  int FPageStep = 0;  // 0: a tenth of the range
  int FValue = 0;
  int FFillOrigin = 0;
  bool FFillOriginSet = false;
  QPixmap FRuler;
  QPixmap FRulerFilled;
  QPixmap FThumb;
  QPixmap FThumbHot;
  // Mouse state.
  bool FTracking = false;
  bool FTrackPress = false;  // a press on the track awaits its release
  bool FHover = false;
  int FGrabOffset = 0;  // press point minus thumb centre, along the slider
  double FMarks[2] = {-1.0, -1.0};
  int FMarkDrag = -1;  // the mark being dragged, or -1
  bool FSpanLit = false;
  int markPosition(double fraction) const;  // along the slider, in pixels
  // A mark's tab: pixels along and across the slider at each of its edges.
  static constexpr int kMarkTab = 3;
  void paintMark(QPainter& p, int at, const QColor& colour) const;
  double fractionAt(int pos) const;
};

}  // namespace tvx
