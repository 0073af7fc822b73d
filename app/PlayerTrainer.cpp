// The speed trainer on the A-B loop: the "Speed trainer…" dialog gives the
// deck a plan, and while it runs the tempo label shows the pass heard, its
// tempo and the passes left before the target. The tempo slider keeps the
// user's tempo, which the deck brings back when the trainer ends (Stop, the
// loop cleared or off, another song). The pass is asked of the audio thread,
// so the label looks a few times a second, not at every display tick. UI
// thread only.
#include <QAction>
#include <QMenu>
#include <QScreen>
#include <cmath>

#include "app/TrainerDialog.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/WindowPlace.h"
#include "app/dialogs/utils.h"
#include "app/player.h"
#include "widgets/aaLabel.h"
#include "widgets/slider.h"

namespace tvx::app {

namespace {

// Display ticks of 25 ms between two looks at the pass heard.
constexpr int kTicksPerLook = 10;
// While training the label grows into the gap before the pitch label and
// its type shrinks, so that "-25% · 10 to go" fits whole.
constexpr int kWiderLabelPx = 29;
constexpr int kSmallerFontPx = 2;

// sign 1 makes the room, -1 gives it back.
void TrainerRoom(QWidget* label, int sign) {
  label->resize(label->width() + sign * kWiderLabelPx, label->height());
  QFont font = label->font();
  font.setPixelSize(font.pixelSize() - sign * kSmallerFontPx);
  label->setFont(font);
  label->update();
}

QString PassTempo(const TTrainerReadout& r) {
  return PercentLabel(static_cast<int>(std::lround(r.TempoPercent)));
}

QString TrainerLabel(const TTrainerReadout& r) {
  return PassTempo(r) + QStringLiteral("\u2009\u00b7\u2009") +
         (r.AtTarget ? QStringLiteral("target") : QStringLiteral("%1 to go").arg(r.PassesLeft));
}

}  // namespace

void TPlayerForm::AddTrainerMenu(QMenu* menu) {
  QAction* open = menu->addAction(QStringLiteral("Speed trainer\u2026"));
  open->setObjectName(QStringLiteral("trainerAction"));
  open->setToolTip(QStringLiteral("Play the loop slow, then faster step by step"));
  connect(open, &QAction::triggered, this,
          [this] { RunCommand(this, [this] { ShowTrainerDialog(); }); });
}

void TPlayerForm::ShowTrainerDialog() {
  if (!FTrainerDialog) {
    FTrainerDialog = new TTrainerDialog(this);
    FTrainerDialog->OnStart = [this](const TTrainerPlan& plan) {
      RunCommand(this, [this, plan] { StartTrainer(plan); });
    };
    FTrainerDialog->OnStop = [this] { RunCommand(this, [this] { StopTrainer(); }); };
    // Beside the window, so that the tempo label stays in view.
    FTrainerDialog->adjustSize();
    if (screen())
      FTrainerDialog->move(
          PlaceBeside(frameGeometry(), FTrainerDialog->size(), screen()->availableGeometry())
              .topLeft());
  }
  ShowTrainer(true);
  FTrainerDialog->show();
  FTrainerDialog->raise();
  FTrainerDialog->activateWindow();
}

void TPlayerForm::StartTrainer(const TTrainerPlan& plan) {
  QString refused;
  if (!HaveReader())
    refused = QStringLiteral("No song open.");
  else if (!FLoop.on || FLoop.bMs < 0)
    refused = QStringLiteral("The trainer needs an A-B loop: set A and B first ([ and ]).");
  else if (const std::string problem = plan.Problem(); !problem.empty())
    refused = QString::fromStdString(problem);
  if (!refused.isEmpty()) {
    if (FTrainerDialog) FTrainerDialog->ShowState(refused, FTrainerOn);
    return;
  }
  FDeck.SetTrainer(plan);
  if (!FTrainerOn) TrainerRoom(tempo_label, 1);
  FTrainerOn = true;
  ShowTrainer(true);
}

void TPlayerForm::StopTrainer() {
  if (!FTrainerOn) return;
  FTrainerOn = false;
  FDeck.ClearTrainer();
  TrainerRoom(tempo_label, -1);
  tempo_label->setText(PercentLabel(tempo_bar->value()));
  ShowTrainer(true);
}

void TPlayerForm::ShowTrainer(bool now) {
  if (!FTrainerOn) {
    FTrainerTicks = 0;
    if (!now || !FTrainerDialog) return;
    FTrainerDialog->ShowState(
        FLoop.on && FLoop.bMs >= 0
            ? QStringLiteral("Trains on the A-B loop.")
            : QStringLiteral("The trainer needs an A-B loop: set A and B first ([ and ])."),
        false);
    return;
  }
  if (!now && ++FTrainerTicks < kTicksPerLook) return;
  FTrainerTicks = 0;
  const TTrainerReadout r = FDeck.Trainer();
  if (!r.On) return StopTrainer();
  tempo_label->setText(TrainerLabel(r));
  if (FTrainerDialog)
    FTrainerDialog->ShowState(
        QStringLiteral("Pass %1 at %2: ").arg(r.Pass + 1).arg(PassTempo(r)) +
            (r.AtTarget ? QStringLiteral("at the target, looping on.")
                        : QStringLiteral("%1 passes before the target.").arg(r.PassesLeft)),
        true);
}

}  // namespace tvx::app
