// The window's keys: one QAction per command, added to the window with a
// window-wide shortcut, so that a key works whichever control has focus and
// runs its command inside the key event itself. The sliders and the knob take
// focus from Tab only, never from a click: a click on one leaves the keys
// meaning what they meant, and takes the focus from another slider or the
// knob that had it. A slider focused by Tab keeps the keys it reads itself
// (arrows, Page Up/Down, Home, End): the shortcut map asks the focused widget
// first (ShortcutOverride), and the window's filter on the sliders claims
// those keys for them. UI thread only.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/dialogs/MessageBoxes.h"
#include "app/player.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {

// Seek steps, in milliseconds of the file's time line.
constexpr int32_t kSeekStepMs = 5000;
constexpr int32_t kFineSeekStepMs = 1000;
// Tempo step in percent; pitch step in tenths of a semitone.
constexpr int kTempoStep = 1;
constexpr int kPitchStep = 5;
constexpr int kCentsStep = 1;

bool SliderKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

// Claims a focused slider's own keys before the window's shortcuts see them,
// and drops a slider's focus when the mouse goes to another.
class TSliderKeysFilter : public QObject {
 public:
  TSliderKeysFilter(QObject* parent, std::vector<QWidget*> controls)
      : QObject(parent), FControls(std::move(controls)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      QWidget* focused = QApplication::focusWidget();
      if (focused && focused != watched &&
          std::find(FControls.begin(), FControls.end(), focused) != FControls.end())
        focused->clearFocus();
    } else if (event->type() == QEvent::ShortcutOverride) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (SliderKey(key->key()) && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        event->accept();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::vector<QWidget*> FControls;
};

// Moves a slider by delta as the user would, unless it is held back.
void StepSlider(TSlider* slider, int delta) {
  if (slider->isEnabled()) slider->setValue(slider->value() + delta);
}

}  // namespace

void TPlayerForm::BuildKeys() {
  const std::vector<QWidget*> controls{pbposition, speed_bar, tempo_bar,  pitch_bar,
                                       treble_bar, bass_bar,  trackvolume};
  auto* filter = new TSliderKeysFilter(this, controls);
  for (QWidget* w : controls) w->installEventFilter(filter);

  auto command = [this](const QString& name, const QList<QKeySequence>& keys,
                        std::function<void()> run) {
    auto* action = new QAction(name, this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, run] { RunCommand(this, run); });
    addAction(action);
    FKeyActions.push_back(action);
    return action;
  };
  // A command that a button also runs does nothing while the button is off
  // (no file yet, or held back while a worker runs).
  auto viaButton = [](TPngButton* button, void (TPlayerForm::*handler)(), TPlayerForm* form) {
    return [button, handler, form] {
      if (button->isEnabled()) (form->*handler)();
    };
  };
  auto hint = [](QWidget* control, const QString& keys) {
    control->setToolTip(control->toolTip() + QStringLiteral(" (") + keys + QLatin1Char(')'));
  };

  command(QStringLiteral("playPause"), {Qt::Key_Space}, [this] {
    if (!PlayButton->isEnabled()) return;
    if (FDeck.State() == chPlaying)
      buttonPauseClick();
    else
      buttonPlayClick();
  });
  command(QStringLiteral("stop"), {Qt::Key_S},
          viaButton(StopButton, &TPlayerForm::buttonStopClick, this));
  command(QStringLiteral("toStart"), {Qt::Key_Home}, [this] { SeekTo(0); });
  command(QStringLiteral("back"), {Qt::Key_Left}, [this] { SeekBy(-kSeekStepMs); });
  command(QStringLiteral("forward"), {Qt::Key_Right}, [this] { SeekBy(kSeekStepMs); });
  command(QStringLiteral("backFine"), {Qt::SHIFT | Qt::Key_Left},
          [this] { SeekBy(-kFineSeekStepMs); });
  command(QStringLiteral("forwardFine"), {Qt::SHIFT | Qt::Key_Right},
          [this] { SeekBy(kFineSeekStepMs); });
  command(QStringLiteral("tempoUp"), {Qt::Key_Up}, [this] { StepSlider(tempo_bar, kTempoStep); });
  command(QStringLiteral("tempoDown"), {Qt::Key_Down},
          [this] { StepSlider(tempo_bar, -kTempoStep); });
  // With Shift the pitch keys tune by a cent. On many layouts '+' itself
  // takes Shift, and the desktop offers the press as '+' and as Shift+'=' at
  // once, so a second action on the shifted keys would make both ambiguous:
  // one action per direction looks at the Shift held instead.
  auto pitchKey = [this](int direction) {
    if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)
      SetFineCents(FineCents() + direction * kCentsStep);
    else
      StepSlider(pitch_bar, direction * kPitchStep);
  };
  command(
      QStringLiteral("pitchUp"),
      {Qt::Key_Plus, Qt::Key_Equal, Qt::KeypadModifier | Qt::Key_Plus, Qt::SHIFT | Qt::Key_Plus},
      [pitchKey] { pitchKey(1); });
  command(QStringLiteral("pitchDown"),
          {Qt::Key_Minus, Qt::KeypadModifier | Qt::Key_Minus, Qt::Key_Underscore,
           Qt::SHIFT | Qt::Key_Underscore},
          [pitchKey] { pitchKey(-1); });
  command(QStringLiteral("resetEffects"), {Qt::Key_0}, [this] { ResetEffects(); });
  command(QStringLiteral("open"), {QKeySequence::Open},
          viaButton(openbutton, &TPlayerForm::openbuttonClick, this));
  command(QStringLiteral("save"), {QKeySequence::Save},
          viaButton(SaveButton, &TPlayerForm::SaveButtonClick, this));
  command(QStringLiteral("bpm"), {Qt::Key_B},
          viaButton(BPMButton, &TPlayerForm::BPMButtonClick, this));
  command(QStringLiteral("tapTempo"), {Qt::Key_T}, [this] { TapTempo(); });
  command(QStringLiteral("help"), {Qt::Key_F1},
          viaButton(helpButton, &TPlayerForm::Button4Click, this));
  command(QStringLiteral("quit"), {Qt::CTRL | Qt::Key_Q},
          viaButton(closeButton, &TPlayerForm::iceBtn1Click, this));

  hint(PlayButton, QStringLiteral("Space"));
  hint(PauseButton, QStringLiteral("Space"));
  hint(StopButton, QStringLiteral("S"));
  hint(pbposition, QStringLiteral("Left/Right: 5 s, Shift: 1 s, Home: start"));
  hint(tempo_bar, QStringLiteral("Up/Down"));
  hint(pitch_bar, QStringLiteral("+/-, with Shift: 1 cent"));
  hint(openbutton, QStringLiteral("Ctrl+O"));
  hint(SaveButton, QStringLiteral("Ctrl+S"));
  hint(BPMButton, QStringLiteral("B"));
  hint(helpButton, QStringLiteral("F1"));
  hint(closeButton, QStringLiteral("Ctrl+Q"));
}

void TPlayerForm::SeekBy(int32_t deltaMs, bool keepPause) {
  if (!FDeck.HasChannel() || !HaveReader()) return;
  // From what the user hears, not from the reader, which runs ahead of it.
  const int64_t target = std::clamp<int64_t>(std::llround(HeardPositionMs()) + deltaMs, 0,
                                             std::max<int64_t>(0, FDeck.LengthMs() - 1));
  SeekTo(static_cast<uint32_t>(target), keepPause);
}

void TPlayerForm::SeekTo(uint32_t targetMs, bool keepPause) {
  // Held back with the position slider.
  if (!FDeck.HasChannel() || !HaveReader() || !pbposition->isEnabled()) return;
  const bool paused = keepPause && TransportState() == chPaused;
  FDeck.Pause();
  SeekAndResume(std::min<uint32_t>(targetMs, FDeck.LengthMs()), true, paused);
}

void TPlayerForm::ResetEffects() {
  for (TSlider* s : {speed_bar, tempo_bar, pitch_bar, treble_bar, bass_bar})
    if (s->isEnabled()) s->setValue(0);
  SetFineCents(0);
}

}  // namespace tvx::app
