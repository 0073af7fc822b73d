// TPngButton: an image button drawn from three pictures (normal, pressed,
// raised = under the mouse), with a disabled look made from the normal one.
// Clicks by mouse, Space or Return; the hint is the Qt tooltip. UI thread only.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace tvx {

class TPngButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TPngButton(QWidget* parent = nullptr);

  // Any picture may be null: a missing pressed or raised picture falls back
  // to the normal one.
  void setImages(const QPixmap& normal, const QPixmap& pressed, const QPixmap& raised);
  const QPixmap& normalImage() const { return FNormal; }
  const QPixmap& pressedImage() const { return FPressed; }
  const QPixmap& raisedImage() const { return FRaised; }
  // The picture drawn while disabled: the normal one desaturated and dimmed.
  const QPixmap& disabledImage() const { return FDisabled; }

  // The picture paintEvent draws in the current state.
  const QPixmap& currentImage() const;
  // Lit: drawn pressed while not pressed, to show a state (Play while playing).
  void setLit(bool lit);
  bool isLit() const { return FLit; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QPixmap FNormal;
  QPixmap FPressed;
  QPixmap FRaised;
  QPixmap FDisabled;
  bool FLit = false;
};

// The disabled look of a picture: grey at the picture's lightness, dimmed
// towards its surroundings (alpha scaled), so it reads as unavailable.
QPixmap DisabledLook(const QPixmap& picture);

}  // namespace tvx
