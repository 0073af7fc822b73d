// Saving from the player window, as a user does it: the Save button, the save
// dialog answered at once, the worker's run with its progress hand-overs to the
// UI thread (the event loop turning, the display timer ticking), until the
// progress form has closed. bench/app_save_vs_cli.sh compares it with
// tonvarix-cli render on the same file and settings.
//   TVX_SAVE_IN=IN TVX_SAVE_OUT=OUT.mp3 [TVX_SAVE_SPEED=P TVX_SAVE_TEMPO=P
//   TVX_SAVE_PITCH=ST TVX_SAVE_TREBLE=PCT TVX_SAVE_BASS=PCT TVX_SAVE_BITRATE=K]
//   build/bench/app_save_bench
// Without TVX_SAVE_IN a one-minute tone is saved to a temporary WAV.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/PlayerRig.h"
#include "app/QtDispatcher.h"
#include "app/dialogs/CustomDialogs.h"
#include "app/dialogs/processing.h"
#include "app/player.h"
#include "chain/EffectSettings.h"
#include "support/Fixtures.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace {

using tvx::app::TPlayerForm;
using tvx::app::test::TFakeRig;
using tvx::app::test::TRecordedBoxes;

std::string Env(const char* name, const std::string& fallback = {}) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

double EnvNumber(const char* name) { return std::atof(Env(name, "0").c_str()); }

void BM_SaveFromWindow(benchmark::State& state) {
  tvx::test::TTempDir dir;
  std::string in = Env("TVX_SAVE_IN");
  if (in.empty()) {
    in = dir.File("tone.wav");
    tvx::test::WriteWav16(in, 44100, 2, tvx::test::Tone16(44100, 2, 60.0, 330.0));
  }
  const std::string out = Env("TVX_SAVE_OUT", dir.File("saved.wav"));
  const bool mp3 = std::filesystem::path(out).extension() == ".mp3";
  const QString bitrate = QString::fromStdString(Env("TVX_SAVE_BITRATE", "128"));

  TRecordedBoxes boxes;
  TFakeRig rig;
  tvx::app::Tprogressform progress;
  tvx::app::progressform = &progress;
  TPlayerForm form(QStringList{QString::fromStdString(in)}, rig.Seams());
  form.show();
  QCoreApplication::processEvents();
  // The window's sliders hold what the command line's options mean.
  form.speed_bar->setValue(static_cast<int>(EnvNumber("TVX_SAVE_SPEED")));
  form.tempo_bar->setValue(static_cast<int>(EnvNumber("TVX_SAVE_TEMPO")));
  using tvx::TEffectSettings;
  form.pitch_bar->setValue(static_cast<int>(
      std::lround(EnvNumber("TVX_SAVE_PITCH") * TEffectSettings::kPitchStepsPerSemitone)));
  form.treble_bar->setValue(
      TEffectSettings::TrebleLevel(static_cast<int>(EnvNumber("TVX_SAVE_TREBLE"))));
  form.bass_bar->setValue(TEffectSettings::BassLevel(static_cast<int>(EnvNumber("TVX_SAVE_BASS"))));

  tvx::app::TMyOpenDialog* dialog = form.FSaveDialog;
  const QString outName = QString::fromStdString(out);
  for (auto _ : state) {
    QTimer::singleShot(0, dialog, [&] {
      dialog->selectNameFilter(dialog->nameFilters().value(mp3 ? 0 : 1));
      dialog->BitrateBox()->setCurrentIndex(dialog->BitrateBox()->findText(bitrate));
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      edit->setText(outName);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(edit, &press);
    });
    form.SaveButton->click();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!form.WorkerRunning()) loop.quit();
    });
    poll.start(5);
    if (form.WorkerRunning()) loop.exec();
  }
  tvx::app::progressform = nullptr;
  if (!boxes.Boxes.empty()) state.SkipWithError(boxes.Boxes.front().text.toStdString().c_str());
  if (!std::filesystem::exists(out)) state.SkipWithError("nothing was saved");
}
BENCHMARK(BM_SaveFromWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  QApplication application(argc, argv);
  tvx::app::TQtDispatcher dispatcher;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
