/*
 * Draws the song view and turns mouse, wheel and key input into callbacks. Everything rests on one
 * mapping between file time and pixel columns, set by the view's start and span, which ClampView
 * keeps inside the song after each change. Setters store state and ask for a repaint; paintEvent
 * then brings the cached waveform image up to date and lays ruler, played part, section, flags,
 * lane and position line over it. A press picks a drag state, moves adjust it and the release
 * reports the result. Sections and flags are not edited here: the owner answers a callback by
 * calling the setters.
 */
#include "widgets/SongView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "input/WaveOverview.h"

namespace tvx {

namespace {

const QColor kBackground(16, 20, 28);
const QColor kPeak(70, 130, 170);
const QColor kRms(130, 200, 235);
// The fourth number is the alpha: the played part and the section bands are painted over the
// waveform and must let it show through.
const QColor kPlayed(255, 190, 90, 40);
const QColor kSection(90, 160, 255, 45);
const QColor kSectionOn(90, 160, 255, 85);
const QColor kSectionEdge(120, 185, 255);
const QColor kFlag(240, 200, 60);
const QColor kFlagSelected(255, 120, 60);
const QColor kRulerText(170, 180, 190);
const QColor kPositionLine(255, 255, 255);

// The least time a view shows, in ms: a few buckets across the widest window.
constexpr double kMinSpanMs = 200.0;
// Wheel units per notch, and the zoom of one notch.
constexpr double kWheelNotch = 120.0;
constexpr double kZoomPerNotch = 1.25;
// The least move of the position line, in pixels, that is painted.
constexpr double kLineStep = 0.25;
// The most the waveform is raised to fill its height (24 dB).
constexpr double kMaxGain = 16.0;

// "m:ss", with tenths when the ruler's step is under a second.
QString RulerTime(double ms, bool tenths) {
  // Counts whole tenths or seconds first and splits that one integer, so rounding can never show
  // 60 seconds. With tenths, 83450 ms gives 834, hence "1:23.4"; without, 83 and "1:23". Negative
  // times show as zero.
  const auto total = static_cast<int64_t>(std::floor(std::max(ms, 0.0) / (tenths ? 100 : 1000)));
  const int64_t seconds = tenths ? total / 10 : total;
  QString text =
      QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (tenths) text += QLatin1Char('.') + QString::number(total % 10);
  return text;
}

}  // namespace

TSongView::TSongView(QWidget* parent) : QWidget(parent) {
  // Key events reach the view only with the focus, so a click on a flag must also take it for
  // Delete to work.
  setFocusPolicy(Qt::ClickFocus);
  // Qt does not clear the background before a paint, so paintEvent has to cover its whole region
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 80);
}

void TSongView::SetSong(const TWaveOverview* overview, double lengthMs) {
  // Only the pointer is kept and it is read again on later ticks and paints, so the overview must
  // outlive its use here or be replaced by another SetSong.
  FOverview = overview;
  FLengthMs = std::max(lengthMs, 0.0);
  FViewFromMs = 0;
  FViewSpanMs = FLengthMs;
  FWaveReady = 0;
  // No real span is negative, so -1 never matches in UpdateWave and forces a redraw. Without it, a
  // new song with the same length and bucket count would keep the old picture.
  FWaveSpanMs = -1;
  FSelectedFlag = -1;
  FDrag = dNone;
  update();
}

void TSongView::SetPosition(double ms) {
  const double before = FPositionMs;
  FPositionMs = ms;
  // Pages on when the line runs out of a zoomed view it was in; a view the
  // user scrolled away stays where it is.
  if (FFollow && FDrag == dNone && FViewSpanMs < FLengthMs) {
    const double end = FViewFromMs + FViewSpanMs;
    const bool wasIn = before >= FViewFromMs && before <= end;
    if (wasIn && (ms > end || ms < FViewFromMs)) {
      // The new page starts 5 % of the span before the position: with 10000 ms shown and the line
      // at 20001, the view starts at 19501. Near the song's end ClampView moves it back.
      FViewFromMs = ms - FViewSpanMs * 0.05;
      ClampView();
      update();
      return;
    }
  }
  // Buckets that came in since the last paint: the whole waveform.
  if (FOverview && FOverview->ReadyBuckets() != FWaveReady) return update();
  // Only the strip the line and the played part's edge moved over, and only
  // once the line has moved by a visible step: a paused song, or a whole
  // long song in view, costs no paint at most ticks.
  const double nowX = XAt(ms);
  // FPaintedX changes only in paintEvent, so small moves add up: with steps of 0.1 pixel the third
  // one paints. Its far-off initial value makes the first call repaint everything.
  if (std::abs(nowX - FPaintedX) < kLineStep) return;
  // The strip spans the old line and the new one, so the old is erased as the new is drawn. The 2
  // pixels on each side take in the pen's width and its smoothed edges: a move from 100.2 to 103.6
  // repaints 98 to 106.
  const int left = static_cast<int>(std::floor(std::min(FPaintedX, nowX))) - 2;
  const int right = static_cast<int>(std::ceil(std::max(FPaintedX, nowX))) + 2;
  if (right - left < width()) {
    if (right >= 0 && left <= width()) update(QRect(left, 0, right - left + 1, height()));
  } else {
    update();
  }
}

void TSongView::SetSection(double fromMs, double toMs, bool on) {
  if (fromMs == FSectionFromMs && toMs == FSectionToMs && on == FSectionOn) return;
  FSectionFromMs = fromMs;
  FSectionToMs = toMs;
  FSectionOn = on;
  update();
}

void TSongView::SetMarkers(std::vector<TFlag> flags) {
  if (flags == FFlags) return;
  FFlags = std::move(flags);
  // The selection is an index, not tied to a marker: it survives a new list as long as the index
  // is still in range.
  if (FSelectedFlag >= static_cast<int>(FFlags.size())) FSelectedFlag = -1;
  update();
}

void TSongView::SetLane(std::vector<TSpan> spans) {
  FLane = std::move(spans);
  FWaveSpanMs = -1;
  update();
}

void TSongView::SetTimeScale(double heardPerSong) {
  // Zero, negative and NaN scales all fail the comparison and fall back to 1, which hides the
  // second time on the ruler.
  const double scale = heardPerSong > 0 ? heardPerSong : 1.0;
  if (scale == FTimeScale) return;
  FTimeScale = scale;
  update();
}

void TSongView::SetView(double fromMs, double spanMs) {
  FViewFromMs = fromMs;
  FViewSpanMs = spanMs;
  ClampView();
  update();
}

void TSongView::ClampView() {
  // A song shorter than kMinSpanMs lowers the minimum to its own length, so the whole of it is the
  // only view and the bounds given to std::clamp stay in order.
  const double minSpan = std::min(kMinSpanMs, FLengthMs);
  FViewSpanMs = std::clamp(FViewSpanMs, minSpan, std::max(FLengthMs, minSpan));
  // Must follow the span's clamp, since the latest allowed start depends on the final span.
  FViewFromMs = std::clamp(FViewFromMs, 0.0, std::max(0.0, FLengthMs - FViewSpanMs));
}

void TSongView::ZoomAt(int x, double factor) {
  if (FLengthMs <= 0 || factor <= 0) return;
  const double at = MsAt(x);
  // The span is clamped before the start is worked out from it; at the zoom limit the start would
  // otherwise shift although the span stays the same.
  FViewSpanMs /= factor;
  ClampView();
  // The time under the pointer stays under it.
  const QRect r = WaveRect();
  // Solves MsAt for the start. At 600 pixels, a view from 10000 ms spanning 60000 has 20000 under
  // x = 100; factor 1.25 makes the span 48000 and the start 20000 - 100 * 80 = 12000. The second
  // clamp gives up the fixed point where the song's ends require it.
  FViewFromMs = at - (x - r.left()) * FViewSpanMs / std::max(1, r.width());
  ClampView();
  update();
}

QRect TSongView::WaveRect() const {
  const int top = kRulerHeight + kFlagHeight;
  const int bottom = height() - (FLane.empty() ? 0 : kLaneHeight);
  // At least one row high, so that the image made from this size is never empty in height, however
  // low the widget.
  return QRect(0, top, width(), std::max(1, bottom - top));
}

double TSongView::MsAt(double x) const {
  return FViewFromMs + x * FViewSpanMs / std::max(1, width());
}

double TSongView::XAt(double ms) const {
  // The inverse of MsAt. Times outside the view give columns below 0 or beyond the width, which
  // callers must expect; with no span everything falls on column 0.
  return FViewSpanMs > 0 ? (ms - FViewFromMs) * width() / FViewSpanMs : 0.0;
}

int TSongView::FlagAt(const QPoint& p) const {
  if (p.y() < kRulerHeight || p.y() >= kRulerHeight + kFlagHeight) return -1;
  const QFontMetrics metrics(font());
  // The label right of its line; the later of two overlapping flags wins.
  for (int i = static_cast<int>(FFlags.size()) - 1; i >= 0; --i) {
    const double x = XAt(FFlags[i].ms);
    // The same width as the label painted in paintEvent; change both together, or clicks miss what
    // is seen.
    const int w = metrics.horizontalAdvance(FFlags[i].name) + 6;
    if (p.x() >= x - 3 && p.x() <= x + w) return i;
  }
  return -1;
}

void TSongView::UpdateWave() {
  const QRect r = WaveRect();
  const size_t ready = FOverview ? FOverview->ReadyBuckets() : 0;
  // The image is reused while size, bucket count, start and span are all unchanged, so a moving
  // position line costs no waveform drawing.
  if (FWave.size() == r.size() && ready == FWaveReady && FWaveFromMs == FViewFromMs &&
      FWaveSpanMs == FViewSpanMs)
    return;
  if (FWave.size() != r.size()) FWave = QImage(r.size(), QImage::Format_RGB32);
  FWave.fill(kBackground);
  // Stores the count read before drawing. Buckets that arrive meanwhile make the counts differ
  // again, and the next SetPosition asks for another paint.
  FWaveReady = ready;
  FWaveFromMs = FViewFromMs;
  FWaveSpanMs = FViewSpanMs;
  if (ready == 0 || FViewSpanMs <= 0) return;
  const int w = FWave.width();
  const int h = FWave.height();
  const bool stereo = FOverview->Channels() > 1;
  const int lanes = stereo ? 2 : 1;
  const double laneHeight = static_cast<double>(h) / lanes;
  const QRgb peak = kPeak.rgb();
  const QRgb rms = kRms.rgb();
  const double msPerX = FViewSpanMs / w;
  // Drawn to the song's loudest peak so far, so that a quiet recording fills
  // the height too; at most kMaxGain, so that near silence stays flat.
  const int32_t peakLevel = FOverview->Peak();
  // A peak of 8192 gives a gain of 4; one of 1000 would give about 33 and is held at 16. The lower
  // bound of 1 avoids dividing by zero in silence.
  const double gain = std::min(kMaxGain, 32768.0 / std::max(peakLevel, 1));
  auto* bits = reinterpret_cast<QRgb*>(FWave.bits());
  // The image's row length in pixels rather than bytes, as bits is indexed by pixel.
  const qsizetype stride = FWave.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  for (int x = 0; x < w; ++x) {
    const TOverviewColumn col =
        FOverview->Column(FViewFromMs + x * msPerX, FViewFromMs + (x + 1) * msPerX);
    // The first column without data ends the drawing; the rest keeps the background filled in
    // above.
    if (col.empty) break;
    for (int c = 0; c < lanes; ++c) {
      const double mid = laneHeight * (c + 0.5);
      // Full scale reaches 95 % of half a lane. In a mono image 200 rows high, with gain 1, a
      // sample of 32768 lands 95 rows above the middle, on row 5.
      const double scale = gain * laneHeight / 2.0 / 32768.0 * 0.95;
      auto row = [&](double v) {
        return std::clamp(static_cast<int>(std::lround(mid - v * scale)), 0, h - 1);
      };
      const int top = row(col.max[c]), bottom = row(col.min[c]);
      // The RMS band is cut to the peak range, so it never sticks out of the column drawn around
      // it.
      const int rmsTop = std::max(top, row(col.rms[c])),
                rmsBottom = std::min(bottom, row(-col.rms[c]));
      for (int y = top; y <= bottom; ++y)
        bits[y * stride + x] = (y >= rmsTop && y <= rmsBottom) ? rms : peak;
    }
  }
}

void TSongView::DrawRuler(QPainter& p) const {
  p.fillRect(0, 0, width(), kRulerHeight, kBackground.darker(140));
  if (FViewSpanMs <= 0) return;
  const bool scaled = std::abs(FTimeScale - 1.0) > 1e-6;
  const QFontMetrics metrics(font());
  const int labelWidth = metrics.horizontalAdvance(scaled ? QStringLiteral("00:00.0 (00:00.0)")
                                                          : QStringLiteral("00:00.0")) +
                         12;
  // The smallest step whose labels do not touch.
  static constexpr double kSteps[] = {100,   200,   500,   1000,   2000,   5000,  10000,
                                      15000, 30000, 60000, 120000, 300000, 600000};
  // The largest step stands when none is wide enough. For 60000 ms on 600 pixels and labels of 60,
  // 5000 gives 50 pixels and fails, 10000 gives 100 and is taken.
  double step = kSteps[std::size(kSteps) - 1];
  for (double s : kSteps)
    if (s * width() / FViewSpanMs >= labelWidth) {
      step = s;
      break;
    }
  const bool tenths = step < 1000;
  p.setPen(kRulerText);
  // Starts at the first multiple of the step inside the view, so labels stay on round times while
  // scrolling: from 12300 with step 5000, the first is 15000.
  for (double t = std::ceil(FViewFromMs / step) * step; t <= FViewFromMs + FViewSpanMs; t += step) {
    const int x = static_cast<int>(std::lround(XAt(t)));
    p.drawLine(x, kRulerHeight - 5, x, kRulerHeight - 1);
    QString text = RulerTime(t, tenths);
    if (scaled) text += QStringLiteral(" (") + RulerTime(t * FTimeScale, tenths) + QLatin1Char(')');
    p.drawText(x + 3, kRulerHeight - 5, text);
  }
}

void TSongView::paintEvent(QPaintEvent* event) {
  UpdateWave();
  QPainter p(this);
  p.setClipRegion(event->region());
  const QRect wave = WaveRect();
  p.fillRect(rect(), kBackground);
  p.drawImage(wave.topLeft(), FWave);
  DrawRuler(p);
  if (FLengthMs <= 0) return;
  const int top = kRulerHeight;
  const int bottom = wave.bottom();
  // The played part.
  const double positionX = XAt(FPositionMs);
  if (positionX > 0)
    p.fillRect(QRectF(0, wave.top(), std::min<double>(positionX, width()), wave.height()), kPlayed);
  // The section: the one being dragged, else the one set.
  double from = FSectionFromMs, to = FSectionToMs;
  bool on = FSectionOn;
  // A pending press is left out, so a plain click keeps showing the section that is set. An edge
  // may be dragged past the other, hence the ordering by min and max.
  if (FDrag == dSelect || FDrag == dEdgeFrom || FDrag == dEdgeTo) {
    from = std::min(FDragFromMs, FDragToMs);
    to = std::max(FDragFromMs, FDragToMs);
    on = true;
  }
  if (from >= 0 && to > from) {
    const double x0 = XAt(from), x1 = XAt(to);
    p.fillRect(QRectF(x0, top, x1 - x0, bottom - top + 1), on ? kSectionOn : kSection);
    p.setPen(kSectionEdge);
    p.drawLine(QPointF(x0, top), QPointF(x0, bottom));
    p.drawLine(QPointF(x1, top), QPointF(x1, bottom));
  }
  // The markers' flags.
  const QFontMetrics metrics(font());
  for (size_t i = 0; i < FFlags.size(); ++i) {
    const double x = XAt(FFlags[i].ms);
    // A label lies to the right of its line, so a flag just off the left edge is still drawn; a
    // named section counts by its end.
    if (XAt(std::max(FFlags[i].ms, FFlags[i].endMs)) < -200 || x > width()) continue;
    const QColor colour = static_cast<int>(i) == FSelectedFlag ? kFlagSelected : kFlag;
    p.setPen(colour);
    p.drawLine(QPointF(x, top), QPointF(x, bottom));
    if (FFlags[i].endMs > FFlags[i].ms) {
      const double end = XAt(FFlags[i].endMs);
      p.fillRect(QRectF(x, top + kFlagHeight - 3, end - x, 3), colour);
      p.drawLine(QPointF(end, top), QPointF(end, top + kFlagHeight));
    }
    const QRectF label(x, top, metrics.horizontalAdvance(FFlags[i].name) + 6, kFlagHeight);
    p.fillRect(label, colour);
    p.setPen(Qt::black);
    p.drawText(label, Qt::AlignCenter, FFlags[i].name);
  }
  // The lane under the waveform.
  if (!FLane.empty()) {
    const int laneTop = wave.bottom() + 1;
    for (const TSpan& s : FLane) {
      const double x0 = XAt(s.fromMs), x1 = XAt(s.toMs);
      if (x1 < 0 || x0 > width()) continue;
      const QRectF box(x0, laneTop, x1 - x0, kLaneHeight - 1);
      p.fillRect(box, s.color.isValid() ? s.color : kPeak.darker(150));
      p.setPen(kRulerText);
      p.drawText(box.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, s.label);
    }
  }
  // The position heard, between pixels as it moves.
  // Known to be painted there only when this paint covered its column; a
  // line left elsewhere is painted over by the next strip, which runs from
  // FPaintedX.
  if (event->region().boundingRect().contains(QPoint(static_cast<int>(positionX), top)))
    FPaintedX = positionX;
  if (positionX >= 0 && positionX <= width()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kPositionLine, 1.5));
    p.drawLine(QPointF(positionX, top), QPointF(positionX, bottom));
  }
}

void TSongView::resizeEvent(QResizeEvent* event) {
  FWaveSpanMs = -1;
  QWidget::resizeEvent(event);
}

void TSongView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FLengthMs <= 0) return QWidget::mousePressEvent(event);
  const QPoint at = event->position().toPoint();
  FPressAt = at;
  FPressMs = std::clamp(MsAt(at.x()), 0.0, FLengthMs);
  if (const int flag = FlagAt(at); flag >= 0) {
    FSelectedFlag = flag;
    // The press has done its work already, so the release after it must not seek again or report a
    // section.
    FDrag = dNone;
    if (onSeek) onSeek(FFlags[flag].ms);
    update();
    return;
  }
  FSelectedFlag = -1;
  // Click or drag is still open: a move of kDragStart pixels turns it into a selection, a release
  // before that seeks.
  FDrag = dPending;
  if (FSectionFromMs >= 0 && FSectionToMs > FSectionFromMs) {
    // Both edges are copied, because an edge drag changes only one while painting and release read
    // both. If the two edges are within reach, the start is taken.
    FDragFromMs = FSectionFromMs;
    FDragToMs = FSectionToMs;
    if (std::abs(at.x() - XAt(FSectionFromMs)) <= kEdgeGrip)
      FDrag = dEdgeFrom;
    else if (std::abs(at.x() - XAt(FSectionToMs)) <= kEdgeGrip)
      FDrag = dEdgeTo;
  }
  update();
}

void TSongView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const double ms = std::clamp(MsAt(at.x()), 0.0, FLengthMs);
  switch (FDrag) {
    case dPending:
      // Tested only while pending: once a selection has begun, moving back near the press point
      // does not make it a click again.
      if (std::abs(at.x() - FPressAt.x()) < kDragStart) return;
      FDrag = dSelect;
      [[fallthrough]];
    case dSelect:
      FDragFromMs = FPressMs;
      FDragToMs = ms;
      break;
    case dEdgeFrom:
      FDragFromMs = ms;
      break;
    case dEdgeTo:
      FDragToMs = ms;
      break;
    case dNone:
      return;
  }
  update();
}

void TSongView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const TDrag drag = FDrag;
  // Cleared before the callbacks run, since SetPosition does not page the view during a drag and
  // the owner may call it from onSeek.
  FDrag = dNone;
  if (drag == dPending) {
    if (onSeek) onSeek(FPressMs);
  } else if (drag == dSelect || drag == dEdgeFrom || drag == dEdgeTo) {
    const double from = std::min(FDragFromMs, FDragToMs);
    const double to = std::max(FDragFromMs, FDragToMs);
    // An edge pressed and released without a move reports the unchanged section. A selection
    // dragged back to no length reports nothing.
    if (onSection && to > from) onSection(from, to);
  }
  update();
}

void TSongView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Qt sends the first click's press and release before this event, so that click has already
  // sought. With no drag set, the release that follows does nothing.
  FDrag = dNone;
  const QPoint at = event->position().toPoint();
  if (const int flag = FlagAt(at); flag >= 0) {
    if (onRenameFlag) onRenameFlag(flag);
  } else if (onDoubleClick) {
    onDoubleClick(std::clamp(MsAt(at.x()), 0.0, FLengthMs));
  }
}

void TSongView::wheelEvent(QWheelEvent* event) {
  // Shift turns the wheel sideways on some systems: take either axis.
  const QPoint angle = event->angleDelta();
  // Fine wheels and touchpads send parts of a notch, which the division by a double keeps: 60
  // units are 0.5.
  const double notches = (angle.y() != 0 ? angle.y() : angle.x()) / kWheelNotch;
  if (notches == 0 || FLengthMs <= 0) return;
  if (event->modifiers() & Qt::ShiftModifier) {
    // A tenth of the visible span per notch, so scrolling feels alike at every zoom; a positive
    // turn goes towards the start.
    FViewFromMs -= notches * FViewSpanMs * 0.1;
    ClampView();
    update();
  } else {
    // Powers make notches add up evenly: two zoom by 1.5625, and two back restore the span unless
    // a limit was met.
    ZoomAt(static_cast<int>(event->position().x()), std::pow(kZoomPerNotch, notches));
  }
  event->accept();
}

void TSongView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && FSelectedFlag >= 0) {
    const int flag = FSelectedFlag;
    // Deselected before the callback, as the index may mean another flag once the owner has
    // removed this one and called SetMarkers.
    FSelectedFlag = -1;
    if (onRemoveFlag) onRemoveFlag(flag);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tvx
