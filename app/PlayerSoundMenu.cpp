// The right-click menu's sound entries: the stretch engine (Fast or Fine) and
// Prevent clipping, each remembered in the settings store. UI thread only.
#include <QActionGroup>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include "app/dialogs/utils.h"
#include "app/player.h"
#include "chain/ProcessChain.h"
#include "input/cbAudioFileRead.h"
#include "output/cbDSMixer.h"

namespace tvx::app {

void TPlayerForm::AddSoundMenu(QMenu* menu) {
  QMenu* engines = menu->addMenu(QStringLiteral("Stretch engine"));
  engines->setObjectName(QStringLiteral("engineMenu"));
  auto* group = new QActionGroup(engines);
  QAction* fast = engines->addAction(QStringLiteral("Fast"));
  FEngineFine = engines->addAction(QStringLiteral("Fine"));
  for (QAction* a : {fast, FEngineFine}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  (LoadStretchEngine() == DSP_ENGINE_FINE ? FEngineFine : fast)->setChecked(true);
  FPreventClipping = menu->addAction(QStringLiteral("Prevent clipping"));
  FPreventClipping->setCheckable(true);
  FPreventClipping->setChecked(LoadPreventClipping());

  connect(group, &QActionGroup::triggered, this, [this] {
    SaveStretchEngine(FEngineFine->isChecked() ? DSP_ENGINE_FINE : DSP_ENGINE_FAST);
    SendSoundOptions();
  });
  connect(FPreventClipping, &QAction::toggled, this, [this](bool on) {
    SavePreventClipping(on);
    SendSoundOptions();
  });
}

void TPlayerForm::SendSoundOptions() {
  if (!FChain || !FEngineFine) return;
  const int32_t kind = FEngineFine->isChecked() ? DSP_ENGINE_FINE : DSP_ENGINE_FAST;
  const bool noClip = FPreventClipping->isChecked();
  const TEffectSettings& now = FChain->Settings();
  if (now.engine == kind && now.noClip == noClip) return;
  const bool streaming = FChannel && HaveReader() && FChannel->State() != chStopped;
  if (!streaming) {
    FChain->SetEngine(kind);
    FChain->SetNoClip(noClip);
    return;
  }
  // What the old engine holds and the ring's unplayed output are dropped: the
  // new engine starts from where the listener is.
  const auto heard = static_cast<uint32_t>(std::max(0.0, std::round(FChannel->HeardPositionMs())));
  const bool paused = FChannel->State() != chPlaying;
  FChain->SetEngine(kind);
  FChain->SetNoClip(noClip);
  SeekAndResume(heard, false, paused);
}

}  // namespace tvx::app
