// The bundled artwork and fonts: the window background, the pictures of every
// button, slider and the volume knob, the display font. The player calls these
// on the UI thread after the QApplication exists.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

namespace tvx {

class TPngButton;
class TSlider;
class TPNGSlider;

// Registers the bundled resources (":/skin/...", ":/fonts/...", ":/icons/...");
// safe to call more than once. The functions below call it themselves.
void InitAssets();

// Loads the bundled condensed display font (the stand-in for Impact) once and
// returns its family name; falls back to an installed condensed sans family
// when the resource cannot be loaded.
QString LoadDisplayFont();
// The family for the small labels (the stand-in for Arial): Arial or its
// metric-compatible stand-in when installed, else the system's sans.
QString LoadLabelFont();

// Ready fonts: the display face in bold (time and BPM, 24 px in the window)
// and the label face (11 px in the window).
QFont DisplayFont(int pixelSize);
QFont LabelFont(int pixelSize);

// The 519 x 379 window background (its key colour at column 1 of row 0).
QImage SkinBackground();
// A skin picture by its base name, ":/skin/<name>.png"; null if absent.
QImage SkinImage(const QString& name);

// Button pictures by name: "open", "play", "pause", "stop", "save", "bpm",
// "about", "help", "minimize", "close" (":/skin/btn_<name>_{normal,pressed,raised}.png").
void ApplyButtonSkin(TPngButton* button, const QString& name);
// The horizontal position slider (234 x 17): ruler, filled ruler, thumb.
void ApplyPositionSliderSkin(TSlider* slider);
// A vertical effect slider (25 x 152): ruler, filled ruler, fader cap; the fill
// starts at 0 when the range spans 0, so bipolar sliders fill from the centre.
void ApplyEffectSliderSkin(TSlider* slider);
// The volume knob (81 x 81).
void ApplyKnobSkin(TPNGSlider* knob);

// The picture at the left of the About box, 164 x 316 (":/skin/about_side.png").
QImage AboutPicture();

// The application icon (":/icons/tonvarix.png").
QImage AppIcon();

}  // namespace tvx
