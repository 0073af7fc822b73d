// The save and BPM commands in the main window, end to end: the save dialog
// driven as a user would, the progress form, the worker's run, Cancel, the
// commands held back while a worker owns the reader chain, and closing the
// window during a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

#include "app/PlayerRig.h"
#include "app/dialogs/CustomDialogs.h"
#include "app/dialogs/processing.h"
#include "app/player.h"
#include "input/WaveFormat.h"
#include "input/cbAudioFileRead.h"
#include "render/filesaver.h"
#include "support/Fixtures.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

namespace fs = std::filesystem;
using tvx::test::TTempDir;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Runs the UI thread's events until done() holds or ms have passed.
bool WaitFor(const std::function<bool()>& done, int ms = 60'000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The data chunk's size as a 44-byte-header WAV file states it.
uint32_t WavDataBytes(const std::string& path) {
  const std::vector<uint8_t> bytes = tvx::test::ReadFile(path);
  if (bytes.size() < 44) return 0;
  return bytes[40] | bytes[41] << 8 | bytes[42] << 16 | static_cast<uint32_t>(bytes[43]) << 24;
}

// A click track: a short burst every beat.
void WriteClicks(const std::string& path, double bpm, double seconds, uint32_t rate = 44100) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> samples(frames * 2, 0);
  const double beat = 60.0 / bpm * rate;
  for (double at = 0; at < frames; at += beat)
    for (size_t n = 0; n < 441 && static_cast<size_t>(at) + n < frames; ++n) {
      const auto v =
          static_cast<int16_t>(20000 * std::sin(2 * M_PI * 1000 * n / rate) * (1.0 - n / 441.0));
      samples[(static_cast<size_t>(at) + n) * 2] = v;
      samples[(static_cast<size_t>(at) + n) * 2 + 1] = v;
    }
  tvx::test::WriteWav16(path, rate, 2, samples);
}

class WindowCommands : public testing::Test {
 protected:
  void SetUp() override {
    config = TConfig{};
    progressform = &Progress;
    Form = std::make_unique<TPlayerForm>(QStringList{}, Rig.Seams());
    Form->show();
  }
  void TearDown() override {
    Form.reset();
    progressform = nullptr;
  }

  std::string Tone(const std::string& name, double seconds) {
    const std::string path = Dir.File(name);
    tvx::test::WriteWav16(path, 44100, 2, tvx::test::Tone16(44100, 2, seconds, 330.0));
    return path;
  }

  // Presses Save; the dialog that opens gets name (typed), the filter and the
  // bitrate, then Return.
  void Save(const QString& name, int filterIndex, const QString& bitrate = QString()) {
    TMyOpenDialog* dialog = Form->FSaveDialog;
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(Q(Dir.Path().string()));
    QTimer::singleShot(0, dialog, [=] {
      const QStringList filters = dialog->nameFilters();
      dialog->selectNameFilter(filters.value(filterIndex - 1));
      if (!bitrate.isEmpty())
        dialog->BitrateBox()->setCurrentIndex(dialog->BitrateBox()->findText(bitrate));
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!edit) return dialog->reject();
      edit->clear();
      QTest::keyClicks(edit, name);
      QTest::keyClick(edit, Qt::Key_Return);
      if (dialog->isVisible()) dialog->reject();
    });
    Form->SaveButton->click();
  }

  bool Idle() const { return !Form->WorkerRunning(); }

  // Starts saving a long file with slow settings and waits for its first
  // progress, so that the save is still running when the test acts.
  bool StartLongSave(const QString& name) {
    Form->openfile(Q(Tone("long.wav", 120.0)));
    Form->pitch_bar->setValue(30);
    Save(name, 2);
    return WaitFor([&] { return Progress.ProgressBar1->value() >= 1 || Idle(); }) && !Idle();
  }

  TTempDir Dir;
  test::TRecordedBoxes Boxes;
  test::TFakeRig Rig;
  Tprogressform Progress;
  std::unique_ptr<TPlayerForm> Form;
};

TEST_F(WindowCommands, ASaveFromTheButtonWritesTheWholeFileAndClosesTheProgressForm) {
  const std::string source = Tone("song.wav", 3.0);
  Form->openfile(Q(source));
  Form->PlayButton->click();
  Rig.Run(*Form, 200);

  Save("copy", 2);
  ASSERT_NE(Form->ActiveSaver(), nullptr);
  EXPECT_EQ(Form->Channel()->State(), chStopped) << "the save stops playback";
  EXPECT_TRUE(Progress.isVisible());
  EXPECT_EQ(Progress.Label1->text(), Q(Dir.File("copy.wav")));
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));

  EXPECT_FALSE(Progress.isVisible());
  EXPECT_EQ(Progress.ProgressBar1->value(), 100);
  EXPECT_TRUE(Boxes.Boxes.empty());
  const std::string out = Dir.File("copy.wav");
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(WavDataBytes(out) + 44, fs::file_size(out));
  // At unchanged settings the engine gives back every frame it was given.
  EXPECT_NEAR(WavDataBytes(out), 3.0 * 44100 * 4, 4 * 64);
  EXPECT_EQ(Progress.Label2->text(), Q(SizeText(WavDataBytes(out))));
  EXPECT_EQ(config.bitrate, 128) << "a WAV save still takes the bitrate box";
  EXPECT_EQ(Form->Channel()->GetPosition(), 0) << "the reader is back at the start";

  // Played again afterwards, the file sounds from its start.
  Form->PlayButton->click();
  Rig.Run(*Form, 200);
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
}

TEST_F(WindowCommands, SaveLoopOnlyWritesTheLoopAndTheLoopPlaysOnAfterwards) {
  Form->openfile(Q(Tone("song.wav", 3.0)));
  TMyOpenDialog* dialog = Form->FSaveDialog;
  ASSERT_NE(dialog, nullptr);
  // Without a loop the box is not offered.
  dialog->SetLoopOffered(false);
  EXPECT_TRUE(dialog->LoopOnlyBox()->isHidden());

  Form->SetLoopPoints({1000, 2000, true});
  QTimer::singleShot(0, dialog, [&] {
    EXPECT_FALSE(dialog->LoopOnlyBox()->isHidden());
    EXPECT_FALSE(dialog->LoopOnlyBox()->isChecked()) << "unticked at every opening";
    dialog->LoopOnlyBox()->setChecked(true);
  });
  Save("loop", 2);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_TRUE(Boxes.Boxes.empty());
  EXPECT_NEAR(WavDataBytes(Dir.File("loop.wav")), 1.0 * 44100 * 4, 4 * 64);

  // The save used the reader; playing again still wraps at B.
  Form->Channel()->SetPosition(1000);
  Form->PlayButton->click();
  for (int step = 0; step < 30; ++step) {
    Rig.Run(*Form, 100);
    EXPECT_LE(Form->HeardPositionMs(), 2000.0 + 1.0) << step;
  }
  EXPECT_GE(Form->Channel()->PassesDone(), 2);
}

TEST_F(WindowCommands, AnMp3SaveTakesTheChosenBitrateAndTheSlidersAtItsStart) {
  TVX_REQUIRE_TOOL("ffprobe");
  const std::string source = Tone("song.wav", 2.0);
  Form->openfile(Q(source));
  Form->tempo_bar->setValue(25);
  Save("faster.wav", 1, "320");  // the MP3 filter replaces the extension
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(config.bitrate, 320);
  const std::string out = Dir.File("faster.mp3");
  ASSERT_TRUE(fs::exists(out));
  EXPECT_FALSE(fs::exists(Dir.File("faster.wav")));
  const std::string probe = Dir.File("probe.txt");
  ASSERT_EQ(tvx::test::Run("ffprobe -v error -show_entries format=duration:stream=bit_rate -of "
                           "default=nw=1 " +
                           tvx::test::Quote(out) + " > " + tvx::test::Quote(probe)),
            0);
  const std::vector<uint8_t> text = tvx::test::ReadFile(probe);
  const std::string report(text.begin(), text.end());
  EXPECT_NE(report.find("bit_rate=320000"), std::string::npos) << report;
  const size_t at = report.find("duration=");
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_NEAR(std::stod(report.substr(at + 9)), 2.0 / 1.25, 0.08) << "tempo +25 %";
}

TEST_F(WindowCommands, TheOpenFileIsNeverItsOwnOutput) {
  const std::string source = Tone("a.wav", 0.5);
  const auto before = tvx::test::ReadFile(source);
  Form->openfile(Q(source));
  Save("a", 2);
  EXPECT_EQ(Form->ActiveSaver(), nullptr);
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_FALSE(Boxes.Boxes[0].error);
  EXPECT_EQ(Boxes.Boxes[0].text,
            "You could not overwrite original file. Please select different file name.");
  EXPECT_EQ(tvx::test::ReadFile(source), before);

  // The same name with the MP3 filter is another file beside it.
  Save("a", 1);
  EXPECT_NE(Form->ActiveSaver(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_TRUE(fs::exists(Dir.File("a.mp3")));
  EXPECT_EQ(tvx::test::ReadFile(source), before);
}

TEST_F(WindowCommands, AFailedSaveSaysWhyAndGivesTheCommandsBack) {
  const std::string source = Tone("song.wav", 1.0);
  Form->openfile(Q(source));
  fs::create_directory(Dir.File("taken.wav"));  // the output name is a folder
  Save("taken", 2);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_TRUE(Boxes.Boxes[0].error);
  EXPECT_TRUE(Boxes.Boxes[0].text.contains("taken.wav")) << Boxes.Boxes[0].text.toStdString();
  EXPECT_FALSE(Progress.isVisible());
  EXPECT_TRUE(Form->SaveButton->isEnabled());
}

TEST_F(WindowCommands, CancelStopsTheSaveAndLeavesTheOldFileAsItWas) {
  const std::string old = "the user's own file";
  tvx::test::WriteFile(Dir.File("partial.wav"), old.data(), old.size());
  ASSERT_TRUE(StartLongSave("partial"));
  EXPECT_FALSE(tvx::test::PartialFiles(Dir.Path().string()).empty()) << "written beside it";
  QTest::mouseClick(Progress.Button1, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));

  EXPECT_LT(Progress.ProgressBar1->value(), 100);
  EXPECT_FALSE(Progress.isVisible());
  const auto kept = tvx::test::ReadFile(Dir.File("partial.wav"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
  EXPECT_TRUE(tvx::test::PartialFiles(Dir.Path().string()).empty());
  EXPECT_TRUE(Boxes.Boxes.empty()) << "a cancel is no failure";
  EXPECT_TRUE(Form->SaveButton->isEnabled());
  EXPECT_EQ(Form->Channel()->GetPosition(), 0);
}

// A CD+G file beside the output is one the user did not name: the window asks
// before the save replaces it, and a No saves nothing.
TEST_F(WindowCommands, AsksBeforeReplacingAnExistingCompanion) {
  const std::string source = Tone("song.wav", 1.0);
  const std::vector<uint8_t> cdg(2400, 1);
  tvx::test::WriteFile(Dir.File("song.cdg"), cdg.data(), cdg.size());
  const std::string old = "the user's own file";
  for (const char* name : {"out.wav", "out.cdg"})
    tvx::test::WriteFile(Dir.File(name), old.data(), old.size());
  auto content = [&](const char* name) {
    const auto bytes = tvx::test::ReadFile(Dir.File(name));
    return std::string(bytes.begin(), bytes.end());
  };
  Form->openfile(Q(source));

  Boxes.Answer = false;
  Save("out", 2);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_TRUE(Boxes.Boxes[0].question);
  EXPECT_EQ(Boxes.Boxes[0].text.toStdString(), CompanionQuestion(Dir.File("out.cdg")));
  EXPECT_EQ(content("out.wav"), old) << "No saves nothing";
  EXPECT_EQ(content("out.cdg"), old);
  EXPECT_TRUE(Form->SaveButton->isEnabled());

  Boxes.Boxes.clear();
  Boxes.Answer = true;
  Save("out", 2);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_EQ(Boxes.Boxes.size(), 1u) << "the question, and no failure";
  EXPECT_TRUE(Boxes.Boxes[0].question);
  EXPECT_EQ(tvx::test::ReadFile(Dir.File("out.cdg")), cdg);
  EXPECT_GT(fs::file_size(Dir.File("out.wav")), 44u + 44100u) << "the new save";
}

TEST_F(WindowCommands, ProgressHandOversAreThrottledButTheLastFiguresAlwaysArrive) {
  // The worker waits for every hand-over; at one per display frame the save
  // runs as fast as without a window.
  const std::string source = Tone("song.wav", 30.0);
  TBufferedReader reader(source);
  TSaveSettings settings;
  settings.TargetName = Dir.File("throttled.wav");
  settings.SourceName = source;
  settings.SaveFormat = MakeWaveFormat(WAVE_FORMAT_PCM, 44100, 2, 16);
  settings.LengthMs = 30'000;
  settings.ProgressIntervalMs = 25;
  Tsaver saver(reader, settings);
  std::vector<TSaveProgress> seen;
  bool finished = false;
  saver.OnProgress = [&](const TSaveProgress& p) { seen.push_back(p); };
  saver.OnFinish = [&](const TSaveResult&) { finished = true; };
  const auto start = std::chrono::steady_clock::now();
  saver.Start();
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_LE(static_cast<long long>(seen.size()), elapsedMs / 25 + 3);
  EXPECT_EQ(seen.front().Percent, 0);
  EXPECT_EQ(seen.back().Percent, 100);
  EXPECT_EQ(seen.back().Total, saver.Result().Total);
  EXPECT_EQ(seen.back().SizeText, SizeText(saver.Result().Total));
}

struct THeld {
  const char* name;
  std::function<QWidget*(TPlayerForm&)> control;
};

std::vector<THeld> HeldCommands() {
  return {{"Play", [](TPlayerForm& f) { return f.PlayButton; }},
          {"Pause", [](TPlayerForm& f) { return f.PauseButton; }},
          {"Stop", [](TPlayerForm& f) { return f.StopButton; }},
          {"position", [](TPlayerForm& f) { return f.pbposition; }},
          {"Open", [](TPlayerForm& f) { return f.openbutton; }},
          {"Save", [](TPlayerForm& f) { return f.SaveButton; }},
          {"BPM", [](TPlayerForm& f) { return f.BPMButton; }},
          {"speed", [](TPlayerForm& f) { return f.speed_bar; }},
          {"tempo", [](TPlayerForm& f) { return f.tempo_bar; }},
          {"pitch", [](TPlayerForm& f) { return f.pitch_bar; }},
          {"treble", [](TPlayerForm& f) { return f.treble_bar; }},
          {"bass", [](TPlayerForm& f) { return f.bass_bar; }}};
}

void ExpectHeldBack(TPlayerForm& form, const QString& reason) {
  for (const THeld& held : HeldCommands()) {
    QWidget* control = held.control(form);
    EXPECT_FALSE(control->isEnabled()) << held.name;
    EXPECT_TRUE(control->toolTip().contains(reason))
        << held.name << ": " << control->toolTip().toStdString();
  }
  EXPECT_TRUE(form.trackvolume->isEnabled()) << "the volume does not reach the reader chain";
  EXPECT_TRUE(form.AboutButton->isEnabled());
  EXPECT_TRUE(form.helpButton->isEnabled());
}

void Drop(TPlayerForm& form, const std::string& file) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(Q(file))});
  QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&form, &enter);
  QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&form, &drop);
}

TEST_F(WindowCommands, CommandsAreHeldBackWhileASaveRunsAndComeBackAfter) {
  const std::string source = Tone("long.wav", 60.0);
  const std::string other = Tone("other.wav", 1.0);
  Form->openfile(Q(source));
  std::vector<QString> hints;
  for (const THeld& held : HeldCommands()) hints.push_back(held.control(*Form)->toolTip());

  Save("out", 2);
  ASSERT_FALSE(Idle());
  ExpectHeldBack(*Form, "held back while the file is being saved");
  // Whatever reaches the handlers meanwhile does nothing.
  Form->buttonPlayClick();
  Form->pbpositionStartTracking();
  Form->BPMButtonClick();
  Drop(*Form, other);
  EXPECT_EQ(Form->Channel()->State(), chStopped);
  EXPECT_EQ(Form->Channel()->FileName(), source);
  Tsaver* saver = Form->ActiveSaver();
  Form->SaveButtonClick();
  EXPECT_EQ(Form->ActiveSaver(), saver);

  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  const auto held = HeldCommands();
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_TRUE(held[i].control(*Form)->isEnabled()) << held[i].name;
    EXPECT_EQ(held[i].control(*Form)->toolTip(), hints[i]) << held[i].name;
  }
  EXPECT_EQ(Form->bpmLabel->text(), "---") << "the BPM press during the save was ignored";
  Drop(*Form, other);
  EXPECT_EQ(Form->Channel()->FileName(), other);
}

TEST_F(WindowCommands, BpmShowsTheTempoAfterItsRunAndHoldsCommandsBackMeanwhile) {
  const std::string clicks = Dir.File("clicks.wav");
  WriteClicks(clicks, 120.0, 20.0);
  Form->openfile(Q(clicks));
  Form->tempo_bar->setValue(40);  // the detection ignores the effects
  Form->PlayButton->click();
  Rig.Run(*Form, 100);

  Form->BPMButton->click();
  EXPECT_EQ(Form->Channel()->State(), chStopped);
  EXPECT_EQ(Form->bpmLabel->text(), "---");
  ASSERT_FALSE(Idle());
  ExpectHeldBack(*Form, "held back while the tempo is being measured");
  Form->BPMButtonClick();  // a second press while it runs
  Form->SaveButtonClick();
  EXPECT_EQ(Form->ActiveSaver(), nullptr);

  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(Form->bpmLabel->text(), "120");
  EXPECT_TRUE(Form->BPMButton->isEnabled());
  EXPECT_TRUE(Form->PlayButton->isEnabled());
  EXPECT_EQ(Form->Channel()->GetPosition(), 0);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(WindowCommands, ClosingDuringASaveCancelsItAndClosesOnceItHasEnded) {
  ASSERT_TRUE(StartLongSave("closing"));

  EXPECT_FALSE(Form->close()) << "the window waits for the worker";
  ASSERT_TRUE(WaitFor([&] { return !Form->isVisible(); }));
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(fs::exists(Dir.File("closing.wav")));
  EXPECT_FALSE(Progress.isVisible());
  EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(WindowCommands, DestroyingTheWindowDuringASaveStopsTheWorkerFirst) {
  ASSERT_TRUE(StartLongSave("destroyed"));
  Form.reset();
  EXPECT_FALSE(fs::exists(Dir.File("destroyed.wav")));
  EXPECT_FALSE(Progress.isVisible());
  // Whatever the worker had queued for the window finds nothing.
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace tvx::app
