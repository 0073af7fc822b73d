// Where the player's windows go on the desktop: a remembered place brought
// back onto the screens as they are now, and a window beside the main window
// that covers none of it. Pure rules over rectangles, and the screens' areas.
// UI thread only.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

namespace tvx::app {

// A window's rectangle brought onto the desktop (screens: their available
// areas): kept when it lies wholly inside one; otherwise moved, not resized,
// into the screen it overlaps most (the first when it overlaps none), its top
// left kept on that screen when it is larger.
QRect PlaceOnScreen(const QRect& place, const QList<QRect>& screens);

// What a window system's frame adds around a client area (title bar,
// borders), taken before a window has been shown and its frame is known.
inline const QMargins kFrameEstimate{4, 32, 4, 4};

// Where a window with a client area of clientSize goes beside anchor (the main
// window's frame, within screen's available area) so that it covers none of
// it: below, else above, else to the right, else to the left, gap pixels away.
// frame: what the window system adds around the client area. Where no side has
// room, on the screen where it covers least of the anchor. The frame's
// rectangle: its top left is what QWidget::move takes.
QRect PlaceBeside(const QRect& anchor, const QSize& clientSize, const QRect& screen, int gap = 8,
                  const QMargins& frame = kFrameEstimate);
// The available areas of the desktop's screens.
QList<QRect> AvailableScreens();

}  // namespace tvx::app
