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
                  const QMargins& frameMargins) {
  const QSize frame = clientSize.grownBy(frameMargins);
  const int centreX = anchor.center().x() - frame.width() / 2;
  const QRect below(QPoint(centreX, anchor.bottom() + 1 + gap), frame);
  const QRect above(QPoint(centreX, anchor.top() - gap - frame.height()), frame);
  const QRect right(QPoint(anchor.right() + 1 + gap, anchor.top()), frame);
  const QRect left(QPoint(anchor.left() - gap - frame.width(), anchor.top()), frame);
  // Along the anchor's edge a window may slide to stay on the screen; the
  // first side where it then covers nothing wins, else the one where it
  // covers least.
  QRect best;
  int64_t leastCovered = -1;
  for (const QRect& side : {below, above, right, left}) {
    const QRect slid = MovedInto(side, screen);
    const int64_t covered = Area(slid & anchor);
    if (leastCovered < 0 || covered < leastCovered) {
      best = slid;
      leastCovered = covered;
    }
    if (covered == 0 && screen.contains(slid)) return slid;
  }
  return best;
}

QList<QRect> AvailableScreens() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens())
    areas.push_back(screen->availableGeometry());
  return areas;
}

}  // namespace tvx::app
