// TPlayerForm's effect sliders: each handler writes its label and sends the
// settings, with its one change, to the deck. UI thread.
#include <functional>

#include "app/player.h"
#include "widgets/aaLabel.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {

void TPlayerForm::SendEffects() {
  speed_barChange();
  tempo_barChange();
  pitch_barChange();
  treble_barChange();
  bass_barChange();
  SendVocalsDown();
  SendSoundOptions();
}

void TPlayerForm::ChangeSettings(const std::function<void(TEffectSettings&)>& edit) {
  TEffectSettings settings = FDeck.Settings();
  edit(settings);
  FDeck.Apply(settings);
}

void TPlayerForm::speed_barChange() {
  shift_label->setText(PercentLabel(speed_bar->value()));
  ShowKey();
  ShowBpm();
  ChangeSettings([this](TEffectSettings& s) { s.speedPercent = speed_bar->value(); });
}

void TPlayerForm::tempo_barChange() {
  // While the trainer runs the label is its; the slider's tempo waits in the deck.
  if (!FTrainerOn) tempo_label->setText(PercentLabel(tempo_bar->value()));
  ShowBpm();
  ChangeSettings([this](TEffectSettings& s) { s.tempoPercent = tempo_bar->value(); });
}

void TPlayerForm::pitch_barChange() {
  scale_label->setText(PitchLabel(pitch_bar->value(), FFineCents));
  ShowKey();
  ChangeSettings([this](TEffectSettings& s) { s.pitchTenths = pitch_bar->value(); });
}

void TPlayerForm::treble_barChange() {
  ChangeSettings([this](TEffectSettings& s) { s.trebleLevel = treble_bar->value(); });
  treble_label->setText(TrebleLabel(treble_bar->value()));
}

void TPlayerForm::bass_barChange() {
  ChangeSettings([this](TEffectSettings& s) { s.bassLevel = bass_bar->value(); });
  bass_label->setText(BassLabel(bass_bar->value()));
}

void TPlayerForm::trackVolumeChange() { FDeck.SetVolume(KnobVolume(trackvolume->value())); }

}  // namespace tvx::app
