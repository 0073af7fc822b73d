// Draws every picture of the player's skin with QPainter and writes them as
// PNG files: the window background (519 x 379, its key colour at column 1 of
// row 0 and everywhere outside the window's shape), the button pictures in
// three states, the slider rulers and thumbs, the volume knob and the
// application icon. Usage: tvx_make_artwork OUTDIR FONTDIR
// The outputs are committed under assets/; rerun after changing this file.
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The palette. The display colours are those the spectrum display paints with,
// so the artwork around the display matches it.
const QColor kKey(255, 0, 255);
const QColor kBackdrop(29, 134, 208);
const QColor kGrid(39, 155, 237);
const QColor kAccent(96, 190, 255);
const QColor kAccentDeep(22, 110, 180);
const QColor kBodyTop(52, 59, 73);
const QColor kBodyBottom(30, 34, 43);
const QColor kInset(21, 24, 31);
const QColor kEdgeDark(9, 10, 14);
const QColor kEdgeLight(84, 94, 112);
const QColor kCaption(150, 166, 190);
const QColor kLcdTop(226, 239, 248);
const QColor kLcdBottom(186, 210, 229);

QString gFont;     // family of the captions' font
QString gReadout;  // family of the time readout, to line the captions up with its digits
QString gOut;

constexpr int kWidth = 519;
constexpr int kHeight = 379;

// The effect sliders' columns and the thumb geometry they share with TSlider.
constexpr int kFaderX[5] = {42, 112, 182, 252, 322};
constexpr int kFaderY = 195;
constexpr int kFaderW = 25;
constexpr int kFaderH = 152;
constexpr int kFaderThumbH = 13;

// Skin pictures go to OUTDIR/skin, icons to OUTDIR/icons, the main icon to OUTDIR.
bool Save(const QImage& image, const QString& name, const QString& folder = "skin") {
  const QString dir = folder.isEmpty() ? gOut : gOut + "/" + folder;
  QDir().mkpath(dir);
  const QString path = dir + "/" + name + ".png";
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

QImage Transparent(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QFont Display(double pixelSize, double spacing = 0.0) {
  QFont f(gFont);
  f.setPixelSize(static_cast<int>(pixelSize));
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setHintingPreference(QFont::PreferNoHinting);
  if (spacing != 0.0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return f;
}

void Text(QPainter& p, const QRectF& box, const QString& text, const QFont& font,
          const QColor& colour, int flags = Qt::AlignCenter) {
  p.setFont(font);
  p.setPen(colour);
  p.drawText(box, flags, text);
}

// Engraved text: a dark shadow a pixel below, the text over it.
void Engraved(QPainter& p, const QRectF& box, const QString& text, const QFont& font,
              const QColor& colour, int flags = Qt::AlignCenter) {
  Text(p, box.translated(0, 1), text, font, QColor(0, 0, 0, 150), flags);
  Text(p, box, text, font, colour, flags);
}

// A recessed well: darker fill, a shadow along the top and a highlight along
// the bottom edge.
void Well(QPainter& p, const QRectF& r, double radius, const QColor& fill) {
  p.setPen(Qt::NoPen);
  p.setBrush(kEdgeLight);
  p.drawRoundedRect(r.adjusted(0, 1, 0, 1), radius, radius);
  p.setBrush(kEdgeDark);
  p.drawRoundedRect(r, radius, radius);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, fill.darker(130));
  g.setColorAt(0.15, fill);
  g.setColorAt(1, fill.lighter(112));
  p.setBrush(g);
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
}

// ---------------------------------------------------------------- icons

using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;

void GlyphPlay(QPainter& p, const QRectF& r, const QColor& c) {
  QPainterPath path;
  path.moveTo(r.left() + r.width() * 0.2, r.top());
  path.lineTo(r.right(), r.center().y());
  path.lineTo(r.left() + r.width() * 0.2, r.bottom());
  path.closeSubpath();
  p.fillPath(path, c);
}

void GlyphPause(QPainter& p, const QRectF& r, const QColor& c) {
  const double w = r.width() * 0.34;
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(r.left() + r.width() * 0.08, r.top(), w, r.height()), 1, 1);
  p.drawRoundedRect(QRectF(r.right() - r.width() * 0.08 - w, r.top(), w, r.height()), 1, 1);
}

void GlyphStop(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
}

void GlyphOpen(QPainter& p, const QRectF& r, const QColor& c) {
  // An open folder with an arrow leaving it upwards.
  QPainterPath folder;
  const double t = r.top() + r.height() * 0.35;
  folder.moveTo(r.left(), r.bottom());
  folder.lineTo(r.left(), t);
  folder.lineTo(r.left() + r.width() * 0.35, t);
  folder.lineTo(r.left() + r.width() * 0.45, t + r.height() * 0.15);
  folder.lineTo(r.right(), t + r.height() * 0.15);
  folder.lineTo(r.right(), r.bottom());
  folder.closeSubpath();
  p.fillPath(folder, c);
  QPainterPath arrow;
  const double cx = r.center().x() + r.width() * 0.1;
  arrow.moveTo(cx, r.top() - 1);
  arrow.lineTo(cx + 4, r.top() + 3);
  arrow.lineTo(cx - 4, r.top() + 3);
  arrow.closeSubpath();
  p.fillPath(arrow, c);
}

void GlyphSave(QPainter& p, const QRectF& r, const QColor& c) {
  // A tray with an arrow pointing down into it.
  p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath tray;
  tray.moveTo(r.left() + 1, r.top() + r.height() * 0.55);
  tray.lineTo(r.left() + 1, r.bottom() - 1);
  tray.lineTo(r.right() - 1, r.bottom() - 1);
  tray.lineTo(r.right() - 1, r.top() + r.height() * 0.55);
  p.drawPath(tray);
  const double cx = r.center().x();
  p.drawLine(QPointF(cx, r.top()), QPointF(cx, r.bottom() - 4));
  p.drawLine(QPointF(cx - 3.5, r.bottom() - 7.5), QPointF(cx, r.bottom() - 4));
  p.drawLine(QPointF(cx + 3.5, r.bottom() - 7.5), QPointF(cx, r.bottom() - 4));
}

void GlyphBpm(QPainter& p, const QRectF& r, const QColor& c) {
  // A pulse line: the beat.
  p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath line;
  const double y = r.center().y();
  const double w = r.width();
  line.moveTo(r.left(), y);
  line.lineTo(r.left() + w * 0.28, y);
  line.lineTo(r.left() + w * 0.40, r.top());
  line.lineTo(r.left() + w * 0.56, r.bottom());
  line.lineTo(r.left() + w * 0.68, y);
  line.lineTo(r.right(), y);
  p.drawPath(line);
}

void GlyphAbout(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(QPen(c, 1.6));
  p.setBrush(Qt::NoBrush);
  const double d = std::min(r.width(), r.height());
  const QRectF circle(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
  p.drawEllipse(circle.adjusted(0.8, 0.8, -0.8, -0.8));
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QPointF(circle.center().x(), circle.top() + d * 0.28), 1.2, 1.2);
  p.drawRoundedRect(QRectF(circle.center().x() - 1.0, circle.top() + d * 0.42, 2.0, d * 0.36), 0.8,
                    0.8);
}

void GlyphMinimize(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(r.left() + 1, r.bottom() - 1), QPointF(r.right() - 1, r.bottom() - 1));
}

void GlyphClose(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(QPen(c, 1.9, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(r.topLeft() + QPointF(1, 1), r.bottomRight() - QPointF(1, 1));
  p.drawLine(r.topRight() + QPointF(-1, 1), r.bottomLeft() + QPointF(1, -1));
}

void GlyphHelp(QPainter& p, const QRectF& r, const QColor& c) {
  QFont f = Display(r.height() + 5);
  Text(p, r.adjusted(-4, -3, 4, 3), "?", f, c);
}

// ---------------------------------------------------------------- buttons

enum TState { sNormal, sPressed, sRaised };

struct TButtonLook {
  QColor top, bottom, glyph, text;
};

TButtonLook Look(TState state, bool danger = false) {
  switch (state) {
    case sPressed:
      return {QColor(34, 39, 49), QColor(50, 57, 70), danger ? QColor(255, 150, 140) : kAccent,
              danger ? QColor(255, 190, 180) : QColor(170, 220, 255)};
    case sRaised:
      return {danger ? QColor(196, 64, 58) : QColor(96, 108, 128),
              danger ? QColor(140, 36, 32) : QColor(62, 70, 86), danger ? Qt::white : kAccent,
              Qt::white};
    case sNormal:
    default:
      return {QColor(80, 90, 108), QColor(50, 57, 70), QColor(214, 224, 238),
              QColor(214, 224, 238)};
  }
}

// A rounded metal key: dark outline, gradient face, a highlight line along the
// top edge (a shadow instead when pressed).
void Key(QPainter& p, const QRectF& r, double radius, TState state, bool danger = false) {
  const TButtonLook look = Look(state, danger);
  p.setPen(Qt::NoPen);
  p.setBrush(kEdgeDark);
  p.drawRoundedRect(r, radius, radius);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, look.top);
  g.setColorAt(1, look.bottom);
  p.setBrush(g);
  const QRectF face = r.adjusted(1, 1, -1, -1);
  p.drawRoundedRect(face, radius - 1, radius - 1);
  p.setBrush(Qt::NoBrush);
  if (state == sPressed) {
    p.setPen(QPen(QColor(0, 0, 0, 110), 1.0));
    p.drawLine(QPointF(face.left() + radius, face.top() + 0.5),
               QPointF(face.right() - radius, face.top() + 0.5));
  } else {
    p.setPen(QPen(QColor(255, 255, 255, state == sRaised ? 70 : 45), 1.0));
    p.drawLine(QPointF(face.left() + radius - 1, face.top() + 0.5),
               QPointF(face.right() - radius + 1, face.top() + 0.5));
  }
}

// A button picture with a glyph and an optional caption, laid out centred.
QImage Button(int w, int h, TState state, const Glyph& glyph, double glyphW, double glyphH,
              const QString& caption, bool danger = false, double radius = 4.0) {
  QImage image = Transparent(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  Key(p, QRectF(0, 0, w, h), radius, state, danger);
  const TButtonLook look = Look(state, danger);
  const double shift = state == sPressed ? 1.0 : 0.0;
  const QFont font = Display(h >= 24 ? 16 : 14, 1.0);
  const double textW = caption.isEmpty() ? 0.0 : QFontMetricsF(font).horizontalAdvance(caption);
  const double gap = caption.isEmpty() ? 0.0 : 7.0;
  const double total = glyphW + gap + textW;
  const double x0 = (w - total) / 2.0;
  const QRectF glyphBox(x0, (h - glyphH) / 2.0 + shift, glyphW, glyphH);
  if (state == sRaised || state == sPressed) {
    // A soft glow under the glyph when lit.
    QRadialGradient glow(glyphBox.center(), glyphW * 1.3);
    QColor c = look.glyph;
    c.setAlpha(60);
    glow.setColorAt(0, c);
    glow.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(glyphBox.center(), glyphW * 1.3, glyphW * 1.3);
  }
  glyph(p, glyphBox, look.glyph);
  if (!caption.isEmpty()) {
    const QRectF textBox(x0 + glyphW + gap, shift, textW + 2, h);
    Text(p, textBox.translated(0, 1), caption, font, QColor(0, 0, 0, 120),
         Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, textBox, caption, font, look.text, Qt::AlignLeft | Qt::AlignVCenter);
  }
  return image;
}

bool Buttons() {
  struct TSpec {
    const char* name;
    int w, h;
    Glyph glyph;
    double gw, gh;
    const char* caption;
    bool danger;
    double radius;
  };
  const TSpec specs[] = {
      {"play", 79, 26, GlyphPlay, 10, 11, "PLAY", false, 4},
      {"pause", 76, 26, GlyphPause, 9, 11, "PAUSE", false, 4},
      {"stop", 79, 26, GlyphStop, 10, 10, "STOP", false, 4},
      {"open", 97, 25, GlyphOpen, 14, 11, "OPEN", false, 4},
      {"save", 97, 25, GlyphSave, 13, 12, "SAVE", false, 4},
      {"bpm", 97, 25, GlyphBpm, 15, 11, "BPM", false, 4},
      {"about", 97, 25, GlyphAbout, 12, 12, "ABOUT", false, 4},
      {"minimize", 37, 19, GlyphMinimize, 10, 9, "", false, 4},
      {"help", 37, 19, GlyphHelp, 10, 12, "", false, 4},
      {"close", 37, 19, GlyphClose, 9, 9, "", true, 4},
  };
  const char* states[] = {"normal", "pressed", "raised"};
  for (const TSpec& s : specs)
    for (int st = 0; st < 3; ++st) {
      const QImage image = Button(s.w, s.h, static_cast<TState>(st), s.glyph, s.gw, s.gh, s.caption,
                                  s.danger, s.radius);
      if (!Save(image, QString("btn_%1_%2").arg(s.name, states[st]))) return false;
    }
  return true;
}

// The loop's two small keys, "A" and "B" beside a bracket glyph, for the
// free panel under the command buttons.
void GlyphLoopEnd(QPainter& p, const QRectF& r, const QColor& c, bool start) {
  // [ for A, ] for B: the end of the stretch it marks.
  QPainterPath path;
  const double x0 = start ? r.right() : r.left(), x1 = start ? r.left() : r.right();
  path.moveTo(x0, r.top());
  path.lineTo(x1, r.top());
  path.lineTo(x1, r.bottom());
  path.lineTo(x0, r.bottom());
  p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

bool LoopButtons() {
  const char* states[] = {"normal", "pressed", "raised"};
  for (const bool start : {true, false}) {
    const Glyph glyph = [start](QPainter& p, const QRectF& r, const QColor& c) {
      GlyphLoopEnd(p, r, c, start);
    };
    for (int st = 0; st < 3; ++st) {
      const QImage image =
          Button(47, 19, static_cast<TState>(st), glyph, 5, 10, start ? "A" : "B", false, 4);
      if (!Save(image, QString("btn_%1_%2").arg(start ? "loopa" : "loopb", states[st])))
        return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- sliders

// The groove of a ruler, empty or lit.
void Groove(QPainter& p, const QRectF& r, bool lit, Qt::Orientation o) {
  const double radius = std::min(r.width(), r.height()) / 2.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 28));
  p.drawRoundedRect(r.adjusted(-1, -1, 1, 1).translated(0, 1), radius + 1, radius + 1);
  p.setBrush(kEdgeDark);
  p.drawRoundedRect(r.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
  if (lit) {
    QLinearGradient g = o == Qt::Horizontal ? QLinearGradient(r.topLeft(), r.bottomLeft())
                                            : QLinearGradient(r.topLeft(), r.topRight());
    g.setColorAt(0, kAccent.lighter(115));
    g.setColorAt(0.5, kAccent);
    g.setColorAt(1, kAccentDeep);
    p.setBrush(g);
  } else {
    QLinearGradient g = o == Qt::Horizontal ? QLinearGradient(r.topLeft(), r.bottomLeft())
                                            : QLinearGradient(r.topLeft(), r.topRight());
    g.setColorAt(0, QColor(6, 7, 10));
    g.setColorAt(1, QColor(26, 30, 38));
    p.setBrush(g);
  }
  p.drawRoundedRect(r, radius, radius);
}

bool PositionSlider() {
  const int w = 234, h = 17;
  for (int lit = 0; lit < 2; ++lit) {
    QImage ruler = Transparent(w, h);
    QPainter p(&ruler);
    p.setRenderHint(QPainter::Antialiasing);
    Groove(p, QRectF(3, 6, w - 6, 5), lit != 0, Qt::Horizontal);
    p.end();
    if (!Save(ruler, lit ? "position_ruler_filled" : "position_ruler")) return false;
  }
  for (int hot = 0; hot < 2; ++hot) {
    const int tw = 15;
    QImage thumb = Transparent(tw, h);
    QPainter p(&thumb);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, tw - 1, h - 1);
    p.setPen(QPen(kEdgeDark, 1.0));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, hot ? QColor(236, 246, 255) : QColor(206, 214, 226));
    g.setColorAt(1, hot ? QColor(150, 190, 225) : QColor(118, 128, 146));
    p.setBrush(g);
    p.drawRoundedRect(r, 4, 4);
    // Grip lines.
    p.setPen(QPen(hot ? kAccentDeep : QColor(70, 78, 94), 1.0));
    for (int i = -1; i <= 1; ++i)
      p.drawLine(QPointF(tw / 2.0 + 3 * i, 5), QPointF(tw / 2.0 + 3 * i, h - 5));
    p.end();
    if (!Save(thumb, hot ? "position_thumb_hot" : "position_thumb")) return false;
  }
  return true;
}

bool FaderSlider() {
  const int w = kFaderW, h = kFaderH;
  const int travelTop = kFaderThumbH / 2, travelBottom = h - kFaderThumbH / 2 - 1;
  for (int lit = 0; lit < 2; ++lit) {
    QImage ruler = Transparent(w, h);
    QPainter p(&ruler);
    p.setRenderHint(QPainter::Antialiasing);
    if (!lit) {
      // Scale ticks on both sides, eleven of them over the thumb's travel.
      for (int i = 0; i <= 10; ++i) {
        const double y = travelTop + (travelBottom - travelTop) * i / 10.0 + 0.5;
        const bool major = i % 5 == 0;
        p.setPen(QPen(major ? QColor(128, 142, 166) : QColor(78, 88, 106), 1.0));
        p.drawLine(QPointF(major ? 1 : 3, y), QPointF(7, y));
        p.drawLine(QPointF(w - 7, y), QPointF(w - (major ? 1 : 3), y));
      }
    }
    Groove(p, QRectF(10.5, 4, 4, h - 8), lit != 0, Qt::Vertical);
    p.end();
    if (!Save(ruler, lit ? "fader_ruler_filled" : "fader_ruler")) return false;
  }
  for (int hot = 0; hot < 2; ++hot) {
    QImage thumb = Transparent(w, kFaderThumbH);
    QPainter p(&thumb);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, w - 1, kFaderThumbH - 1);
    // Drop shadow, then the cap.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(r.translated(0, 1), 3, 3);
    p.setPen(QPen(kEdgeDark, 1.0));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, hot ? QColor(120, 134, 156) : QColor(104, 114, 132));
    g.setColorAt(0.45, hot ? QColor(76, 86, 104) : QColor(64, 72, 88));
    g.setColorAt(0.55, hot ? QColor(60, 68, 84) : QColor(48, 54, 66));
    g.setColorAt(1, hot ? QColor(88, 100, 120) : QColor(74, 82, 98));
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);
    // The index line across the cap.
    const QColor line = hot ? QColor(170, 225, 255) : QColor(230, 236, 244);
    p.setPen(QPen(line, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, kFaderThumbH / 2.0), QPointF(w - 3.5, kFaderThumbH / 2.0));
    p.end();
    if (!Save(thumb, hot ? "fader_thumb_hot" : "fader_thumb")) return false;
  }
  return true;
}

// ---------------------------------------------------------------- knob

constexpr int kKnob = 81;
constexpr double kKnobCap = 26.5;  // radius of the turning cap

QPointF Polar(const QPointF& c, double radius, double degreesFromUp) {
  const double a = degreesFromUp * M_PI / 180.0;
  return QPointF(c.x() + radius * std::sin(a), c.y() - radius * std::cos(a));
}

bool Knob() {
  const QPointF c(kKnob / 2.0, kKnob / 2.0);
  {
    QImage bg = Transparent(kKnob, kKnob);
    QPainter p(&bg);
    p.setRenderHint(QPainter::Antialiasing);
    // Scale: 21 ticks over the 270-degree sweep, longer every fifth.
    for (int i = 0; i <= 20; ++i) {
      const double a = -135.0 + 270.0 * i / 20.0;
      const bool major = i % 5 == 0;
      p.setPen(QPen(major ? QColor(150, 166, 190) : QColor(86, 98, 118), major ? 1.6 : 1.1,
                    Qt::SolidLine, Qt::RoundCap));
      p.drawLine(Polar(c, major ? 34.0 : 35.5, a), Polar(c, 39.0, a));
    }
    // The recess the cap sits in.
    QRadialGradient well(c, kKnobCap + 5);
    well.setColorAt(0.80, QColor(0, 0, 0, 200));
    well.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(well);
    p.drawEllipse(c, kKnobCap + 5, kKnobCap + 5);
    // The cap: a lit metal disc, light from above.
    p.setBrush(kEdgeDark);
    p.drawEllipse(c, kKnobCap + 1, kKnobCap + 1);
    QLinearGradient rim(c.x(), c.y() - kKnobCap, c.x(), c.y() + kKnobCap);
    rim.setColorAt(0, QColor(150, 162, 182));
    rim.setColorAt(1, QColor(38, 43, 54));
    p.setBrush(rim);
    p.drawEllipse(c, kKnobCap, kKnobCap);
    QRadialGradient face(QPointF(c.x(), c.y() - 8), kKnobCap * 1.2);
    face.setColorAt(0, QColor(104, 116, 136));
    face.setColorAt(1, QColor(46, 52, 64));
    p.setBrush(face);
    p.drawEllipse(c, kKnobCap - 2.5, kKnobCap - 2.5);
    p.end();
    if (!Save(bg, "knob_background")) return false;
  }
  {
    // The pointer, drawn pointing up; the knob turns this picture.
    QImage fg = Transparent(kKnob, kKnob);
    QPainter p(&fg);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(Polar(c, kKnobCap - 9, 0), 7);
    glow.setColorAt(0, QColor(96, 190, 255, 110));
    glow.setColorAt(1, QColor(96, 190, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(Polar(c, kKnobCap - 9, 0), 7, 7);
    p.setPen(QPen(QColor(0, 0, 0, 140), 4.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(Polar(c, kKnobCap - 15, 0) + QPointF(0, 1),
               Polar(c, kKnobCap - 5, 0) + QPointF(0, 1));
    p.setPen(QPen(kAccent.lighter(120), 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(Polar(c, kKnobCap - 15, 0), Polar(c, kKnobCap - 5, 0));
    p.end();
    if (!Save(fg, "knob_foreground")) return false;
  }
  {
    // Where the knob can be grabbed: the cap and the scale around it.
    QImage hit = Transparent(kKnob, kKnob);
    QPainter p(&hit);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 39.5, 39.5);
    p.end();
    if (!Save(hit, "knob_hitmap")) return false;
  }
  return true;
}

// ---------------------------------------------------------------- background

// The window's outline: a rounded rectangle, drawn without antialiasing so
// that every pixel is either inside or the key colour.
QImage ShapeMask() {
  QImage mask(kWidth, kHeight, QImage::Format_Grayscale8);
  mask.fill(0);
  QPainter p(&mask);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRect(0, 0, kWidth, kHeight), 14, 14);
  return mask;
}

bool Inside(const QImage& mask, int x, int y) {
  return x >= 0 && y >= 0 && x < mask.width() && y < mask.height() && mask.constScanLine(y)[x] != 0;
}

// The value of a vertical slider's thumb centre (its row in the window) for a
// value in the slider's range, the same rounding as TSlider.
int FaderRow(int value, int min, int max) {
  const int travel = kFaderH - kFaderThumbH;
  const int range = max - min;
  const int offset = ((value - min) * travel + range / 2) / range;
  return kFaderY + kFaderH - kFaderThumbH / 2 - offset - (kFaderThumbH % 2);
}

void Logo(QPainter& p, double x, double y, double h) {
  // Five small bars with caps: the program's mark.
  const double heights[5] = {0.45, 0.8, 1.0, 0.65, 0.35};
  const double bw = h * 0.22, gap = h * 0.1;
  for (int i = 0; i < 5; ++i) {
    const double bh = h * heights[i];
    QLinearGradient g(0, y + h - bh, 0, y + h);
    g.setColorAt(0, kAccent.lighter(125));
    g.setColorAt(1, kAccentDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(x + i * (bw + gap), y + h - bh, bw, bh), 1, 1);
  }
}

bool Background() {
  QImage art(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&art);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // Body: a graphite gradient with a faint brushed grain.
  {
    QLinearGradient g(0, 0, 0, kHeight);
    g.setColorAt(0, kBodyTop);
    g.setColorAt(1, kBodyBottom);
    p.fillRect(art.rect(), g);
    p.end();
    uint32_t seed = 0x2545F491u;
    for (int y = 0; y < kHeight; ++y) {
      auto* line = reinterpret_cast<QRgb*>(art.scanLine(y));
      int rowGrain = 0;
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // Horizontal streaks: the grain drifts slowly along the row.
        rowGrain = (rowGrain * 7 + static_cast<int>((seed >> 24) % 7) - 3) / 8;
        const int d = rowGrain + static_cast<int>((seed >> 16) % 3) - 1;
        const QRgb c = line[x];
        line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                       std::clamp(qBlue(c) + d, 0, 255));
      }
    }
    p.begin(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
  }

  // Title strip: the mark, the name, and a well for the three window buttons.
  {
    QLinearGradient g(0, 0, 0, 26);
    g.setColorAt(0, QColor(66, 75, 92));
    g.setColorAt(1, QColor(44, 50, 62));
    p.fillRect(QRect(0, 0, kWidth, 26), g);
    p.fillRect(QRect(0, 26, kWidth, 1), kEdgeDark);
    p.fillRect(QRect(0, 27, kWidth, 1), QColor(72, 82, 100));
    Logo(p, 16, 6, 14);
    Engraved(p, QRectF(42, 2, 200, 24), "TONVARIX", Display(21, 2.0), QColor(226, 234, 246),
             Qt::AlignLeft | Qt::AlignVCenter);
    const double nameW = QFontMetricsF(Display(21, 2.0)).horizontalAdvance("TONVARIX");
    Text(p, QRectF(42 + nameW + 10, 3, 200, 24), "AUDIO RETOUCHING PLAYER", Display(13, 1.5),
         kCaption, Qt::AlignLeft | Qt::AlignVCenter);
    Well(p, QRectF(392, -4, 117, 27), 5, QColor(28, 32, 41));
  }

  // The screen: a pale display glass with the spectrum window, the time and
  // tempo readouts, and the file name line.
  {
    const QRectF glass(12, 32, 381, 96);
    Well(p, glass.adjusted(-2, -2, 2, 2), 7, kInset);
    QLinearGradient g(glass.topLeft(), glass.bottomLeft());
    g.setColorAt(0, kLcdTop);
    g.setColorAt(1, kLcdBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(glass, 5, 5);
    // A sheen over the top third of the glass.
    QLinearGradient sheen(glass.topLeft(), QPointF(glass.left(), glass.top() + 40));
    sheen.setColorAt(0, QColor(255, 255, 255, 90));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    p.drawRoundedRect(glass.adjusted(1, 1, -1, -60), 4, 4);

    // Spectrum window at 20, 38 (257 x 73): a dark frame and the unlit display.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(18, 36, 261, 77), QColor(18, 60, 98));
    p.fillRect(QRect(19, 37, 259, 75), QColor(10, 40, 70));
    p.fillRect(QRect(20, 38, 257, 73), kBackdrop);
    for (int y = 0; y < 73; ++y) {
      const bool line = y <= 1 || y == 72 || (y >= 3 && y % 2 == 1);
      if (line) p.fillRect(QRect(20, 38 + y, 257, 1), kGrid);
    }
    for (int i = 0; i <= 32; ++i) p.fillRect(QRect(20 + 8 * i, 38, 2, 73), kGrid);
    p.setRenderHint(QPainter::Antialiasing);

    // Divider between the time and the tempo readouts, and their captions.
    p.fillRect(QRectF(287, 74, 98, 1), QColor(120, 150, 176));
    p.fillRect(QRectF(287, 75, 98, 1), QColor(255, 255, 255, 150));
    // Captions under the digit pairs of the time readout, which the window
    // draws centred in its label (287, 35, 98 x 33) in the bold readout face.
    const QFont small = Display(12, 1.2);
    QFont readout(gReadout);
    readout.setPixelSize(24);
    readout.setBold(true);
    const QFontMetricsF m(readout);
    const QString sample = "00:00:00";
    const double x0 = 287 + (98 - m.horizontalAdvance(sample)) / 2.0;
    const char* units[3] = {"HRS", "MIN", "SEC"};
    for (int k = 0; k < 3; ++k) {
      const double cx =
          x0 + m.horizontalAdvance(sample.left(3 * k)) + m.horizontalAdvance("00") / 2;
      Text(p, QRectF(cx - 15, 62, 30, 12), units[k], small, QColor(70, 100, 128));
    }
    Text(p, QRectF(287, 82, 24, 29), "BPM", small, QColor(70, 100, 128),
         Qt::AlignLeft | Qt::AlignVCenter);
  }

  // The volume knob's place: a well with a caption; the knob draws its scale.
  {
    Well(p, QRectF(400, 32, 109, 96), 7, kInset);
    const QPointF c(414 + 40.5, 37 + 40.5);
    QRadialGradient glow(c, 44);
    glow.setColorAt(0.6, QColor(29, 134, 208, 50));
    glow.setColorAt(1.0, QColor(29, 134, 208, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 44, 44);
    const QFont small = Display(11, 1.0);
    Text(p, QRectF(403, 104, 24, 14), "MIN", small, kCaption, Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, QRectF(482, 104, 24, 14), "MAX", small, kCaption, Qt::AlignRight | Qt::AlignVCenter);
    Engraved(p, QRectF(400, 114, 109, 14), "VOLUME", Display(12, 1.6), QColor(200, 212, 230));
  }

  // The transport row: a well behind the three keys, one behind the position.
  {
    Well(p, QRectF(8, 134, 238, 30), 6, kInset);
    Well(p, QRectF(256, 134, 250, 30), 6, kInset);
  }

  // The effect section: one well for the five faders with their captions and
  // zero marks, one for the command keys.
  {
    const QRectF faders(12, 171, 381, 199);
    Well(p, faders, 8, kInset);
    const char* names[5] = {"SPEED", "TEMPO", "PITCH", "TREBLE", "BASS"};
    const int mins[5] = {-50, -50, -120, 0, 0};
    const int maxs[5] = {100, 100, 120, 2000, 10000};
    for (int i = 0; i < 5; ++i) {
      const double cx = kFaderX[i] + kFaderW / 2.0;
      // A faint lane behind each fader.
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, 8));
      p.drawRoundedRect(QRectF(kFaderX[i] - 6, 174, kFaderW + 12 + 30, 192), 5, 5);
      Engraved(p, QRectF(cx - 30, 349, 60, 16), names[i], Display(14, 1.6), QColor(200, 212, 230));
      // The no-change mark: a small accent notch left of the fader.
      const int y = FaderRow(0, mins[i], maxs[i]);
      QPainterPath notch;
      notch.moveTo(kFaderX[i] - 5, y - 3);
      notch.lineTo(kFaderX[i] - 1, y + 0.5);
      notch.lineTo(kFaderX[i] - 5, y + 4);
      notch.closeSubpath();
      p.fillPath(notch, kAccent);
      // Scale figures right of the fader: top and bottom of the range.
      const QFont tiny = Display(11, 0.5);
      const int top = FaderRow(maxs[i], mins[i], maxs[i]);
      const int bottom = FaderRow(mins[i], mins[i], maxs[i]);
      const QString hi = i < 2 ? "+100" : (i == 2 ? "+12" : "MAX");
      const QString lo = i < 2 ? "-50" : (i == 2 ? "-12" : "0");
      Text(p, QRectF(kFaderX[i] + kFaderW + 4, top - 6, 30, 12), hi, tiny, kCaption,
           Qt::AlignLeft | Qt::AlignVCenter);
      Text(p, QRectF(kFaderX[i] + kFaderW + 4, bottom - 6, 30, 12), lo, tiny, kCaption,
           Qt::AlignLeft | Qt::AlignVCenter);
      if (i < 3)
        Text(p, QRectF(kFaderX[i] + kFaderW + 4, y - 6, 30, 12), "0", tiny, kAccent,
             Qt::AlignLeft | Qt::AlignVCenter);
    }
    Well(p, QRectF(398, 171, 111, 199), 8, kInset);
    // A speaker grille under the command keys and the lyrics key (LyricsButton).
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 11; ++col) {
        const QPointF d(410 + col * 8.8 + (row % 2) * 4.4, 357.5 + row * 7.0);
        p.setBrush(QColor(4, 5, 8));
        p.drawEllipse(d, 2.1, 2.1);
        p.setBrush(QColor(255, 255, 255, 22));
        p.drawEllipse(d + QPointF(0, 1.2), 1.2, 0.8);
      }
  }
  p.end();

  // Cut the outline: outside the shape the key colour, along its edge a dark
  // rim and a light line inside it, both one pixel and without antialiasing.
  const QImage mask = ShapeMask();
  QImage out(kWidth, kHeight, QImage::Format_RGB888);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      QColor c;
      if (!Inside(mask, x, y)) {
        c = kKey;
      } else {
        auto edge = [&](int d) {
          return !Inside(mask, x - d, y) || !Inside(mask, x + d, y) || !Inside(mask, x, y - d) ||
                 !Inside(mask, x, y + d);
        };
        if (edge(1))
          c = kEdgeDark;
        else if (edge(2))
          c = QColor(art.pixel(x, y)).lighter(150);
        else
          c = QColor(art.pixel(x, y));
        if (c == kKey) c = QColor(254, 0, 255);  // never the key inside the shape
      }
      out.setPixelColor(x, y, c);
    }
  return Save(out, "background");
}

// ---------------------------------------------------------------- About

// The picture at the left of the About box (164 x 316): the mark, the name
// and a spectrum of the display's colours fading into the body.
bool AboutPicture() {
  const int w = 164, h = 316;
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, kBodyTop);
  g.setColorAt(1, kBodyBottom);
  p.fillRect(image.rect(), g);
  // A spectrum rising from the bottom, in the display's blue.
  for (int i = 0; i < 18; ++i) {
    const double level = 40 + 110 * std::exp(-i / 7.0) * (0.7 + 0.3 * std::sin(i * 1.9 + 0.5));
    const double x = 6 + i * 8.5;
    QLinearGradient bar(0, h - level, 0, h);
    bar.setColorAt(0, QColor(96, 190, 255, 200));
    bar.setColorAt(1, QColor(29, 134, 208, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(bar);
    for (double y = h - 8; y > h - level; y -= 5) p.drawRect(QRectF(x, y, 6.5, 3));
  }
  // The mark and the name.
  Logo(p, 52, 40, 58);
  Engraved(p, QRectF(0, 108, w, 36), "TONVARIX", Display(34, 3.0), QColor(230, 238, 248));
  Text(p, QRectF(0, 144, w, 18), "AUDIO RETOUCHING PLAYER", Display(13, 1.2), kCaption);
  p.fillRect(QRectF(30, 170, w - 60, 1), kEdgeDark);
  p.fillRect(QRectF(30, 171, w - 60, 1), kEdgeLight);
  p.end();
  return Save(image, "about_side");
}

// ---------------------------------------------------------------- icon

QImage Icon(int size) {
  QImage image = Transparent(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  const QRectF body(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  const double radius = s * 0.2;
  QLinearGradient g(body.topLeft(), body.bottomLeft());
  g.setColorAt(0, QColor(58, 160, 232));
  g.setColorAt(1, QColor(14, 70, 128));
  p.setPen(size >= 32 ? QPen(QColor(8, 36, 66), std::max(1.0, s / 64)) : Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(body, radius, radius);
  // Five bars with peak caps; three whole-pixel bars at the small sizes,
  // where five would blur together.
  const bool tiny = size < 32;
  const int bars = tiny ? 3 : 5;
  const double five[5] = {0.42, 0.72, 0.9, 0.6, 0.34};
  const double three[3] = {0.55, 0.9, 0.7};
  const double* heights = tiny ? three : five;
  const double area = body.height() * 0.66;
  const double bw = tiny ? std::round(s * 0.19) : body.width() * 0.11;
  const double gap = tiny ? std::max(1.0, std::round(s * 0.08)) : body.width() * 0.05;
  const double x0 = tiny ? std::round(s / 2 - (bars * bw + (bars - 1) * gap) / 2)
                         : body.center().x() - (bars * bw + (bars - 1) * gap) / 2;
  const double base =
      tiny ? std::round(body.bottom() - s * 0.14) : body.bottom() - body.height() * 0.16;
  p.setRenderHint(QPainter::Antialiasing, !tiny);
  for (int i = 0; i < bars; ++i) {
    const double bh = tiny ? std::round(area * heights[i]) : area * heights[i];
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(x0 + i * (bw + gap), base - bh, bw, bh), bw * 0.2, bw * 0.2);
    if (!tiny) {
      p.setBrush(QColor(190, 230, 255));
      p.drawRoundedRect(QRectF(x0 + i * (bw + gap), base - bh - area * 0.12, bw, area * 0.05),
                        bw * 0.2, bw * 0.2);
    }
  }
  p.setRenderHint(QPainter::Antialiasing);
  // A highlight across the top.
  QLinearGradient sheen(body.topLeft(), QPointF(body.left(), body.top() + body.height() * 0.5));
  sheen.setColorAt(0, QColor(255, 255, 255, 70));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(sheen);
  p.drawRoundedRect(body.adjusted(s * 0.02, s * 0.02, -s * 0.02, -body.height() * 0.5),
                    radius * 0.8, radius * 0.8);
  return image;
}

bool Icons() {
  for (int size : {16, 32, 48, 64, 128, 256})
    if (!Save(Icon(size), QString("tonvarix-%1").arg(size), "icons")) return false;
  return Save(Icon(256), "tonvarix", "");
}

}  // namespace

// ---------------------------------------------------------------- lyrics

// A microphone: the singer's key.
void GlyphLyrics(QPainter& p, const QRectF& r, const QColor& c) {
  const double cx = r.center().x();
  const double headW = r.width() * 0.5;
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(cx - headW / 2, r.top(), headW, r.height() * 0.58), headW / 2,
                    headW / 2);
  p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QRectF cradle(cx - headW * 0.85, r.top() + r.height() * 0.18, headW * 1.7,
                      r.height() * 0.6);
  p.drawArc(cradle, 200 * 16, 140 * 16);
  p.drawLine(QPointF(cx, cradle.bottom()), QPointF(cx, r.bottom() - 0.5));
  p.drawLine(QPointF(cx - headW * 0.6, r.bottom() - 0.5),
             QPointF(cx + headW * 0.6, r.bottom() - 0.5));
}

// The "Show lyrics" key, as wide as the command keys above it and a little
// lower, so that the loop's A and B keys fit under it in the panel.
bool LyricsButton() {
  const char* states[] = {"normal", "pressed", "raised"};
  for (int st = 0; st < 3; ++st) {
    const QImage image = Button(97, 22, static_cast<TState>(st), GlyphLyrics, 10, 13, "LYRICS");
    if (!Save(image, QString("btn_lyrics_%1").arg(states[st]))) return false;
  }
  return true;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTDIR FONTDIR\n", argv[0]);
    return 2;
  }
  gOut = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gOut);
  const QString fonts = QString::fromLocal8Bit(argv[2]);
  auto load = [&](const QString& file) {
    const int id = QFontDatabase::addApplicationFont(fonts + "/" + file);
    if (id < 0) std::fprintf(stderr, "cannot load the font %s\n", qPrintable(file));
    return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
  };
  gFont = load("BebasNeue-Bold.otf");
  gReadout = load("RobotoCondensed-Bold.ttf");
  if (gFont.isEmpty() || gReadout.isEmpty()) return 1;
  const bool ok = Background() && Buttons() && PositionSlider() && FaderSlider() && Knob() &&
                  AboutPicture() && Icons() && LyricsButton() && LoopButtons();
  return ok ? 0 : 1;
}
