/*
 * Builds a dialog of four number boxes, a state line and the Start and Stop buttons. Start gathers
 * the boxes into a plan through Plan and hands it to OnStart, while Stop calls OnStop; neither
 * press changes the dialog by itself. What the user then reads comes back from the owner through
 * ShowState, so the dialog knows no more of a run than it was last told.
 */
#include "app/TrainerDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "chain/EffectSettings.h"

namespace tvx::app {

namespace {
// A box with the engine's limits where they exist; the step and the passes
// also take 0, so that the plan says why it cannot run rather than the box
// quietly holding a value the user did not type.
QSpinBox* Box(QWidget* parent, const char* name, int lo, int hi, int value, const QString& suffix,
              const QString& tip) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // The range comes first because setValue clamps to the range in force: a new spin box allows 0
  // to 99, so a start of -30 would turn into 0.
  box->setRange(lo, hi);
  box->setValue(value);
  box->setSuffix(suffix);
  box->setToolTip(tip);
  return box;
}
}  // namespace

TTrainerDialog::TTrainerDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("trainerDialog"));
  setWindowTitle(QStringLiteral("Speed trainer"));
  const TEffectRange tempo = TEffectSettings::kTempoRange;
  const QString percent = QStringLiteral(" %");
  FStart = Box(this, "trainerStartBox", tempo.lo, tempo.hi, -30, percent,
               QStringLiteral("The tempo of the first passes"));
  // The step carries no sign. Its upper limit is the full width of the tempo range, so a single
  // step can span it from end to end.
  FStep = Box(this, "trainerStepBox", 0, tempo.hi - tempo.lo, 5, percent,
              QStringLiteral("How far each step moves the tempo towards the target"));
  FPasses = Box(this, "trainerPassesBox", 0, 99, 2, QString(),
                QStringLiteral("How many times the loop plays at each step"));
  FTarget = Box(this, "trainerTargetBox", tempo.lo, tempo.hi, 0, percent,
                QStringLiteral("The tempo the trainer ends at and stays on"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Start tempo:"), FStart);
  form->addRow(QStringLiteral("Step:"), FStep);
  form->addRow(QStringLiteral("Passes per step:"), FPasses);
  form->addRow(QStringLiteral("Target tempo:"), FTarget);

  FState = new QLabel(this);
  FState->setObjectName(QStringLiteral("trainerStateLabel"));
  FState->setWordWrap(true);
  FState->setTextInteractionFlags(Qt::TextSelectableByMouse);

  FStartButton = new QPushButton(QStringLiteral("Start"), this);
  FStartButton->setObjectName(QStringLiteral("trainerStartButton"));
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter typed in a number
  // box could then press this one.
  FStartButton->setAutoDefault(false);
  FStartButton->setToolTip(QStringLiteral("Train on the A-B loop with these values"));
  FStopButton = new QPushButton(QStringLiteral("Stop"), this);
  FStopButton->setObjectName(QStringLiteral("trainerStopButton"));
  FStopButton->setAutoDefault(false);
  FStopButton->setToolTip(QStringLiteral("Back to the tempo slider's tempo"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The action role raises neither accepted nor rejected, so of the three buttons only Close hides
  // the dialog.
  buttons->addButton(FStartButton, QDialogButtonBox::ActionRole);
  buttons->addButton(FStopButton, QDialogButtonBox::ActionRole);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(FState);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  // The plan is read at the click, so it holds the values shown then. The test is needed because
  // calling an empty std::function throws.
  connect(FStartButton, &QPushButton::clicked, this, [this] {
    if (OnStart) OnStart(Plan());
  });
  connect(FStopButton, &QPushButton::clicked, this, [this] {
    if (OnStop) OnStop();
  });
  ShowState(QString(), false);
}

TTrainerPlan TTrainerDialog::Plan() const {
  TTrainerPlan plan;
  plan.startPercent = FStart->value();
  plan.stepPercent = FStep->value();
  plan.passesPerStep = FPasses->value();
  plan.targetPercent = FTarget->value();
  return plan;
}

// Only Stop follows running. Start stays enabled, so pressing it during a run calls OnStart again
// with the values then in the boxes.
void TTrainerDialog::ShowState(const QString& text, bool running) {
  FState->setText(text);
  FStopButton->setEnabled(running);
}

}  // namespace tvx::app
