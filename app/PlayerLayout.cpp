// TPlayerForm's layout: the controls of the window description, their skins,
// tooltips and keyboard order, and the spectrum's paint box. UI thread.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/dialogs/CustomDialogs.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/WindowPlace.h"
#include "app/dialogs/about.h"
#include "app/dialogs/processing.h"
#include "app/dialogs/savecommand.h"
#include "app/player.h"
#include "app/shell.h"
#include "chain/ProcessChain.h"
#include "core/FrontEnd.h"
#include "input/KeptSource.h"
#include "input/ReaderChain.h"
#include "input/WaveFormat.h"
#include "render/SaveWorker.h"
#include "tempo/KeyDetect.h"
#include "tempo/detector.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/skin.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {

// The window description: positions and sizes in pixels of the client area.
struct TPlace {
  int x, y, w, h;
};

// Hands back the same pointer with its own type, so a control is created, placed and assigned in
// one expression.
template <class W>
W* Place(W* widget, TPlace p) {
  widget->setGeometry(p.x, p.y, p.w, p.h);
  return widget;
}

}  // namespace

// Keeps only the pointer to the frame, so the image must outlive the box. The opaque attribute
// tells Qt not to clear the background first, which leaves paintEvent to cover the whole area.
TPaintBox::TPaintBox(const QImage* frame, QWidget* parent) : QWidget(parent), FFrame(frame) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Draws whatever the frame holds at this moment, unscaled from the top left corner. A frame
// smaller than the box would leave its right or bottom edge unpainted.
void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, *FFrame);
}

// Creates the controls once, as children of the window, which deletes them. It has to come before
// BuildKeys and AddLoopMenu, which use these pointers and extend their tooltips. Order matters
// inside it too: siblings made later lie on top, and a signal is connected only after the first
// value is set.
void TPlayerForm::BuildControls() {
  setWindowTitle(kTitle);
  setWindowIcon(QIcon(QPixmap::fromImage(AppIcon())));

  Timer1 = new QTimer(this);
  Timer1->setInterval(kTimerIntervalMs);
  // Qt's default coarse timer may be off by 5 % of the interval, which would make the display's
  // pace uneven.
  Timer1->setTimerType(Qt::PreciseTimer);
  // A failing display tick is dropped: a box every 25 ms would help no one.
  connect(Timer1, &QTimer::timeout, this, [this] {
    // Qt does not support exceptions passing out of a slot through its event loop, so they end
    // here and the next tick tries again.
    try {
      Timer1Timer();
    } catch (...) {
    }
  });

  OpenDialog = new QFileDialog(this);
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  // The window description's filters, "All supported formats" holding every
  // kind the readers take, then everything.
  OpenDialog->setNameFilters(
      {QStringLiteral("All supported formats (*.mp3 *.wav *.wma *.flac *.ogg *.oga "
                      "*.opus *.m4a *.aac *.aiff *.aif)"),
       QStringLiteral("MP3 Files (*.mp3)"), QStringLiteral("WAV Files (*.wav)"),
       QStringLiteral("WMA Files (*.wma)"), QStringLiteral("All files (*)")});
  HideCompletionsWhenDone(OpenDialog);
  FitFileDialog(OpenDialog);

  // Made before the other visible controls so that it lies beneath them; created later, it would
  // cover them.
  Image32 = Place(new TSkinImage(this), {0, 0, 520, 379});
  Image32->SetPicture(SkinBackground());
  pbVisual = Place(new TPaintBox(&FBars.Frame(), this), {20, 38, 257, 73});

  const QString displayFont = LoadDisplayFont();
  const QString labelFont = LoadLabelFont();
  auto label = [&](const QString& text, TPlace p, const QString& family, int px, QColor color) {
    auto* l = Place(new TaaLabel(text, this), p);
    l->setFontFace(family, px);
    l->setColor(color);
    return l;
  };
  // The handler is captured by value because the connection outlives this call. Each click goes
  // through RunCommand, as the shortcuts in BuildKeys do.
  auto button = [&](const char* skin, TPlace p, const QString& hint,
                    void (TPlayerForm::*handler)()) {
    auto* b = Place(new TPngButton(this), p);
    ApplyButtonSkin(b, QString::fromLatin1(skin));
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::TabFocus);  // a click does not leave a focus mark behind
    connect(b, &TPngButton::clicked, this,
            [this, handler] { RunCommand(this, [this, handler] { (this->*handler)(); }); });
    return b;
  };
  // Builds one vertical effect slider. The first value is set before valueChanged is connected, so
  // no handler runs while labels and sliders that come further down do not exist yet.
  auto effect = [&](TPlace p, TEffectRange range, const QString& hint,
                    void (TPlayerForm::*handler)()) {
    auto* s = Place(new TSlider(Qt::Vertical, this), p);
    s->setRange(range.lo, range.hi);
    // A wheel notch or an arrow key moves 1 % of the range, a page 10 %; the
    // values sent stay the range's own.
    const int span = range.hi - range.lo;
    // Integer division gives 0 for a span under 100, and a step of 0 would not move the slider: a
    // span of 50 gives 0, raised to 1, and a page of 5.
    s->setStep(std::max(1, span / 100));
    s->setPageStep(std::max(1, span / 10));
    s->setValue(0);
    // Goes through setValue, so the reset reaches the effect's handler by valueChanged just as a
    // drag does.
    connect(s, &TSlider::doubleClicked, this, [s] { s->setValue(0); });
    ApplyEffectSliderSkin(s);
    s->setToolTip(hint);
    connect(s, &TSlider::valueChanged, this,
            [this, handler] { RunCommand(this, [this, handler] { (this->*handler)(); }); });
    return s;
  };

  pbposition = Place(new TSlider(Qt::Horizontal, this), {264, 140, 234, 17});
  pbposition->setRange(0, 100);
  pbposition->setStep(5);
  pbposition->setValue(0);
  ApplyPositionSliderSkin(pbposition);
  pbposition->setToolTip(QStringLiteral("Position"));
  // While the thumb is dragged the time shows where it would land.
  connect(pbposition, &TSlider::valueChanged, this, [this](int value) {
    // The value also changes when code sets it, so the tracking test keeps this preview to the
    // user's own drag. Only the time shown changes here; nothing seeks.
    if (pbposition->isTracking() && HaveReader() && FDeck.Loaded())
      ShowTime(static_cast<int32_t>(
          PlayableSeekTarget(FDeck.LengthMs(), ThumbSeekTarget(FDeck.LengthMs(), value))));
  });
  // Runs when the thumb is let go, whatever the handler's name suggests.
  connect(pbposition, &TSlider::stopTracking, this,
          [this] { RunCommand(this, [this] { pbpositionStartTracking(); }); });
  connect(pbposition, &TSlider::mouseUp, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
            // Captures the arguments by reference, unlike the other commands. They live only until
            // this slot returns, so RunCommand has to call the command before returning and must
            // not queue it.
            RunCommand(this, [&] { pbPositionMouseDown(b, m, x, y); });
          });

  speed_bar = effect({42, 195, 25, 152}, TEffectSettings::kSpeedRange,
                     QStringLiteral("Speed change in percents"), &TPlayerForm::speed_barChange);
  tempo_bar = effect({112, 195, 25, 152}, TEffectSettings::kTempoRange,
                     QStringLiteral("Tempo change in percents"), &TPlayerForm::tempo_barChange);

  trackvolume = Place(new TPNGSlider(this), {414, 37, 81, 81});
  ApplyKnobSkin(trackvolume);
  trackvolume->setMaximum(10000);
  // Set before the connect below, so trackVolumeChange does not run during the build. 8000 of
  // 10000 puts the knob at 80 %.
  trackvolume->setValue(8000);  // sent at the start and after every open
  trackvolume->setToolTip(QStringLiteral("Volume"));
  connect(trackvolume, &TPNGSlider::valueChanged, this,
          [this] { RunCommand(this, [this] { trackVolumeChange(); }); });

  openbutton = button("open", {405, 185, 97, 25}, QStringLiteral("Open audio file"),
                      &TPlayerForm::openbuttonClick);
  timelabel = label(QStringLiteral("00:00:00"), {287, 35, 98, 33}, displayFont, 24, Qt::black);
  // A click switches what it shows; the tooltip also lets the click reach the
  // label, which lets the mouse through without one.
  timelabel->setToolTip(TimeModeTip(FTimeMode));
  // The window's eventFilter sees the label's events first, and that is where the click is picked
  // up.
  timelabel->installEventFilter(this);
  bpmLabel = label(QStringLiteral("---"), {312, 80, 57, 33}, displayFont, kBpmFontPx, Qt::black);
  bpmLabel->setToolTip(QStringLiteral("Beats per minute (BPM)"));
  SetUpBpmLabel();
  // Has the whole row until a key is shown; ShowKey then narrows it to 361 - 160 - 6 = 195 pixels.
  // These numbers must match the row constants in PlayerKey.cpp.
  namelabel = label(QStringLiteral("File:"), {20, 112, 361, 12}, labelFont, 11, Qt::black);

  // The transport buttons stand edge to edge, 10 + 79 = 89 and 89 + 76 = 165, so changing one
  // width means moving its neighbours.
  PlayButton =
      button("play", {10, 136, 79, 26}, QStringLiteral("Play"), &TPlayerForm::buttonPlayClick);
  PauseButton =
      button("pause", {89, 136, 76, 26}, QStringLiteral("Pause"), &TPlayerForm::buttonPauseClick);
  StopButton =
      button("stop", {165, 136, 79, 26}, QStringLiteral("Stop"), &TPlayerForm::buttonStopClick);
  // Pause and Stop wait for a song; Play without one offers the Open dialog.
  PauseButton->setEnabled(false);
  StopButton->setEnabled(false);

  // Each value label shares its slider's left edge and sits 18 pixels above it: shift_label over
  // speed_bar, scale_label over pitch_bar. The text must agree with the sliders' initial 0, as no
  // handler has run to write it.
  shift_label = label(QStringLiteral("0%"), {42, 177, 41, 12}, labelFont, 11, Qt::white);
  tempo_label = label(QStringLiteral("0%"), {112, 177, 41, 12}, labelFont, 11, Qt::white);
  scale_label = label(QStringLiteral("0%"), {182, 177, 61, 12}, labelFont, 11, Qt::white);
  treble_label = label(QStringLiteral("0%"), {252, 177, 49, 12}, labelFont, 11, Qt::white);
  bass_label = label(QStringLiteral("0%"), {322, 177, 49, 12}, labelFont, 11, Qt::white);

  SaveButton = button("save", {405, 220, 97, 25}, QStringLiteral("Save processed audio files"),
                      &TPlayerForm::SaveButtonClick);
  // This also silences Ctrl+S, since the shortcut checks the button before calling the handler.
  // The B key depends on BPMButton in the same way.
  SaveButton->setEnabled(false);
  pitch_bar = effect({182, 195, 25, 152}, TEffectSettings::kPitchRange,
                     QStringLiteral("Pitch change in semitones"), &TPlayerForm::pitch_barChange);
  treble_bar = effect({252, 195, 25, 152}, TEffectSettings::kTrebleRange,
                      QStringLiteral("Treble change in percents"), &TPlayerForm::treble_barChange);
  bass_bar = effect({322, 195, 25, 152}, TEffectSettings::kBassRange,
                    QStringLiteral("Bass boost in percents"), &TPlayerForm::bass_barChange);
  AboutButton = button("about", {405, 290, 97, 25}, QStringLiteral("About Tonvarix"),
                       &TPlayerForm::AboutButtonClick);
  BPMButton = button("bpm", {405, 255, 97, 25}, QStringLiteral("Get Beats per Minute"),
                     &TPlayerForm::BPMButtonClick);
  BPMButton->setEnabled(false);
  minbutton =
      button("minimize", {395, 1, 37, 19}, QStringLiteral("Minimize"), &TPlayerForm::iceBtn3Click);
  helpButton = button("help", {432, 1, 37, 19}, QStringLiteral("Help"), &TPlayerForm::Button4Click);
  closeButton =
      button("close", {469, 1, 37, 19}, QStringLiteral("Exit"), &TPlayerForm::iceBtn1Click);
  LyricsButton = button("lyrics", {405, 322, 97, 22}, QStringLiteral("Show lyrics (G)"),
                        &TPlayerForm::ShowLyricsClick);
  // FindLyrics turns it on once a companion has loaded, and replaces the tooltip with the reason
  // when none has. The G key has its own action, which FindLyrics switches along with it.
  LyricsButton->setEnabled(false);

  // Keyboard order: transport, the position slider and the effect sliders left
  // to right, then the commands on the right.
  QWidget* order[] = {PlayButton, PauseButton, StopButton, pbposition,  speed_bar,  tempo_bar,
                      pitch_bar,  treble_bar,  bass_bar,   trackvolume, openbutton, SaveButton,
                      BPMButton,  AboutButton, minbutton,  helpButton,  closeButton};
  // Runs last, when every control in the list exists, and from front to back: each call puts the
  // second widget right after the first, so another order could break links already made.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

}  // namespace tvx::app
