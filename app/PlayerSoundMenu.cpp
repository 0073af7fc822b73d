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
  if (!FChain || !FEngineFine || DeferEffect()) return;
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
  // What the old engine holds is dropped: the reader goes back by it and by
  // the ring's unplayed output, to where the listener is, and the new engine
  // starts from there.
  const double sourcePerOutput =
      (1.0 + now.tempoPercent / 100.0) * (1.0 + now.speedPercent / 100.0);
  const double heldMs = FChain->LatencySourceFrames() * 1000.0 / FChain->SampleRate() +
                        FChannel->BufferMs() * sourcePerOutput;
  const auto heard =
      static_cast<uint32_t>(std::max(0.0, FChannel->GetPosition() - std::round(heldMs)));
  const bool playing = FChannel->State() == chPlaying;
  FChain->SetEngine(kind);
  FChain->SetNoClip(noClip);
  if (playing) {
    SeekAndResume(heard, false);
    return;
  }
  FChannel->SetPosition(heard);
  FChannel->Reader()->ResetBuffer();
  FChain->ResetEnhancers();
  FChain->ClearEngine();
}

}  // namespace tvx::app
