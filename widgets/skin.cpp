/*
 * Fetches artwork and fonts from the bundled resources and hands them to the widgets. Pictures go
 * through SkinImage, which builds the resource path from a base name, and the Apply functions pass
 * them to a widget's setters. The two font loaders try a bundled file first, then a list of
 * installed families, and keep the answer for the rest of the run.
 */
#include "widgets/skin.h"

#include <QFontDatabase>
#include <QPixmap>

#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx {

namespace {

// A picture that cannot be loaded stays null here, and the widgets then use their plain drawing or
// another picture.
QPixmap Picture(const QString& name) { return QPixmap::fromImage(SkinImage(name)); }

// The first family of the families given that the font database knows.
QString FirstInstalled(const QStringList& families, const QString& last) {
  // The order of the list is the order of preference, as the first match wins.
  const QStringList known = QFontDatabase::families();
  for (const QString& f : families)
    if (known.contains(f, Qt::CaseInsensitive)) return f;
  return last;
}

QString LoadBundled(const QString& resource) {
  InitAssets();
  // Qt returns -1 when the font cannot be loaded. The family name is asked of the database because
  // it need not match the file name; an empty string tells the caller to try installed fonts.
  const int id = QFontDatabase::addApplicationFont(resource);
  if (id < 0) return QString();
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  return families.isEmpty() ? QString() : families.front();
}

}  // namespace

QString LoadDisplayFont() {
  // The static is initialised by the first call, so the font is registered once and later calls
  // return the same family.
  static const QString family = [] {
    const QString bundled = LoadBundled(QStringLiteral(":/fonts/RobotoCondensed-Bold.ttf"));
    if (!bundled.isEmpty()) return bundled;
    return FirstInstalled(
        {"Impact", "Roboto Condensed", "Liberation Sans Narrow", "DejaVu Sans Condensed"},
        QStringLiteral("Sans Serif"));
  }();
  return family;
}

QString LoadLabelFont() {
  static const QString family = [] {
    // The bundled label font comes before Arial; the installed families are looked up only if it
    // fails to load.
    const QString bundled = LoadBundled(QStringLiteral(":/fonts/label.ttf"));
    if (!bundled.isEmpty()) return bundled;
    return FirstInstalled({"Arial", "Liberation Sans", "DejaVu Sans"},
                          QStringLiteral("Sans Serif"));
  }();
  return family;
}

QFont DisplayFont(int pixelSize) {
  QFont f(LoadDisplayFont());
  f.setPixelSize(pixelSize);
  f.setBold(true);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

QFont LabelFont(int pixelSize) {
  QFont f(LoadLabelFont());
  f.setPixelSize(pixelSize);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

QImage SkinImage(const QString& name) {
  InitAssets();
  return QImage(QStringLiteral(":/skin/%1.png").arg(name));
}

QImage SkinBackground() { return SkinImage(QStringLiteral("background")); }

void ApplyButtonSkin(TPngButton* button, const QString& name) {
  // For "play" the pressed picture is ":/skin/btn_play_pressed.png".
  const QString base = QStringLiteral("btn_") + name;
  button->setImages(Picture(base + "_normal"), Picture(base + "_pressed"),
                    Picture(base + "_raised"));
}

void ApplyPositionSliderSkin(TSlider* slider) {
  slider->setOrientation(Qt::Horizontal);
  slider->setRulerImage(Picture("position_ruler"), Picture("position_ruler_filled"));
  slider->setThumbImages(Picture("position_thumb"), Picture("position_thumb_hot"));
}

void ApplyEffectSliderSkin(TSlider* slider) {
  slider->setOrientation(Qt::Vertical);
  slider->setRulerImage(Picture("fader_ruler"), Picture("fader_ruler_filled"));
  slider->setThumbImages(Picture("fader_thumb"), Picture("fader_thumb_hot"));
  // The range is read at this moment, so set it before applying the skin. With -12..12 the fill
  // starts at 0; with 0..100 it keeps following the minimum.
  if (slider->minimum() < 0 && slider->maximum() > 0) slider->setFillOrigin(0);
}

void ApplyKnobSkin(TPNGSlider* knob) {
  // The hit map stays a QImage because the knob reads its pixels rather than drawing it.
  knob->setImages(Picture("knob_background"), Picture("knob_foreground"), SkinImage("knob_hitmap"));
  // The lit ring between the scale and the cap (radii of the knob pictures).
  knob->setArc(QColor(96, 190, 255), 30.5, 2.5);
}

QImage AboutPicture() { return SkinImage(QStringLiteral("about_side")); }

QImage AppIcon() {
  InitAssets();
  return QImage(QStringLiteral(":/icons/tonvarix.png"));
}

}  // namespace tvx
