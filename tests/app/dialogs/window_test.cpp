// The save and BPM commands in the main window, end to end: the save dialog
// driven as a user would, the progress form, the worker's run beside playback,
// Cancel, a second save or BPM run held back while one runs, and closing the
// window during a run; "Detect key" and "Reduce vocals".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFontMetrics>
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
#include "app/dialogs/utils.h"
#include "app/player.h"
#include "chain/EffectSettings.h"
#include "chain/ProcessChain.h"
#include "input/ReaderChain.h"
#include "input/WaveFormat.h"
#include "render/SaveWorker.h"
#include "support/Fixtures.h"
#include "support/KeyPieces.h"
#include "support/QtWait.h"
#include "support/TestCliRunner.h"
#include "tempo/detector.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using tvx::test::WaitFor;

namespace fs = std::filesystem;
using tvx::test::TTempDir;

QString Q(const std::string& s) { return QString::fromStdString(s); }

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
      // The folder's listing settles first: once read, it selects the name
      // offered again and would take the typed one's place.
      QTest::qWait(100);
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
  EXPECT_EQ(Form->Channel()->State(), chPlaying) << "playback goes on during the save";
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
  const int32_t position = Form->Channel()->GetPosition();
  EXPECT_GE(position, 200) << "the save did not rewind what plays";
  Rig.Run(*Form, 200);
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
  EXPECT_GT(Form->Channel()->GetPosition(), position);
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
  Save("faster.txt", 1, "320");  // the MP3 filter replaces an extension that names no kind
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(config.bitrate, 320);
  const std::string out = Dir.File("faster.mp3");
  ASSERT_TRUE(fs::exists(out));
  EXPECT_FALSE(fs::exists(Dir.File("faster.txt")));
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

TEST_F(WindowCommands, ATypedExtensionWinsOverTheFilter) {
  Form->openfile(Q(Tone("song.wav", 1.0)));
  Save("typed.wav", 1);  // the MP3 filter chosen
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(tvx::test::CheckWavFile(Dir.File("typed.wav")), "");
  EXPECT_FALSE(fs::exists(Dir.File("typed.mp3")));
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// One Enter on the name offered again must not replace a song unasked.
TEST_F(WindowCommands, ASaveAsksBeforeReplacingAnExistingOutput) {
  Form->openfile(Q(Tone("song.wav", 1.0)));
  const std::string old = "the user's own song";
  tvx::test::WriteFile(Dir.File("out.wav"), old.data(), old.size());
  auto content = [&] {
    const auto bytes = tvx::test::ReadFile(Dir.File("out.wav"));
    return std::string(bytes.begin(), bytes.end());
  };
  Boxes.Answer = false;
  Save("out", 2);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_TRUE(Boxes.Boxes[0].question);
  EXPECT_EQ(Boxes.Boxes[0].text, "out.wav already exists.\nDo you want to replace it?");
  EXPECT_EQ(content(), old) << "No saves nothing";

  Boxes.Boxes.clear();
  Boxes.Answer = true;
  Save("out", 2);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_EQ(tvx::test::CheckWavFile(Dir.File("out.wav")), "");
}

// The source has no CD+G file, the output has one: after the save it would no
// longer match. Kept unless the user says remove, and removed only once the
// save is whole.
TEST_F(WindowCommands, ACompanionTheSaveLeavesBehindIsOfferedForRemoval) {
  Form->openfile(Q(Tone("song.wav", 1.0)));
  const std::string cdg(2400, 'c');
  struct TCase {
    bool remove;
  } cases[] = {{false}, {true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.remove);
    tvx::test::WriteFile(Dir.File("out.cdg"), cdg.data(), cdg.size());
    Boxes.Boxes.clear();
    // Replace out.wav once it is there; then the companion's answer.
    Boxes.Answers = fs::exists(Dir.File("out.wav")) ? std::vector<bool>{true, c.remove}
                                                    : std::vector<bool>{c.remove};
    Save("out", 2);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_GE(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes.back().text.toStdString(), StaleCompanionQuestion(Dir.File("out.cdg")));
    EXPECT_EQ(fs::exists(Dir.File("out.cdg")), !c.remove);
    EXPECT_EQ(tvx::test::CheckWavFile(Dir.File("out.wav")), "");
  }
}

TEST_F(WindowCommands, TheFirstSaveStartsBesideTheSongAndLaterOnesWhereTheLastWent) {
  fs::create_directories(Dir.File("songs"));
  fs::create_directories(Dir.File("renders"));
  const std::string source = Dir.File("songs/song.wav");
  tvx::test::WriteWav16(source, 44100, 2, tvx::test::Tone16(44100, 2, 0.5, 330.0));
  Form->openfile(Q(source));
  TMyOpenDialog* dialog = Form->FSaveDialog;
  dialog->setDirectory(QDir::tempPath());  // as an earlier run left the desktop's dialog
  QString offered;
  auto look = [&] {
    QTimer::singleShot(0, dialog, [&] {
      offered = dialog->directory().absolutePath();
      dialog->reject();
    });
    Form->SaveButton->click();
  };
  look();
  EXPECT_EQ(offered, Q(Dir.File("songs")));

  QTimer::singleShot(0, dialog, [&] {
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!edit) return dialog->reject();
    edit->setText(Q(Dir.File("renders/first.wav")));
    QTest::keyClick(edit, Qt::Key_Return);
    if (dialog->isVisible()) dialog->reject();
  });
  Form->SaveButton->click();
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_TRUE(fs::exists(Dir.File("renders/first.wav")));
  look();
  EXPECT_EQ(offered, Q(Dir.File("renders")));
}

TEST_F(WindowCommands, AnMp3SaveSaysWhenTheEncoderCouldNotTakeTheBitrate) {
  const std::string source = Dir.File("low.wav");
  tvx::test::WriteWav16(source, 22050, 2, tvx::test::Tone16(22050, 2, 1.0, 330.0));
  Form->openfile(Q(source));
  Save("low", 1, "320");
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_FALSE(Boxes.Boxes[0].error);
  EXPECT_EQ(Boxes.Boxes[0].text,
            "low.mp3: encoded at 160 kbit/s; 320 kbit/s is not available at 22050 Hz");
  EXPECT_TRUE(fs::exists(Dir.File("low.mp3")));
}

// A song deleted while it plays: the window reads the file it opened, not the
// name, so it rewinds, saves and measures as before.
TEST_F(WindowCommands, ADeletedSourceStillRewindsSavesAndMeasures) {
  TVX_REQUIRE_TOOL("lame");
  struct TCase {
    const char* name;
    bool mp3;
  } cases[] = {{"clicks.wav", false}, {"clicks.mp3", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = Dir.File("clicks-source.wav");
    WriteClicks(wav, 120.0, 12.0);
    const std::string source = Dir.File(c.name);
    if (c.mp3) {
      ASSERT_EQ(tvx::test::Run("lame --quiet -b 192 " + tvx::test::Quote(wav) + " " +
                               tvx::test::Quote(source)),
                0);
    } else {
      fs::copy_file(wav, source, fs::copy_options::overwrite_existing);
    }
    Form->openfile(Q(source));
    ASSERT_EQ(Form->Channel()->FileName(), source);
    Form->PlayButton->click();
    Rig.Run(*Form, 300);
    fs::remove(source);
    Boxes.Boxes.clear();

    Form->StopButton->click();
    EXPECT_EQ(Form->timelabel->text(), "00:00:00");
    Form->PlayButton->click();
    Rig.Run(*Form, 300);
    EXPECT_EQ(Form->Channel()->State(), chPlaying);
    EXPECT_GE(Form->Channel()->GetPosition(), 200);

    Form->BPMButton->click();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(Form->bpmLabel->text(), "120");

    const std::string out = std::string("saved-") + (c.mp3 ? "mp3" : "wav");
    Save(Q(out), 2);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    uint64_t frames = 0;
    EXPECT_EQ(tvx::test::CheckWavFile(Dir.File(out + ".wav"), nullptr, nullptr, &frames), "");
    EXPECT_NEAR(static_cast<double>(frames), 12.0 * 44100, 44100 * 0.1);
    EXPECT_TRUE(Boxes.Boxes.empty()) << Boxes.Boxes[0].text.toStdString();
    EXPECT_FALSE(fs::exists(source)) << "the name stays gone";
  }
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
  Boxes.Answer = true;  // replace it
  ASSERT_TRUE(StartLongSave("partial"));
  EXPECT_FALSE(tvx::test::PartialFiles(Dir.Path().string()).empty()) << "written beside it";
  QTest::mouseClick(Progress.Button1, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));

  EXPECT_LT(Progress.ProgressBar1->value(), 100);
  EXPECT_FALSE(Progress.isVisible());
  const auto kept = tvx::test::ReadFile(Dir.File("partial.wav"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
  EXPECT_TRUE(tvx::test::PartialFiles(Dir.Path().string()).empty());
  ASSERT_EQ(Boxes.Boxes.size(), 1u) << "a cancel is no failure";
  EXPECT_TRUE(Boxes.Boxes[0].question);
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

  Boxes.Answers = {true, false};  // replace out.wav, but not out.cdg
  Save("out", 2);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_EQ(Boxes.Boxes.size(), 2u);
  EXPECT_TRUE(Boxes.Boxes[1].question);
  EXPECT_EQ(Boxes.Boxes[1].text.toStdString(), CompanionQuestion(Dir.File("out.cdg")));
  EXPECT_EQ(content("out.wav"), old) << "No saves nothing";
  EXPECT_EQ(content("out.cdg"), old);
  EXPECT_TRUE(Form->SaveButton->isEnabled());

  Boxes.Boxes.clear();
  Boxes.Answer = true;
  Save("out", 2);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_EQ(Boxes.Boxes.size(), 2u) << "the two questions, and no failure";
  EXPECT_TRUE(Boxes.Boxes[1].question);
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

struct TControl {
  const char* name;
  std::function<QWidget*(TPlayerForm&)> control;
};

// What waits for a running save or BPM run: another one.
std::vector<TControl> HeldCommands() {
  return {{"Save", [](TPlayerForm& f) { return f.SaveButton; }},
          {"BPM", [](TPlayerForm& f) { return f.BPMButton; }}};
}

// What stays live meanwhile: the worker has a reader chain and an engine of
// its own.
std::vector<TControl> LiveCommands() {
  return {{"Play", [](TPlayerForm& f) { return f.PlayButton; }},
          {"Pause", [](TPlayerForm& f) { return f.PauseButton; }},
          {"Stop", [](TPlayerForm& f) { return f.StopButton; }},
          {"position", [](TPlayerForm& f) { return f.pbposition; }},
          {"Open", [](TPlayerForm& f) { return f.openbutton; }},
          {"speed", [](TPlayerForm& f) { return f.speed_bar; }},
          {"tempo", [](TPlayerForm& f) { return f.tempo_bar; }},
          {"pitch", [](TPlayerForm& f) { return f.pitch_bar; }},
          {"treble", [](TPlayerForm& f) { return f.treble_bar; }},
          {"bass", [](TPlayerForm& f) { return f.bass_bar; }},
          {"volume", [](TPlayerForm& f) { return f.trackvolume; }},
          {"About", [](TPlayerForm& f) { return f.AboutButton; }},
          {"help", [](TPlayerForm& f) { return f.helpButton; }}};
}

void ExpectHeldBack(TPlayerForm& form, const QString& reason) {
  for (const TControl& held : HeldCommands()) {
    QWidget* control = held.control(form);
    EXPECT_FALSE(control->isEnabled()) << held.name;
    EXPECT_TRUE(control->toolTip().contains(reason))
        << held.name << ": " << control->toolTip().toStdString();
  }
  for (const TControl& live : LiveCommands()) {
    EXPECT_TRUE(live.control(form)->isEnabled()) << live.name;
    EXPECT_FALSE(live.control(form)->toolTip().contains(reason)) << live.name;
  }
}

void Drop(TPlayerForm& form, const std::string& file) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(Q(file))});
  QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&form, &enter);
  QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&form, &drop);
}

TEST_F(WindowCommands, WhileASaveRunsOnlyASecondSaveOrBpmRunWaits) {
  const std::string source = Tone("long.wav", 60.0);
  const std::string other = Tone("other.wav", 1.0);
  Form->openfile(Q(source));
  std::vector<QString> hints;
  for (const TControl& held : HeldCommands()) hints.push_back(held.control(*Form)->toolTip());

  Form->pitch_bar->setValue(30);  // a slow save, still running when the test acts
  Save("out", 2);
  ASSERT_FALSE(Idle());
  ExpectHeldBack(*Form, "held back while the file is being saved");
  Tsaver* saver = Form->ActiveSaver();
  Form->BPMButtonClick();
  Form->SaveButtonClick();
  EXPECT_EQ(Form->ActiveSaver(), saver) << "a second press does not start another";
  // The transport, the effects and the open reach the window's own chain.
  Form->buttonPlayClick();
  Rig.Run(*Form, 200);
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
  Form->tempo_bar->setValue(25);
  EXPECT_EQ(Form->Chain()->Settings().tempoPercent, 25) << "sent at once, not after the save";
  Drop(*Form, other);
  EXPECT_EQ(Form->Channel()->FileName(), other) << "the save keeps its own source";
  EXPECT_FALSE(Form->SaveButton->isEnabled()) << "opening does not release a held command";

  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  const auto held = HeldCommands();
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_TRUE(held[i].control(*Form)->isEnabled()) << held[i].name;
    EXPECT_EQ(held[i].control(*Form)->toolTip(), hints[i]) << held[i].name;
  }
  EXPECT_EQ(Form->bpmLabel->text(), "---") << "the BPM press during the save was ignored";
  EXPECT_TRUE(Boxes.Boxes.empty());
  EXPECT_EQ(tvx::test::CheckWavFile(Dir.File("out.wav")), "");
}

TEST_F(WindowCommands, BpmShowsTheTempoAfterItsRunAndPlaybackGoesOnMeanwhile) {
  const std::string clicks = Dir.File("clicks.wav");
  WriteClicks(clicks, 120.0, 20.0);
  Form->openfile(Q(clicks));
  Form->tempo_bar->setValue(40);  // the detection ignores the effects
  Form->PlayButton->click();
  Rig.Run(*Form, 100);

  Form->BPMButton->click();
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
  EXPECT_EQ(Form->bpmLabel->text(), "---");
  ASSERT_FALSE(Idle());
  ExpectHeldBack(*Form, "held back while the tempo is being measured");
  Form->BPMButtonClick();  // a second press while it runs
  Form->SaveButtonClick();
  EXPECT_EQ(Form->ActiveSaver(), nullptr);
  const int32_t position = Form->Channel()->GetPosition();
  Rig.Run(*Form, 100);

  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(Form->bpmLabel->text(), "120 \u2192 168") << "tempo +40 % heard";
  EXPECT_LE(QFontMetrics(Form->bpmLabel->font()).horizontalAdvance(Form->bpmLabel->text()),
            Form->bpmLabel->width())
      << "the longer text fits";
  Form->tempo_bar->setValue(0);
  EXPECT_EQ(Form->bpmLabel->text(), "120");
  Form->speed_bar->setValue(-10);
  EXPECT_EQ(Form->bpmLabel->text(), "120 \u2192 108");
  EXPECT_TRUE(Form->BPMButton->isEnabled());
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
  EXPECT_GT(Form->Channel()->GetPosition(), position);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// The save beside playback is the CLI's render of the same file with the
// settings at the save's start, byte for byte, while the channel plays on and
// the sliders move.
TEST_F(WindowCommands, ASaveBesidePlaybackEqualsTheCliRender) {
  const std::string source = Dir.File("drums.wav");
  WriteClicks(source, 128.0, 6.0);
  Form->openfile(Q(source));
  Form->speed_bar->setValue(5);
  Form->tempo_bar->setValue(-10);
  Form->pitch_bar->setValue(-15);
  Form->treble_bar->setValue(40 * TEffectSettings::kTrebleLevelsPerPercent);
  Form->bass_bar->setValue(30 * TEffectSettings::kBassLevelsPerPercent);
  Form->PlayButton->click();
  Rig.Run(*Form, 300);

  Save("gui", 2);
  ASSERT_FALSE(Idle());
  // Meanwhile the user plays, seeks and changes the settings.
  for (int i = 0; i < 5 && !Idle(); ++i) {
    Rig.Run(*Form, 60);
    Form->tempo_bar->setValue(20 + i);
    Form->pitch_bar->setValue(i * 10);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_TRUE(Boxes.Boxes.empty()) << Boxes.Boxes[0].text.toStdString();

  const std::string cli = Dir.File("cli.wav");
  tvx::test::TCliRun render;
  render.args = {"render",  source, cli,        "--speed", "5",      "--tempo", "-10",
                 "--pitch", "-1.5", "--treble", "40",      "--bass", "30"};
  const tvx::test::TCliResult run = tvx::test::RunCli(render);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> gui = tvx::test::ReadFile(Dir.File("gui.wav"));
  ASSERT_GT(gui.size(), 44u);
  EXPECT_TRUE(gui == tvx::test::ReadFile(cli)) << "the save differs from the CLI's render";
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

// "Detect key" runs as BPM does; the key label shows the key found and, after
// the pitch or speed moves, the key heard.
TEST_F(WindowCommands, TheKeyFoundAndTheKeyHeardAfterPitchAndSpeed) {
  const std::string song = Dir.File("song.wav");
  const tvx::test::TKeyPiece piece = tvx::test::MakeKeyPiece(9, true, 0, 12.0);
  tvx::test::WriteWav16(song, piece.rate, 2, piece.samples);
  EXPECT_FALSE(Form->FKeyAction->isEnabled()) << "no file yet";
  Form->openfile(Q(song));
  EXPECT_EQ(Form->keyLabel->text(), "");
  Form->pitch_bar->setValue(20);  // the detection ignores the effects

  SetVocalsDownSetting(false);
  Form->FKeyAction->trigger();
  EXPECT_TRUE(Form->WorkerRunning());
  EXPECT_TRUE(Form->PlayButton->isEnabled()) << "the key run reads a reader of its own";
  EXPECT_FALSE(Form->BPMButton->isEnabled()) << "a second run waits";
  EXPECT_FALSE(Form->FKeyAction->isEnabled());
  // The playing chain stays the window's: the vocal reducer switches at once.
  Form->FVocalsAction->trigger();
  EXPECT_TRUE(Form->Chain()->Settings().vocalsDown);
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  EXPECT_TRUE(Form->BPMButton->isEnabled());
  EXPECT_TRUE(Form->FKeyAction->isEnabled());
  EXPECT_TRUE(Form->Chain()->Settings().vocalsDown);
  Form->FVocalsAction->trigger();
  EXPECT_FALSE(VocalsDownSetting());
  EXPECT_EQ(Form->keyLabel->text(), QString::fromUtf8("A minor \u2192 B minor"));

  Form->pitch_bar->setValue(0);
  EXPECT_EQ(Form->keyLabel->text(), "A minor");
  Form->speed_bar->setValue(12);  // 12 log2 1.12 = 1.96 semitones
  EXPECT_EQ(Form->keyLabel->text(), QString::fromUtf8("A minor \u2192 B minor \u22124 ct"));
  Form->tempo_bar->setValue(30);  // tempo alone leaves the key
  EXPECT_EQ(Form->keyLabel->text(), QString::fromUtf8("A minor \u2192 B minor \u22124 ct"));

  Form->openfile(Q(song));
  EXPECT_EQ(Form->keyLabel->text(), "") << "a newly opened file has no key yet";
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// The BPM label: its tooltip names the other tempos found, a real click
// shows the next, Shift+click and T tap; the saved file is not affected.
TEST_F(WindowCommands, TheBpmLabelCyclesTheTemposFoundAndTaps) {
  const std::string clicks = Dir.File("clicks.wav");
  WriteClicks(clicks, 120.0, 12.0);
  Form->openfile(Q(clicks));
  EXPECT_FALSE(Form->bpmLabel->toolTip().contains("Click:")) << "nothing found yet";
  Form->BPMButton->click();
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(Form->bpmLabel->text(), "120");
  ASSERT_GE(Form->BpmCandidates().size(), 2u);
  const QString second = QString::fromStdString(BPMText(Form->BpmCandidates()[1]));
  EXPECT_TRUE(Form->bpmLabel->toolTip().contains(second))
      << Form->bpmLabel->toolTip().toStdString();
  EXPECT_FALSE(Form->bpmLabel->toolTip().contains("(120")) << "the shown one is not an other";

  QTest::mouseClick(Form->bpmLabel, Qt::LeftButton);
  EXPECT_EQ(Form->bpmLabel->text(), second);
  for (size_t i = 1; i < Form->BpmCandidates().size(); ++i)
    QTest::mouseClick(Form->bpmLabel, Qt::LeftButton);
  EXPECT_EQ(Form->bpmLabel->text(), "120") << "round to the first";

  // Taps: three set nothing, the fourth sets the mean interval's tempo;
  // a pause of two seconds starts counting again.
  for (int64_t t : {10'000, 10'500, 11'000}) Form->TapTempoAt(t);
  EXPECT_EQ(Form->bpmLabel->text(), "120");
  Form->TapTempoAt(11'400);  // 1.4 s for three intervals
  EXPECT_EQ(Form->bpmLabel->text(), "129");
  EXPECT_TRUE(Form->bpmLabel->toolTip().contains("tapped"));
  for (int64_t t : {20'000, 20'600, 21'200}) Form->TapTempoAt(t);
  EXPECT_EQ(Form->bpmLabel->text(), "129");
  Form->TapTempoAt(21'800);
  EXPECT_EQ(Form->bpmLabel->text(), "100");
  QTest::mouseClick(Form->bpmLabel, Qt::LeftButton);
  EXPECT_EQ(Form->bpmLabel->text(), "120") << "a click goes back to the tempos found";

  // The key T and Shift+click reach the taps (their times are the clock's).
  Form->TapTempoAt(1'000'000'000);  // later than the clock: the next tap starts anew
  QTest::keyClick(Form.get(), Qt::Key_T);
  QTest::mouseClick(Form->bpmLabel, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Form->TapCount(), 2u);
  EXPECT_EQ(Form->bpmLabel->text(), "120") << "two taps set nothing";

  Form->openfile(Q(clicks));
  EXPECT_EQ(Form->bpmLabel->text(), "---");
  EXPECT_TRUE(Form->BpmCandidates().empty()) << "a new song forgets the last one's tempos";
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// Silent audio has no key: the label says so, whatever the pitch.
TEST_F(WindowCommands, SilenceShowsNoKey) {
  const std::string song = Dir.File("silence.wav");
  tvx::test::WriteWav16(song, 44100, 2, std::vector<int16_t>(44100 * 2 * 3));
  Form->openfile(Q(song));
  Form->FKeyAction->trigger();
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  EXPECT_EQ(Form->keyLabel->text(), "no key");
  Form->pitch_bar->setValue(20);
  EXPECT_EQ(Form->keyLabel->text(), "no key");
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// "Reduce vocals": a window shortcut, remembered, unavailable for mono.
TEST_F(WindowCommands, ReduceVocalsIsForStereoAndTheKeyVTogglesIt) {
  const std::string mono = Dir.File("mono.wav");
  const std::string stereo = Dir.File("stereo.wav");
  tvx::test::WriteWav16(mono, 44100, 1, tvx::test::Tone16(44100, 1, 1.0));
  tvx::test::WriteWav16(stereo, 44100, 2, tvx::test::Tone16(44100, 2, 1.0));
  SetVocalsDownSetting(false);
  QAction* vocals = Form->FVocalsAction;
  ASSERT_NE(vocals, nullptr);
  EXPECT_TRUE(vocals->isCheckable());

  Form->openfile(Q(mono));
  EXPECT_FALSE(vocals->isEnabled());
  EXPECT_EQ(vocals->toolTip(), "A mono file has no centre to tell apart from its sides");

  Form->openfile(Q(stereo));
  ASSERT_TRUE(vocals->isEnabled());
  EXPECT_FALSE(Form->Chain()->Settings().vocalsDown);
  // A window shortcut: it works whichever control has the focus.
  QApplication::setActiveWindow(Form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Form->pitch_bar->setFocus();
  QTest::keyClick(Form->pitch_bar, Qt::Key_V);
  EXPECT_TRUE(vocals->isChecked());
  EXPECT_TRUE(Form->Chain()->Settings().vocalsDown);
  EXPECT_TRUE(VocalsDownSetting()) << "remembered";
  vocals->trigger();
  EXPECT_FALSE(Form->Chain()->Settings().vocalsDown);
  EXPECT_FALSE(VocalsDownSetting());
}

}  // namespace
}  // namespace tvx::app
