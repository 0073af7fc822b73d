/*
 * Drives a TPlayerForm through its own buttons, sliders, drops and timer, with a fake rig in place
 * of real sound, and checks what the user would see and hear. A test writes small audio files,
 * builds a form on the rig's seams, acts on the widgets, then calls Rig.Run to let playback and
 * the display advance by a number of milliseconds. After that it compares labels, titles, button
 * states and the channel's state and position. Message boxes are recorded rather than shown, so a
 * test can count them and read their text. Forms write to the global config and to the
 * application's display name, which is why the fixture resets both before each test.
 */
#include "app/player.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <thread>

#include "PlayerRig.h"
#include "app/PlayerRules.h"
#include "app/dialogs/utils.h"
#include "chain/EffectSettings.h"
#include "chain/ProcessChain.h"
#include "core/FrontEnd.h"
#include "input/ReaderChain.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using test::TFakeRig;
using test::TRecordedBoxes;
using tvx::test::TTempDir;

// Reads the bytes as UTF-8, as QString::fromStdString does.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A stereo 44.1 kHz tone file of the given length.
std::string ToneFile(const TTempDir& dir, const std::string& name, double seconds,
                     uint32_t rate = 44100, uint16_t channels = 2) {
  // The size grows with rate, channels and length: 200 s of 16-bit stereo at 44.1 kHz takes about
  // 35 MB, but 3.2 MB at 8 kHz mono. The tests with long songs therefore pass 8000 and 1.
  const std::string path = dir.File(name);
  tvx::test::WriteWav16(path, rate, channels, tvx::test::Tone16(rate, channels, seconds, 330.0));
  return path;
}

// The settings store in folder while it lives, the one the tests share again
// after.
class TPrivateStore {
 public:
  // setPath affects the QSettings objects created after it, so the store must be in place before
  // the first form or geometry call of the test.
  explicit TPrivateStore(const QString& folder) : FShared(qEnvironmentVariable("XDG_CONFIG_HOME")) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  }
  // Runs on an early return from a failed ASSERT as well. It goes back to the environment's folder
  // and not to an outer TPrivateStore's, so two of them must not be nested.
  ~TPrivateStore() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FShared); }

 private:
  QString FShared;
};

class PlayerTest : public testing::Test {
 protected:
  // Both are process-wide and outlive a form: opening a file writes config.recent, for example,
  // and without the reset the next test would start from it.
  void SetUp() override {
    config = TConfig{};
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tonvarix"));
  }

  // The constructor opens the first argument and show() then runs the slider handlers, so a form
  // from here has been through both steps. A test of the state between them builds TPlayerForm
  // itself.
  std::unique_ptr<TPlayerForm> MakeForm(const QStringList& arguments = {}) {
    auto form = std::make_unique<TPlayerForm>(arguments, Rig.Seams());
    form->show();
    return form;
  }

  // A form is a local of the test body, so it is destroyed before these members, and its seams
  // into the rig stay valid for its whole life.
  TTempDir Dir;
  TRecordedBoxes Boxes;
  TFakeRig Rig;
};

// Checks every visible trace of a successful open. For a.wav in folder x: title "a.wav -
// Tonvarix", label "File: a.wav", a tempo reading back at "---", and x with a closing slash as the
// recent folder. These are EXPECTs, so one mismatch does not hide the others.
void ExpectOpened(TPlayerForm& form, const std::string& path) {
  const QString name = QFileInfo(Q(path)).fileName();
  EXPECT_EQ(form.Channel()->FileName(), path);
  EXPECT_EQ(form.windowTitle(), name + " - Tonvarix");
  // A widget has no window handle until its native window is created, which may not have happened
  // before show(). The widget's own title stands in then.
  EXPECT_EQ(form.windowHandle() ? form.windowHandle()->title() : form.windowTitle(),
            name + " - Tonvarix")
      << "the title the taskbar shows";
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Tonvarix");
  EXPECT_EQ(form.namelabel->text(), "File: " + name);
  for (TPngButton* b :
       {form.SaveButton, form.BPMButton, form.PlayButton, form.PauseButton, form.StopButton})
    EXPECT_TRUE(b->isEnabled());
  EXPECT_EQ(form.bpmLabel->text(), "---");
  EXPECT_EQ(config.recent, QFileInfo(Q(path)).absolutePath().toStdString() + "/");
}

TEST_F(PlayerTest, StartsWithNoFileAndTheWindowDescriptionsControls) {
  auto form = MakeForm();
  EXPECT_EQ(form->windowTitle(), "Tonvarix");
  EXPECT_EQ(form->size(), QSize(520, 379));
  EXPECT_EQ(form->timelabel->text(), "00:00:00");
  EXPECT_EQ(form->namelabel->text(), "File:");
  EXPECT_EQ(form->bpmLabel->text(), "---");
  // Play stays enabled without a file because clicking it then brings up the open dialog.
  EXPECT_TRUE(form->PlayButton->isEnabled());
  EXPECT_FALSE(form->PauseButton->isEnabled()) << "nothing to pause yet";
  EXPECT_FALSE(form->StopButton->isEnabled());
  EXPECT_FALSE(form->SaveButton->isEnabled());
  EXPECT_FALSE(form->BPMButton->isEnabled());
  EXPECT_EQ(form->trackvolume->value(), 8000);
  EXPECT_EQ(form->Channel()->Volume(), KnobVolume(8000)) << "what is heard is what the knob shows";
  // FormShow ran the five slider handlers.
  EXPECT_EQ(form->shift_label->text(), "+0%");
  EXPECT_EQ(form->scale_label->text(), "+0 st");
  EXPECT_EQ(form->treble_label->text(), "+0 %");
  EXPECT_EQ(form->closeButton->toolTip(), "Exit (Ctrl+Q)");
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(PlayerTest, TheWindowComesBackWhereItWasLeftAndOnTheScreen) {
  // A store of its own: the windows of tests running beside this one store
  // their places in the shared one.
  const TPrivateStore store(Q(Dir.Path().string()));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Stored before the form is built, since the form takes its place from the store as it starts.
  SetMainWindowGeometry(QRect(screen.topLeft() + QPoint(12, 34), QSize(520, 379)));
  auto form = MakeForm();
  EXPECT_EQ(form->pos(), screen.topLeft() + QPoint(12, 34));
  form->move(screen.topLeft() + QPoint(56, 78));
  // Destroying the form makes it write its place, so this must come before the store is read back.
  form.reset();
  EXPECT_EQ(MainWindowGeometry(), QRect(screen.topLeft() + QPoint(56, 78), QSize(520, 379)))
      << "kept at the close";

  // Left on a monitor, or a part of the screen, that is no longer there.
  SetMainWindowGeometry(QRect(screen.bottomRight() + QPoint(900, 700), QSize(520, 379)));
  // The stored rectangle starts 900 pixels right of and 700 below the screen's last corner, so no
  // part of it overlaps the screen. contains() then asks for the whole window to be inside, not
  // just a corner of it.
  form = MakeForm();
  EXPECT_TRUE(screen.contains(form->geometry()))
      << form->geometry().x() << "," << form->geometry().y();
}

TEST_F(PlayerTest, TheFirstArgumentIsOpenedBeforeTheWindowShows) {
  const std::string path = ToneFile(Dir, "argument song.wav", 1.0);
  // Built without MakeForm, because the checks are about the time before show(). The second
  // argument names a file the test does not create, so an attempt to open it would leave a box
  // behind.
  TPlayerForm form(QStringList{Q(path), QStringLiteral("ignored.wav")}, Rig.Seams());
  EXPECT_FALSE(form.isVisible());
  ExpectOpened(form, path);
  EXPECT_EQ(form.Channel()->State(), chStopped) << "opening does not start playback";
  EXPECT_TRUE(Boxes.Boxes.empty());
}

void Drop(TPlayerForm& form, const std::vector<std::string>& files) {
  // The events keep a pointer to this object and do not own it, so it has to live until both have
  // been sent.
  QMimeData mime;
  QList<QUrl> urls;
  for (const std::string& f : files) urls.push_back(QUrl::fromLocalFile(Q(f)));
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, {});
  // sendEvent delivers at once, so when Drop returns the form has already opened the file or shown
  // its box. The enter event comes first, as in a real drag, where a widget that refuses it gets
  // no drop.
  QApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&form, &drop);
}

TEST_F(PlayerTest, ADropOfThreeFilesOpensTheFirst) {
  auto form = MakeForm();
  const std::string a = ToneFile(Dir, "a.wav", 0.5), b = ToneFile(Dir, "b.wav", 0.5),
                    c = ToneFile(Dir, "c.wav", 0.5);
  Drop(*form, {a, b, c});
  ExpectOpened(*form, a);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// A file that fails to open, chosen while a song plays: one box naming the file
// and why, and the song goes on as it was, title, labels, controls and all.
TEST_F(PlayerTest, AFailedOpenShowsOneBoxAndKeepsTheSongPlaying) {
  // Three seconds is enough for the song to last through the whole test: 500 ms at the start and
  // 100 ms for each of the six cases, 1.1 s in all.
  const std::string good = ToneFile(Dir, "good.wav", 3.0);
  tvx::test::WriteWav16(Dir.File("six.wav"), 44100, 6, std::vector<int16_t>(6 * 4410, 1000));
  tvx::test::WriteWav16(Dir.File("empty.wav"), 44100, 2, {});
  // The text is exactly 16 characters, so the file ends without the literal's closing zero.
  tvx::test::WriteFile(Dir.File("random-bytes.wav"), "not audio at all", 16);
  tvx::test::WriteFile(Dir.File("broken.mp3"), std::string(4096, 'x').data(), 4096);
  // A folder whose name looks like a song's, so the extension alone cannot decide.
  std::filesystem::create_directory(Dir.File("folder.wav"));

  auto form = MakeForm({Q(good)});
  form->PlayButton->click();
  Rig.Run(*form, 500);
  ASSERT_EQ(form->Channel()->State(), chPlaying);
  const QString playable = ": not an audio file this program can read";
  struct TCase {
    std::string file;
    QString text;  // empty first line: whatever the reader says there
  } cases[] = {
      {"six.wav", "Invalid number of channels.\nsix.wav" + playable},
      {"empty.wav", "Audio file is empty.\nempty.wav" + playable},
      {"random-bytes.wav", "\nrandom-bytes.wav" + playable},
      {"broken.mp3", "\nbroken.mp3" + playable},
      {"missing.mp3", "missing.mp3: no such file"},
      {"folder.wav", "folder.wav: a folder"},
  };
  // All cases share one form. Each must leave the song playing, or the next would start from a
  // different state.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    Boxes.Boxes.clear();
    // Taken before the drop, so the later comparison shows that the song moved on across the
    // failure and did not restart.
    const int32_t before = form->Channel()->GetPosition();
    Drop(*form, {Dir.File(c.file)});
    QCoreApplication::processEvents();  // a reader's notice would show now
    // An ASSERT, because the lines below index the first box.
    ASSERT_EQ(Boxes.Boxes.size(), 1u) << "one box per failure";
    EXPECT_TRUE(Boxes.Boxes[0].error);
    // The expected text keeps its leading newline in the comparison, so "\nbroken.mp3: ..."
    // matches only if the file's name begins a new line. Together with the second check this
    // proves that some message stands above it.
    if (c.text.startsWith('\n')) {
      EXPECT_TRUE(Boxes.Boxes[0].text.endsWith(c.text)) << Boxes.Boxes[0].text.toStdString();
      EXPECT_FALSE(Boxes.Boxes[0].text.startsWith('\n')) << "the system's message first";
    } else {
      EXPECT_EQ(Boxes.Boxes[0].text, c.text);
    }
    // tonvarix-cli names the same cause in the same words, without the
    // system's message.
    const QString box = Boxes.Boxes[0].text;
    // Cuts the cause out of the box. "Invalid number of channels.\nsix.wav: not an audio file this
    // program can read" gives "not an audio file this program can read". The search runs from the
    // end because the message above might name the file too.
    const QString named = QString::fromStdString(c.file) + ": ";
    const std::string cause = box.mid(box.lastIndexOf(named) + named.size()).toStdString();
    tvx::test::TCliRun run;
    run.args = {"info", Dir.File(c.file)};
    // The command line tool prints the full path where the box has the bare name. Comparing the
    // whole error output also rules out extra lines there.
    EXPECT_EQ(tvx::test::RunCli(run).err,
              "tonvarix-cli: " + Dir.File(c.file) + ": " + cause + "\n");
    // The song is still the one loaded, and still playing.
    EXPECT_EQ(form->Channel()->FileName(), good);
    EXPECT_EQ(form->Channel()->State(), chPlaying);
    EXPECT_EQ(form->windowTitle(), "good.wav - Tonvarix");
    EXPECT_EQ(form->namelabel->text(), "File: good.wav");
    for (TPngButton* b : {form->SaveButton, form->BPMButton, form->StopButton})
      EXPECT_TRUE(b->isEnabled());
    Rig.Run(*form, 100);
    EXPECT_GT(form->Channel()->GetPosition(), before);
    EXPECT_EQ(form->timelabel->text(),
              FormatPlayTime(static_cast<int32_t>(form->HeardPositionMs())));
  }
}

TEST_F(PlayerTest, WithoutAChannelStartUpGoesOnAndCommandsDoNothing) {
  const std::string path = ToneFile(Dir, "song.wav", 0.5);
  TPlayerSeams seams = Rig.Seams();
  // Throwing here stands for a machine without sound. The form must catch it, report it in an
  // information box and finish its construction with a null channel, leaving the argument
  // unopened.
  seams.channelFactory = [](TcbDSMixer&) -> std::unique_ptr<TcbDSMixerChannel> {
    throw std::runtime_error("no sound");
  };
  TPlayerForm form(QStringList{Q(path)}, seams);
  form.show();
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_FALSE(Boxes.Boxes[0].error);
  EXPECT_EQ(Boxes.Boxes[0].text, "Can not create DirectSound Channel!");
  EXPECT_EQ(form.Channel(), nullptr);
  EXPECT_EQ(form.windowTitle(), "Tonvarix");

  Boxes.Boxes.clear();
  form.PlayButton->click();
  form.PauseButton->click();
  // Stop is disabled while no file is open. Enabling it by hand lets the click reach its handler,
  // which then has to cope with the null channel.
  form.StopButton->setEnabled(true);
  form.StopButton->click();
  QTest::mouseClick(form.pbposition, Qt::LeftButton, {}, QPoint(117, 8));
  // What the slider sends when a thumb drag ends, so the seek handler runs without a channel too.
  emit form.pbposition->stopTracking();
  form.trackvolume->setValue(100);
  form.speed_bar->setValue(10);
  // The dropped file exists and is playable, so a box here could come only from the missing
  // channel.
  Drop(form, {path});
  form.Timer1Timer();
  EXPECT_TRUE(Boxes.Boxes.empty());
  EXPECT_EQ(form.shift_label->text(), "+10%") << "the effect controls still work";
}

TEST_F(PlayerTest, PlayAdvancesTheTimeLabelAndTheSlider) {
  const std::string path = ToneFile(Dir, "song.wav", 4.0);
  auto form = MakeForm({Q(path)});
  form->PlayButton->click();
  EXPECT_EQ(form->Channel()->State(), chPlaying);
  Rig.Run(*form, 1500);
  // The label and the slider show the position heard, not the reader's,
  // which runs a ring (200 ms) ahead of it.
  EXPECT_EQ(form->timelabel->text(), "00:00:01");
  EXPECT_NEAR(form->HeardPositionMs(), 1500.0, 25.0) << "within a display tick";
  // The slider counts in percent. 1500 ms of 4000 is 37.5, which integer division makes 37, and
  // one step more is allowed because the display moves in ticks.
  EXPECT_GE(form->pbposition->value(), 1500 * 100 / 4000);
  EXPECT_LE(form->pbposition->value(), 1500 * 100 / 4000 + 1);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// What the device played of a file: the same bytes whether or not playback was
// paused on the way.
std::vector<uint8_t> HeardWithPauses(TFakeRig& rig, const std::string& path, bool pause) {
  TPlayerForm form(QStringList{Q(path)}, rig.Seams());
  form.show();
  // Hard cuts, so that every byte of the straight play must be heard; the
  // fades around the pause have their own test on the channel.
  form.Channel()->FadeMs = 0;
  // A slower tempo also stretches the 3 s song, so it cannot end during the 6 × 300 ms played
  // here.
  form.tempo_bar->setValue(-20);  // the engine holds audio: clearing it would show
  form.PlayButton->click();
  // The last round resumes but does not run again, so with or without pauses exactly 1800 ms are
  // played and the two recordings can be compared byte for byte.
  for (int i = 0; i < 6; ++i) {
    rig.Run(form, 300);
    if (pause) {
      form.PauseButton->click();
      rig.Run(form, 140);  // nothing plays while paused
      form.PlayButton->click();
    }
  }
  return rig.Sound->Last()->Heard;
}

TEST_F(PlayerTest, PauseThenPlayContinuesWithoutAGapOrARepeat) {
  const std::string path = ToneFile(Dir, "song.wav", 3.0);
  // One rig for each play, so that each one's last sound is its own recording.
  TFakeRig straight, paused;
  const std::vector<uint8_t> a = HeardWithPauses(straight, path, false);
  const std::vector<uint8_t> b = HeardWithPauses(paused, path, true);
  // One second of 16-bit stereo at 44.1 kHz. It keeps two empty or very short recordings from
  // passing as equal.
  ASSERT_GT(a.size(), 44100u * 4);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b);
  EXPECT_EQ(paused.Sound->Last()->StaleBytes, 0u);
  EXPECT_EQ(paused.Sound->Last()->Overwrites, 0u);
}

TEST_F(PlayerTest, StopShowsZeroAndEmptyBars) {
  const std::string path = ToneFile(Dir, "song.wav", 4.0);
  auto form = MakeForm({Q(path)});
  form->PlayButton->click();
  Rig.Run(*form, 1200);
  // This and the bar check make sure there is something to clear. Without them the zeros after
  // Stop would prove nothing.
  ASSERT_NE(form->timelabel->text(), "00:00:00");
  ASSERT_GT(form->FBars.BarLevelOf(3), 2.0f) << "a 330 Hz tone lights bar 3 (bins 13 ... 17)";

  form->StopButton->click();
  EXPECT_EQ(form->Channel()->State(), chStopped);
  EXPECT_EQ(form->timelabel->text(), "00:00:00");
  EXPECT_EQ(form->pbposition->value(), 0);
  EXPECT_EQ(form->Channel()->GetPosition(), 0);
  EXPECT_EQ(form->Channel()->Reader()->GetBlockAvailable(), 0u);
  const TVisualBuffer* data = form->DCSpectrum.Data();
  // An ASSERT, so a row that was not cleared gives one failure and not up to 512.
  for (int k = 0; k < 512; ++k) ASSERT_EQ(RowOf(*data, 0)[k], 0) << k;
  Rig.Run(*form, 500);  // 20 display ticks: every bar falls to its floor
  for (int bar = 0; bar < TSpectrumBars::kBars; ++bar) EXPECT_EQ(form->FBars.BarLevelOf(bar), 2.0f);
  EXPECT_EQ(form->timelabel->text(), "00:00:00");
}

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
 public:
  // The counter does not own the widget. Qt drops the filter when the counter is destroyed, so
  // either may go first.
  explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Adds one for a paint and zero for any other event. Returning false passes the event on, so
    // the widget still paints as usual.
    Paints += event->type() == QEvent::Paint;
    return false;
  }
};

// Stopped, the display ticks go on, but once the bars, peaks and afterglow
// have come to rest they paint nothing; playing paints again.
TEST_F(PlayerTest, ASettledSpectrumIsNotRepainted) {
  const std::string path = ToneFile(Dir, "song.wav", 4.0);
  auto form = MakeForm({Q(path)});
  TPaintCounter counter(form->pbVisual);
  // Works in steps of 100 ms because Qt merges pending repaints into one paint event, delivered
  // when the event loop runs. The result tells whether anything was painted, not how many ticks
  // asked for it. A length that is no multiple of 100 is rounded up.
  auto runAndPaint = [&](int ms) {
    counter.Paints = 0;
    for (int t = 0; t < ms; t += 100) {
      Rig.Run(*form, 100);
      QCoreApplication::processEvents();
    }
    return counter.Paints;
  };
  form->PlayButton->click();
  EXPECT_GT(runAndPaint(1000), 0);
  form->StopButton->click();
  EXPECT_GT(runAndPaint(500), 0) << "the bars fall";
  // The count is dropped on purpose: paints are still expected early in this stretch, and just the
  // following second has to be free of them.
  runAndPaint(3000);  // 120 display ticks: everything has come to rest
  EXPECT_EQ(runAndPaint(1000), 0);
  form->PlayButton->click();
  EXPECT_GT(runAndPaint(500), 0);
  form->PauseButton->click();
  EXPECT_GT(runAndPaint(500), 0) << "paused, the bars fall as when stopped";
  runAndPaint(3000);
  EXPECT_EQ(runAndPaint(1000), 0) << "paused, the settled bars need no painting";
}

TEST_F(PlayerTest, SeekByTheThumb) {
  const std::string path = ToneFile(Dir, "ten.wav", 10.0, 8000, 1);
  auto form = MakeForm({Q(path)});
  // The positions below are worked out from this length, so the test stops here if it is wrong.
  ASSERT_EQ(form->Channel()->Length(), 10000);

  // A drag that ends at 37 seeks there and plays, from stopped.
  form->pbposition->setValue(37);
  // Setting the value and sending the signal by hand imitates the release of the thumb. 37 percent
  // of 10000 ms puts the target at 3700.
  emit form->pbposition->stopTracking();
  EXPECT_EQ(form->Channel()->State(), chPlaying);
  EXPECT_EQ(form->pbposition->value(), 37) << "the thumb seek leaves the slider to the timer";
  // The reader has run on by one ring's prefill (and the engine's latency).
  EXPECT_GE(form->Channel()->GetPosition(), 3700);
  EXPECT_LT(form->Channel()->GetPosition(), 3700 + 700);
  Rig.Run(*form, 100);
  // The label shows what is heard: 100 ms after the target, not the reader.
  EXPECT_EQ(form->timelabel->text(), "00:00:03");
  EXPECT_NEAR(form->HeardPositionMs(), 3800.0, 25.0) << "within a display tick";
}

TEST_F(PlayerTest, SeekByATrackClick) {
  const std::string path = ToneFile(Dir, "long.wav", 200.0, 8000, 1);
  auto form = MakeForm({Q(path)});
  ASSERT_EQ(form->Channel()->Length(), 200000);
  // The click below counts on this width: x = 117 is half of 234, so the slider goes to 50 and the
  // song to 100000 ms, shown as 00:01:40.
  ASSERT_EQ(form->pbposition->width(), 234);
  form->PlayButton->click();
  Rig.Run(*form, 200);
  form->PauseButton->click();

  QTest::mouseClick(form->pbposition, Qt::LeftButton, {}, QPoint(117, 8));
  EXPECT_EQ(form->pbposition->value(), 50) << "set at once from the new position";
  EXPECT_NE(form->Channel()->State(), chPlaying) << "a seek while paused stays paused";
  EXPECT_EQ(form->timelabel->text(), "00:01:40");
  Rig.Run(*form, 200);
  // Exact, unlike the checks during play, because the reader does not move while the channel is
  // paused.
  EXPECT_EQ(form->Channel()->GetPosition(), 100000) << "nothing plays meanwhile";
  form->PlayButton->click();
  Rig.Run(*form, 200);
  EXPECT_EQ(form->Channel()->State(), chPlaying);
  // Heard, not the reader's place: a faded seek primes the engine from a
  // little before the target, so the reader's lead depends on its blocks.
  EXPECT_GE(form->HeardPositionMs(), 100000 - 1);
  EXPECT_LT(form->HeardPositionMs(), 100000 + 700) << "Play starts at the new place";

  // Released right of the track: the file's last moment plays and it ends as
  // a play does, instead of ending at once; left of it: the start.
  QTest::mousePress(form->pbposition, Qt::LeftButton, {}, QPoint(200, 8));
  // x = 400 lies beyond the 234 pixels of the slider. The seek stops a little short of the end,
  // and a position just under 200000 ms rounds down to 99 percent.
  QTest::mouseRelease(form->pbposition, Qt::LeftButton, {}, QPoint(400, 8));
  EXPECT_EQ(form->pbposition->value(), 99);
  EXPECT_EQ(form->Channel()->State(), chPlaying);
  EXPECT_GE(form->Channel()->GetPosition(), 200000 - kEndLeadMs);
  // The two runs bracket the end: still playing after 300 ms, stopped at some point in the 2000 ms
  // that follow.
  Rig.Run(*form, 300);
  EXPECT_EQ(form->Channel()->State(), chPlaying) << "the end is heard";
  Rig.Run(*form, 2000);
  EXPECT_EQ(form->Channel()->State(), chStopped) << "then it ends as at the end of the file";
  EXPECT_EQ(form->pbposition->value(), 0);
  QTest::mousePress(form->pbposition, Qt::LeftButton, {}, QPoint(200, 8));
  // A negative x is held at the start of the track. The channel had stopped by itself, so this
  // also shows that a seek starts playback from there.
  QTest::mouseRelease(form->pbposition, Qt::LeftButton, {}, QPoint(-40, 8));
  EXPECT_EQ(form->pbposition->value(), 0);
  EXPECT_EQ(form->Channel()->State(), chPlaying);
  EXPECT_LT(form->Channel()->GetPosition(), 700);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(PlayerTest, AReadersNoticeShowsAnInformationBoxOnceTheEventLoopRuns) {
  auto form = MakeForm();
  // Sent from another thread, as a reader might do. The join completes it before the second notice
  // is sent, which fixes the order of the two boxes.
  std::thread worker([] { tvx::Notify("The file's tags could not be read."); });
  worker.join();
  tvx::Notify("Second notice.");
  EXPECT_TRUE(Boxes.Boxes.empty()) << "not inside the engine's call";
  QCoreApplication::processEvents();
  ASSERT_EQ(Boxes.Boxes.size(), 2u);
  EXPECT_FALSE(Boxes.Boxes[0].error);
  EXPECT_EQ(Boxes.Boxes[0].text, "The file's tags could not be read.");
  EXPECT_EQ(Boxes.Boxes[1].text, "Second notice.");
}

TEST_F(PlayerTest, TabWalksThePositionSliderThenTheEffectSliders) {
  auto form = MakeForm();
  QWidget* expected[] = {form->pbposition, form->speed_bar,  form->tempo_bar,
                         form->pitch_bar,  form->treble_bar, form->bass_bar};
  for (size_t i = 1; i < std::size(expected); ++i) {
    // Widgets that do not take Tab are in Qt's focus chain too, so they are skipped. The chain is
    // a ring, so the walk comes round to a widget that does take it. Five neighbouring pairs are
    // checked, which together give the full order.
    QWidget* next = expected[i - 1]->nextInFocusChain();
    while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    EXPECT_EQ(next, expected[i]) << i;
  }
  EXPECT_EQ(form->pbposition->toolTip(), "Position (Left/Right: 5 s, Shift: 1 s, Home: start)");
  EXPECT_EQ(form->trackvolume->toolTip(), "Volume");
  EXPECT_EQ(form->bpmLabel->toolTip(),
            "Beats per minute (BPM)\nShift+click or T, four times or more: tap the tempo");
}

TEST_F(PlayerTest, EndOfFileRewindsAndPlayStartsAgain) {
  const std::string path = ToneFile(Dir, "short.wav", 0.6);
  auto form = MakeForm({Q(path)});
  form->PlayButton->click();
  // Stops soon after the end is reached, and after 100 × 20 ms = 2 s at the latest, so a channel
  // that failed to stop would give a failed check and not an endless loop.
  for (int i = 0; i < 100 && form->Channel()->State() == chPlaying; ++i) Rig.Run(*form, 20);
  ASSERT_EQ(form->Channel()->State(), chStopped) << "the end of the file stops the channel";
  EXPECT_EQ(form->timelabel->text(), "00:00:00");
  EXPECT_EQ(form->pbposition->value(), 0);
  EXPECT_EQ(form->Channel()->Reader()->GetBlockAvailable(), 0u);

  form->PlayButton->click();
  EXPECT_EQ(form->Channel()->State(), chPlaying);
  // The whole song is 600 ms, so a smaller position shows that Play began again from the start.
  EXPECT_LT(form->Channel()->GetPosition(), 600);
  Rig.Run(*form, 100);
  EXPECT_EQ(form->timelabel->text(), "00:00:00");
}

TEST_F(PlayerTest, EffectControlsSetTheirLabelsAndTheProcessing) {
  auto form = MakeForm();
  // The label texts show each slider's unit. Pitch counts tenths of a semitone, with no decimal
  // for whole ones: 15 gives +1.5 and -120 gives -12. Treble has 20 steps to a percent and bass
  // 100, both cut toward zero, so treble 19 still reads +0 and bass 150 reads +1.
  struct TCase {
    TSlider* slider;
    TaaLabel* label;
    int value;
    const char* text;
  } cases[] = {
      {form->speed_bar, form->shift_label, 0, "+0%"},
      {form->speed_bar, form->shift_label, -50, "-50%"},
      {form->speed_bar, form->shift_label, 100, "+100%"},
      {form->tempo_bar, form->tempo_label, -10, "-10%"},
      {form->tempo_bar, form->tempo_label, 35, "+35%"},
      {form->pitch_bar, form->scale_label, 0, "+0 st"},
      {form->pitch_bar, form->scale_label, 15, "+1.5 st"},
      {form->pitch_bar, form->scale_label, -120, "-12 st"},
      {form->pitch_bar, form->scale_label, 1, "+0.1 st"},
      {form->pitch_bar, form->scale_label, 119, "+11.9 st"},
      {form->pitch_bar, form->scale_label, -5, "-0.5 st"},
      {form->treble_bar, form->treble_label, 2000, "+100 %"},
      {form->treble_bar, form->treble_label, 19, "+0 %"},
      {form->bass_bar, form->bass_label, 10000, "+100 %"},
      {form->bass_bar, form->bass_label, 150, "+1 %"},
  };
  for (const TCase& c : cases) {
    c.slider->setValue(c.value == 0 ? 1 : 0);  // a change, so the handler runs
    c.slider->setValue(c.value);
    EXPECT_EQ(c.label->text(), c.text) << c.value;
  }
  // These are the values of the last treble and bass rows in the table, so reordering the rows
  // changes what must be expected here.
  EXPECT_EQ(form->Chain()->TrebleEnhancer().GetVolume(0), 19);
  EXPECT_EQ(form->Chain()->BassEnhancer().GetVolume(0), 150);

  // The channel's scale runs from -10000, silent, to 0, full level. The knob is not linear on it:
  // half way gives -752, not -5000.
  form->trackvolume->setValue(0);
  EXPECT_EQ(form->Channel()->Volume(), -10000);
  form->trackvolume->setValue(10000);
  EXPECT_EQ(form->Channel()->Volume(), 0);
  form->trackvolume->setValue(5000);
  EXPECT_EQ(form->Channel()->Volume(), -752);

  // Opening a file gives the channel the knob's level again, not full level.
  const std::string path = ToneFile(Dir, "song.wav", 0.5);
  form->openfile(Q(path));
  EXPECT_EQ(form->Channel()->Volume(), -752);
  EXPECT_EQ(form->trackvolume->value(), 5000);
}

// Every effect slider moves 1 % of its range per notch or arrow and 10 % per
// page, sends its own range's values, and a double click puts it back at 0.
TEST_F(PlayerTest, EffectSlidersStepByAPercentAndADoubleClickResetsThem) {
  auto form = MakeForm();
  using S = TEffectSettings;
  struct TCase {
    const char* name;
    TSlider* slider;
    TEffectRange range;
  } cases[] = {{"speed", form->speed_bar, S::kSpeedRange},
               {"tempo", form->tempo_bar, S::kTempoRange},
               {"pitch", form->pitch_bar, S::kPitchRange},
               {"treble", form->treble_bar, S::kTrebleRange},
               {"bass", form->bass_bar, S::kBassRange}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A range of 2000 moves 20 per arrow and 200 per page. From 0, Up and then Page Up must
    // therefore reach 220. A range below 100 would give a step of zero, which the minimum of 1
    // prevents.
    const int span = c.range.hi - c.range.lo;
    EXPECT_EQ(c.slider->minimum(), c.range.lo) << "the values sent stay the range's";
    EXPECT_EQ(c.slider->maximum(), c.range.hi);
    c.slider->setFocus();
    QTest::keyClick(c.slider, Qt::Key_Up);
    EXPECT_EQ(c.slider->value(), std::max(1, span / 100));
    QTest::keyClick(c.slider, Qt::Key_PageUp);
    EXPECT_EQ(c.slider->value(), std::max(1, span / 100) + span / 10);
    QTest::mouseDClick(c.slider, Qt::LeftButton, {}, c.slider->rect().center());
    EXPECT_EQ(c.slider->value(), 0) << "a double click resets";
  }
  form->treble_bar->setValue(0);
  QTest::keyClick(form->treble_bar, Qt::Key_Up);
  EXPECT_EQ(form->treble_label->text(), "+1 %") << "one notch is one percent";
  // Follows the notch past the label into the chain's settings, where the level is kept in slider
  // steps and not in percent.
  EXPECT_EQ(form->Chain()->Settings().trebleLevel, TEffectSettings::kTrebleLevelsPerPercent);
}

TEST_F(PlayerTest, TheTransportShowsItsStateAndPauseToggles) {
  const std::string path = ToneFile(Dir, "song.wav", 3.0);
  auto form = MakeForm({Q(path)});
  EXPECT_FALSE(form->PlayButton->isLit());
  form->PlayButton->click();
  Rig.Run(*form, 100);
  EXPECT_TRUE(form->PlayButton->isLit());
  EXPECT_FALSE(form->PauseButton->isLit());
  form->PauseButton->click();
  EXPECT_EQ(form->Channel()->State(), chPaused);
  EXPECT_TRUE(form->PauseButton->isLit());
  EXPECT_FALSE(form->PlayButton->isLit());
  // Read while paused, so the later larger value can come only from the resumed play.
  const int32_t at = form->Channel()->GetPosition();
  form->PauseButton->click();
  EXPECT_EQ(form->Channel()->State(), chPlaying) << "Pause again resumes";
  Rig.Run(*form, 100);
  EXPECT_GT(form->Channel()->GetPosition(), at);
  form->StopButton->click();
  // The lights follow the display ticks, which come every 25 ms, so 40 ms is long enough for at
  // least one.
  Rig.Run(*form, 40);
  EXPECT_FALSE(form->PlayButton->isLit());
  EXPECT_FALSE(form->PauseButton->isLit());
}

TEST_F(PlayerTest, PlayWithNoFileOffersTheOpenDialog) {
  const std::string path = ToneFile(Dir, "chosen.wav", 1.0);
  auto form = MakeForm();
  bool offered = false;
  // The click on Play does not return while the dialog is open, so the answer has to be arranged
  // first. The timer fires inside the dialog's own event loop. The lambda may capture locals by
  // reference because the test is still waiting in click() when it runs.
  QTimer::singleShot(0, form->OpenDialog, [&] {
    offered = form->OpenDialog->isVisible();
    auto* edit = form->OpenDialog->findChild<QLineEdit*>("fileNameEdit");
    // Without this field the test cannot type a name. It closes the dialog so that click() returns
    // and the checks below fail, where otherwise the test would hang.
    if (!edit) return form->OpenDialog->reject();
    QTest::qWait(100);  // the folder's listing settles first
    edit->setText(Q(path));
    QTest::keyClick(edit, Qt::Key_Return);
    // If Return was not accepted the dialog is still open, and closing it lets the test go on to
    // its checks.
    if (form->OpenDialog->isVisible()) form->OpenDialog->reject();
  });
  form->PlayButton->click();
  EXPECT_TRUE(offered);
  EXPECT_TRUE(Boxes.Boxes.empty()) << "no \"No file opened\" box";
  EXPECT_EQ(form->Channel()->FileName(), path);
}

TEST_F(PlayerTest, TheOpenDialogOffersEveryKindTheReadersTakeFirst) {
  auto form = MakeForm();
  const QStringList filters = form->OpenDialog->nameFilters();
  ASSERT_GE(filters.size(), 3);
  for (const char* ext :
       {"*.mp3", "*.wav", "*.wma", "*.flac", "*.ogg", "*.opus", "*.m4a", "*.aac", "*.aiff"})
    EXPECT_TRUE(filters.front().contains(ext)) << ext;
  // 23 is the length of the expected opening words, bracket included.
  EXPECT_EQ(filters.front().left(23), "All supported formats (") << "one list of what is supported";
  EXPECT_EQ(filters.mid(1, 3),
            QStringList({"MP3 Files (*.mp3)", "WAV Files (*.wav)", "WMA Files (*.wma)"}));
  EXPECT_EQ(filters.back(), "All files (*)");
}

// The clicks come through the window, as the window system delivers them, so
// that they reach the label only if the label takes the mouse at all.
TEST_F(PlayerTest, AClickOnTheTimeShowsElapsedRemainingThenTotal) {
  const std::string path = ToneFile(Dir, "song.wav", 65.0);
  auto form = MakeForm({Q(path)});
  // The clicks go to the native window, which has to be on the screen before it can pass them on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const QPoint onLabel = form->timelabel->geometry().center();
  ASSERT_EQ(form->childAt(onLabel), form->timelabel) << "the label is what lies under the mouse";
  EXPECT_EQ(form->timelabel->toolTip(), "Time played; click for the time left");
  form->PlayButton->click();
  Rig.Run(*form, 2000);
  form->PauseButton->click();  // the time stands still while it is read
  const auto at = static_cast<int32_t>(form->HeardPositionMs());
  // At least a full second, so that the time played cannot be mistaken for a label still at zero.
  ASSERT_GE(at, 1000);
  // Calls the display handler directly, so the label shows the paused position before it is
  // compared.
  form->Timer1Timer();
  EXPECT_EQ(form->timelabel->text(), FormatPlayTime(at));
  // With 2000 ms played the three clicks would show -00:01:03, 00:01:05 and 00:00:02. The last is
  // the starting view again, so the cycle is closed.
  const struct {
    QString text, tip;
  } cycle[] = {
      {"-" + FormatPlayTime(65000 - at), "Time left; click for the song's length"},
      {"00:01:05", "Song length; click for the time played"},
      {FormatPlayTime(at), "Time played; click for the time left"},
  };
  const QPoint placed = form->pos();
  for (const auto& step : cycle) {
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, onLabel);
    EXPECT_EQ(form->timelabel->text(), step.text);
    EXPECT_EQ(form->timelabel->toolTip(), step.tip);
  }
  EXPECT_EQ(form->pos(), placed) << "a click on the time is no window drag";
}

// While the thumb is dragged the time shows where it would land.
TEST_F(PlayerTest, DraggingTheThumbPreviewsTheTime) {
  const std::string path = ToneFile(Dir, "ten.wav", 100.0, 8000, 1);
  auto form = MakeForm({Q(path)});
  // The press has to land on the thumb to begin a drag; elsewhere on the track it would be a click
  // that seeks.
  const QPoint thumb = form->pbposition->thumbRect().center();
  QTest::mousePress(form->pbposition, Qt::LeftButton, {}, thumb);
  // A move event has no button of its own, and the held left button is what makes it a drag. The
  // target is half the slider's width to the right of the thumb.
  QMouseEvent move(QEvent::MouseMove, QPointF(form->pbposition->width() / 2 + thumb.x(), 8),
                   form->pbposition->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(form->pbposition, &move);
  ASSERT_TRUE(form->pbposition->isTracking());
  EXPECT_GT(form->pbposition->value(), 0);
  // The button is not released, so no seek has taken place and the label can get this time only
  // from the thumb. At a value of 50 it would show 50 s of the 100.
  EXPECT_EQ(form->timelabel->text(),
            FormatPlayTime(ThumbSeekTarget(100000, form->pbposition->value())));
}

}  // namespace
}  // namespace tvx::app
