#include "app/dialogs/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdint>

namespace tvx::app {

namespace {

// rect moved into area as far as it fits; its top left wins when it does not.
QRect MovedInto(QRect rect, const QRect& area) {
  if (rect.right() > area.right()) rect.moveRight(area.right());
  if (rect.bottom() > area.bottom()) rect.moveBottom(area.bottom());
  if (rect.left() < area.left()) rect.moveLeft(area.left());
  if (rect.top() < area.top()) rect.moveTop(area.top());
  return rect;
}

int64_t Area(const QRect& r) { return r.isEmpty() ? 0 : int64_t{r.width()} * r.height(); }

}  // namespace

QRect PlaceOnScreen(const QRect& place, const QList<QRect>& screens) {
  if (screens.isEmpty()) return place;
  const QRect* best = &screens.front();
  for (const QRect& screen : screens) {
    if (screen.contains(place)) return place;
    if (Area(screen & place) > Area(*best & place)) best = &screen;
  }
  return MovedInto(place, *best);
}

QRect PlaceBeside(const QRect& anchor, const QSize& clientSize, const QRect& screen, int gap,
                  int titleHeight) {
  // Frames: the client area with its title bar above it.
  const QSize frame(clientSize.width(), clientSize.height() + titleHeight);
  const int centreX = anchor.center().x() - frame.width() / 2;
  const QRect below(QPoint(centreX, anchor.bottom() + 1 + gap), frame);
  const QRect above(QPoint(centreX, anchor.top() - gap - frame.height()), frame);
  const QRect right(QPoint(anchor.right() + 1 + gap, anchor.top()), frame);
  const QRect left(QPoint(anchor.left() - gap - frame.width(), anchor.top()), frame);
  struct TSide {
    QRect frame;
    int room;  // pixels between the anchor and the screen's edge on that side
  };
  const TSide sides[] = {
      {below, screen.bottom() - anchor.bottom()},
      {above, anchor.top() - screen.top()},
      {right, screen.right() - anchor.right()},
      {left, anchor.left() - screen.left()},
  };
  const TSide* roomiest = &sides[0];
  for (const TSide& side : sides) {
    // Along the anchor's edge the window may slide to stay on the screen.
    const QRect slid = MovedInto(side.frame, screen);
    if (screen.contains(slid) && !slid.intersects(anchor)) return slid;
    if (side.room > roomiest->room) roomiest = &side;
  }
  return MovedInto(roomiest->frame, screen);
}

QList<QRect> AvailableScreens() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens())
    areas.push_back(screen->availableGeometry());
  return areas;
}

}  // namespace tvx::app
