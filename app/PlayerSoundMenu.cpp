// The right-click menu's sound entries: the stretch engine (Fast, Fine or
// Fine, light) and Prevent clipping, each remembered in the settings store.
// UI thread only.
#include <QActionGroup>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include "app/dialogs/utils.h"
#include "app/player.h"
#include "chain/ProcessChain.h"
#include "input/ReaderChain.h"
#include "output/cbDSMixer.h"

namespace tvx::app {

void TPlayerForm::AddSoundMenu(QMenu* menu) {
  QMenu* engines = menu->addMenu(QStringLiteral("Stretch engine"));
  engines->setObjectName(QStringLiteral("engineMenu"));
  auto* group = new QActionGroup(engines);
  QAction* fast = engines->addAction(QStringLiteral("Fast"));
  FEngineFine = engines->addAction(QStringLiteral("Fine"));
  FEngineLight = engines->addAction(QStringLiteral("Fine, light"));
  for (QAction* a : {fast, FEngineFine, FEngineLight}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  const int32_t stored = LoadStretchEngine();
  (stored == DSP_ENGINE_FINE         ? FEngineFine
   : stored == DSP_ENGINE_FINE_LIGHT ? FEngineLight
                                     : fast)
      ->setChecked(true);
  FPreventClipping = menu->addAction(QStringLiteral("Prevent clipping"));
  FPreventClipping->setCheckable(true);
  FPreventClipping->setChecked(LoadPreventClipping());

  connect(group, &QActionGroup::triggered, this, [this] {
    SaveStretchEngine(CheckedEngine());
    SendSoundOptions();
  });
  connect(FPreventClipping, &QAction::toggled, this, [this](bool on) {
    SavePreventClipping(on);
    SendSoundOptions();
  });
}

int32_t TPlayerForm::CheckedEngine() const {
  if (FEngineFine->isChecked()) return DSP_ENGINE_FINE;
  return FEngineLight->isChecked() ? DSP_ENGINE_FINE_LIGHT : DSP_ENGINE_FAST;
}

void TPlayerForm::SendSoundOptions() {
  if (!FEngineFine) return;
  // A change while a file plays goes on from the position heard.
  if (const auto landed = FDeck.SetEngine(CheckedEngine(), FPreventClipping->isChecked())) {
    ShowTime(*landed);
    ShowTransport();
  }
}

}  // namespace tvx::app
