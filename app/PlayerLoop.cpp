// The window's A-B loop: set A and B at the position heard, loop on and off,
// clear; keys "[", "]" and "L" work whichever control has focus, the same
// commands sit in the right-click menu, and the two ends show as marks on the
// position slider, where dragging one moves it; while the loop runs its span
// is shaded there and the display's LOOP is lit. The channel does the
// wrapping (output/cbDSMixer.h, SetSection). UI thread only.
#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include "app/PlayerRules.h"
#include "app/player.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/skin.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {

QAction* AddCommand(QWidget* window, QMenu* menu, const QString& text, const QKeySequence& key,
                    const QString& tip) {
  auto* action = new QAction(text, window);
  action->setShortcut(key);
  action->setShortcutContext(Qt::WindowShortcut);
  action->setToolTip(tip + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                     QStringLiteral(")"));
  window->addAction(action);
  menu->addAction(action);
  return action;
}

// The loop's line of the position slider's tooltip, after its own text.
const QString kLoopTip = QStringLiteral("\nLoop: ");
// The display's LOOP: lit in the marks' amber, else a ghost of it, as an
// unlit segment of a display.
const QColor kLoopLit(196, 96, 0);
const QColor kLoopUnlit(40, 60, 80, 40);

// A loop end to the tenth of a second: "00:01:02.3".
QString LoopTime(int32_t ms) {
  return FormatPlayTime(ms) + QLatin1Char('.') + QString::number(ms % 1000 / 100);
}

}  // namespace

double TPlayerForm::HeardPositionMs() const { return FDeck.HeardPositionMs(); }

void TPlayerForm::AddLoopMenu(QMenu* menu) {
  // The two keys in the panel's free area under the command buttons.
  const struct {
    const char* skin;
    int x;
    QString tip;
    void (TPlayerForm::*handler)();
  } keys[] = {{"loopa", 405, QStringLiteral("Set A: loop from the position heard ([)"),
               &TPlayerForm::SetLoopA},
              {"loopb", 455, QStringLiteral("Set B: loop up to the position heard (])"),
               &TPlayerForm::SetLoopB}};
  for (const auto& k : keys) {
    auto* b = new TPngButton(this);
    b->setGeometry(k.x, 348, 47, 19);
    b->setObjectName(QString::fromLatin1(k.skin));
    ApplyButtonSkin(b, QString::fromLatin1(k.skin));
    b->setToolTip(k.tip);
    b->setFocusPolicy(Qt::TabFocus);
    connect(b, &TPngButton::clicked, this, [this, h = k.handler] { (this->*h)(); });
  }
  // Right of the BPM, on the BPM's line of the display.
  loopLabel = new TaaLabel(QStringLiteral("LOOP"), this);
  loopLabel->setObjectName(QStringLiteral("loopLabel"));
  loopLabel->setGeometry(362, 91, 28, 12);
  loopLabel->setFontFace(LoadDisplayFont(), 9);
  loopLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  loopLabel->setColor(kLoopUnlit);
  loopLabel->setToolTip(QStringLiteral("Lit while the loop between A and B runs (L)"));
  menu->addSection(QStringLiteral("Practice"));
  connect(AddCommand(this, menu, QStringLiteral("Set A"), QKeySequence(Qt::Key_BracketLeft),
                     QStringLiteral("Loop from the position heard")),
          &QAction::triggered, this, [this] { SetLoopA(); });
  connect(AddCommand(this, menu, QStringLiteral("Set B"), QKeySequence(Qt::Key_BracketRight),
                     QStringLiteral("Loop up to the position heard")),
          &QAction::triggered, this, [this] { SetLoopB(); });
  FLoopAction = AddCommand(this, menu, QStringLiteral("Loop"), QKeySequence(Qt::Key_L),
                           QStringLiteral("Loop between A and B on or off"));
  FLoopAction->setCheckable(true);
  // triggered, not toggled: the check follows FLoop, set by ApplyLoop.
  connect(FLoopAction, &QAction::triggered, this, [this] { ToggleLoop(); });
  auto* clear = new QAction(QStringLiteral("Clear loop"), this);
  menu->addAction(clear);
  connect(clear, &QAction::triggered, this, [this] { ClearLoop(); });
  connect(pbposition, &TSlider::markMoved, this, [this](int index, double fraction) {
    if (!FDeck.HasChannel()) return;
    TLoopPoints points = FLoop;
    const auto ms = static_cast<int32_t>(std::lround(fraction * FDeck.LengthMs()));
    (index == 0 ? points.aMs : points.bMs) = ms;
    // A mark dragged past the other one swaps the ends.
    if (points.aMs >= 0 && points.bMs >= 0 && points.bMs < points.aMs)
      std::swap(points.aMs, points.bMs);
    SetLoopPoints(points);
  });
}

void TPlayerForm::SetLoopPoints(const TLoopPoints& points) {
  TLoopPoints p = points;
  const int32_t length = FDeck.Loaded() ? FDeck.LengthMs() : 0;
  if (length <= 0) {
    p = {};
  } else {
    if (p.aMs >= 0) p.aMs = std::min(p.aMs, length);
    if (p.bMs >= 0) p.bMs = std::min(p.bMs, length);
    if (p.bMs >= 0 && p.aMs >= 0 && p.bMs - p.aMs < TcbDSMixerChannel::kMinSectionMs) p.bMs = -1;
  }
  if (p.bMs < 0) p.on = false;
  FLoop = p;
  ApplyLoop();
}

void TPlayerForm::ApplyLoop() {
  if (FLoop.on && FLoop.bMs >= 0)
    FDeck.SetSection(std::max(FLoop.aMs, 0), FLoop.bMs, 0);
  else
    FDeck.ClearSection();
  if (!FLoop.on) StopTrainer();
  ShowLoop();
  RememberSong();
}

void TPlayerForm::ShowLoop() {
  const int32_t length = FDeck.LengthMs();
  auto fraction = [length](int32_t ms) {
    return ms < 0 || length <= 0 ? -1.0 : static_cast<double>(ms) / length;
  };
  pbposition->setMarks(fraction(FLoop.aMs), fraction(FLoop.bMs));
  pbposition->setMarkedSpanLit(FLoop.on);
  QString tip = pbposition->toolTip();
  if (const qsizetype at = tip.indexOf(kLoopTip); at >= 0) tip.truncate(at);
  if (FLoop.aMs >= 0 || FLoop.bMs >= 0) {
    tip += kLoopTip + QStringLiteral("A ") + LoopTime(std::max(FLoop.aMs, 0)) +
           QStringLiteral(" - B ") +
           (FLoop.bMs >= 0 ? LoopTime(FLoop.bMs) : QStringLiteral("not set")) +
           (FLoop.on ? QStringLiteral(" (on)") : QStringLiteral(" (off)"));
  }
  pbposition->setToolTip(tip);
  if (loopLabel) loopLabel->setColor(FLoop.on ? kLoopLit : kLoopUnlit);
  if (FLoopAction) FLoopAction->setChecked(FLoop.on);
  ShowTrainer(true);
}

void TPlayerForm::SetLoopA() {
  if (!HaveReader()) return;
  TLoopPoints p = FLoop;
  p.aMs = static_cast<int32_t>(HeardPositionMs());
  if (p.bMs >= 0 && p.bMs <= p.aMs) p.bMs = -1;
  SetLoopPoints(p);
}

void TPlayerForm::SetLoopB() {
  if (!HaveReader()) return;
  TLoopPoints p = FLoop;
  p.bMs = static_cast<int32_t>(HeardPositionMs());
  if (p.aMs < 0) p.aMs = 0;
  p.on = true;
  SetLoopPoints(p);
}

void TPlayerForm::ToggleLoop() {
  if (!HaveReader()) return ApplyLoop();
  TLoopPoints p = FLoop;
  p.on = !p.on;
  // On without B: the loop runs from A (or the start) to the end of the file.
  if (p.on && p.bMs < 0) p.bMs = FDeck.LengthMs();
  SetLoopPoints(p);
}

void TPlayerForm::ClearLoop() { SetLoopPoints({}); }

void TPlayerForm::LoopSection(int32_t& fromMs, int32_t& toMs) const {
  if (FLoop.bMs < 0) return;
  fromMs = std::max(FLoop.aMs, 0);
  toMs = FLoop.bMs;
}

}  // namespace tvx::app
