/*
 * Builds a dialog that edits the fine tune and the reference pitch and offers to detect and to
 * correct. Changes travel in two directions that must not feed each other: the user's edits go out
 * through the callbacks, and the owner's values come in through the Show methods, which silence
 * the box they set. The label of the correct button repeats the reference, so both directions have
 * to renew it.
 */
#include "app/TuningDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "chain/EffectSettings.h"
#include "tempo/Tuning.h"

namespace tvx::app {

namespace {
QString CorrectText(int referenceHz) {
  return QStringLiteral("Correct to A = %1").arg(referenceHz);
}
}  // namespace

TTuningDialog::TTuningDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("tuningDialog"));
  setWindowTitle(QStringLiteral("Tuning"));
  auto* form = new QFormLayout;

  FCents = new QSpinBox(this);
  FCents->setObjectName(QStringLiteral("centsBox"));
  FCents->setRange(TEffectSettings::kCentsRange.lo, TEffectSettings::kCentsRange.hi);
  FCents->setSuffix(QStringLiteral(" cents"));
  FCents->setToolTip(QStringLiteral("Fine tune added to the pitch (Shift++ / Shift+-)"));
  form->addRow(QStringLiteral("Fine tune:"), FCents);

  FReference = new QSpinBox(this);
  FReference->setObjectName(QStringLiteral("referenceBox"));
  FReference->setRange(kMinReferenceHz, kMaxReferenceHz);
  FReference->setPrefix(QStringLiteral("A = "));
  FReference->setSuffix(QStringLiteral(" Hz"));
  FReference->setToolTip(QStringLiteral("The pitch your instrument is tuned to"));
  form->addRow(QStringLiteral("Reference:"), FReference);

  FReading = new QLabel(this);
  FReading->setObjectName(QStringLiteral("readingLabel"));
  FReading->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QStringLiteral("Recording:"), FReading);

  FDetect = new QPushButton(QStringLiteral("Detect tuning"), this);
  FDetect->setObjectName(QStringLiteral("detectButton"));
  FDetect->setAutoDefault(false);
  FCorrect = new QPushButton(CorrectText(static_cast<int>(kConcertAHz)), this);
  FCorrect->setObjectName(QStringLiteral("correctButton"));
  FCorrect->setAutoDefault(false);
  FCorrect->setToolTip(
      QStringLiteral("Set the fine tune that brings the recording to the reference"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->addButton(FDetect, QDialogButtonBox::ActionRole);
  buttons->addButton(FCorrect, QDialogButtonBox::ActionRole);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  // valueChanged fires for a setValue from code as well as for the user's edits, which is why
  // ShowCents and ShowReference block it. The connections come after the ranges are set, so
  // building the dialog calls no callback.
  connect(FCents, &QSpinBox::valueChanged, this, [this](int cents) {
    if (OnCents) OnCents(cents);
  });
  connect(FReference, &QSpinBox::valueChanged, this, [this](int hz) {
    // The label is renewed before the callback: if OnReference answers with ShowReference and
    // another value, that later label stands instead of being overwritten with hz.
    FCorrect->setText(CorrectText(hz));
    if (OnReference) OnReference(hz);
  });
  connect(FDetect, &QPushButton::clicked, this, [this] {
    if (OnDetect) OnDetect();
  });
  connect(FCorrect, &QPushButton::clicked, this, [this] {
    if (OnCorrect) OnCorrect();
  });
}

void TTuningDialog::ShowCents(int cents) {
  // Without the blocker the owner's own value would come back to it through OnCents. The blocker
  // restores the signals when it leaves scope.
  const QSignalBlocker quiet(FCents);
  FCents->setValue(cents);
}

void TTuningDialog::ShowReference(int referenceHz) {
  const QSignalBlocker quiet(FReference);
  FReference->setValue(referenceHz);
  // The handler that renews the label is silenced here, so it is done by hand. The text comes from
  // the box because setValue clamps: kMaxReferenceHz + 1 is shown as kMaxReferenceHz in both
  // places.
  FCorrect->setText(CorrectText(FReference->value()));
}

void TTuningDialog::ShowReading(const QString& text, bool correctable, bool detecting,
                                bool canDetect) {
  FReading->setText(text);
  // A running detection disables both buttons whatever the other two flags say; the number boxes
  // stay usable.
  FCorrect->setEnabled(correctable && !detecting);
  FDetect->setEnabled(canDetect && !detecting);
}

}  // namespace tvx::app
