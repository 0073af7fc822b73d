// "Reduce vocals" (key V) in the window's right-click menu: the chain's vocal
// reducer, remembered in the settings store, unavailable for a mono file. UI
// thread; while a worker owns the chain the change waits for its end, as the
// effect sliders' do.
#include <QAction>
#include <QMenu>

#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/utils.h"
#include "app/player.h"
#include "chain/ProcessChain.h"

namespace tvx::app {

namespace {
const QString kVocalsHint =
    QStringLiteral("Lowers what is panned to the centre above 150 Hz, keeping the bass");
const QString kVocalsMonoHint =
    QStringLiteral("A mono file has no centre to tell apart from its sides");
}  // namespace

void TPlayerForm::AddVocalsMenu(QMenu* menu) {
  FVocalsAction = new QAction(QStringLiteral("Reduce vocals"), this);
  FVocalsAction->setObjectName(QStringLiteral("vocalsAction"));
  FVocalsAction->setCheckable(true);
  FVocalsAction->setChecked(VocalsDownSetting());
  FVocalsAction->setShortcut(QKeySequence(Qt::Key_V));
  FVocalsAction->setShortcutContext(Qt::WindowShortcut);
  FVocalsAction->setToolTip(kVocalsHint);
  FVocalsAction->setEnabled(false);  // until a stereo file is open
  connect(FVocalsAction, &QAction::toggled, this, [this](bool on) {
    RunCommand(this, [this, on] {
      SetVocalsDownSetting(on);
      SendVocalsDown();
    });
  });
  addAction(FVocalsAction);
  menu->setToolTipsVisible(true);
  menu->addAction(FVocalsAction);
  SendVocalsDown();
}

void TPlayerForm::SendVocalsDown() {
  if (!FVocalsAction) return;
  ChangeSettings([this](TEffectSettings& s) { s.vocalsDown = FVocalsAction->isChecked(); });
}

void TPlayerForm::KeyAndVocalsForNewFile() {
  FSongTonic = -1;
  ShowKey();
  if (FKeyAction) FKeyAction->setEnabled(true);
  if (!FVocalsAction) return;
  const bool stereo = FDeck.Channels() == 2;
  FVocalsAction->setEnabled(stereo);
  FVocalsAction->setToolTip(stereo ? kVocalsHint : kVocalsMonoHint);
}

}  // namespace tvx::app
