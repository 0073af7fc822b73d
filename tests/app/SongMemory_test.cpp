// Settings per song: the bounded store, the content key, and the window's
// "Remember settings per song" putting a song's controls back when it is
// opened again, under another name too.
#include "app/SongMemory.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <filesystem>

#include "PlayerRig.h"
#include "app/PlayerRules.h"
#include "app/player.h"
#include "support/Fixtures.h"
#include "widgets/aaLabel.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using test::TFakeRig;
using test::TRecordedBoxes;
using tvx::test::TTempDir;

// Tempo is the negative of speed and the other fields differ from each other, so two fields
// swapped on the way to the store or back would show. Settings(10) gives speed 10 and tempo -10.
TSongSettings Settings(int32_t speed) {
  TSongSettings s;
  s.speed = speed;
  s.tempo = -speed;
  s.pitch = 3;
  s.treble = 40;
  s.bass = 500;
  s.volume = 6000;
  s.loopFromMs = 1000;
  s.loopToMs = 2500;
  return s;
}

TEST(SongMemoryTest, HoldsTheMostRecentSongsOnly) {
  TSongMemory memory(3);
  for (int i = 0; i < 3; ++i) memory.Put("song" + std::to_string(i), Settings(i));
  // Find counts as a use. After the three puts the order is song2, song1, song0; this lookup makes
  // it song0, song2, song1, so song1 is the one that song3 pushes out.
  ASSERT_TRUE(memory.Find("song0"));  // now the most recent
  memory.Put("song3", Settings(3));
  EXPECT_EQ(memory.Size(), 3u);
  EXPECT_FALSE(memory.Find("song1")) << "the least recent went";
  for (const char* kept : {"song0", "song2", "song3"}) EXPECT_TRUE(memory.Find(kept)) << kept;
  memory.Put("song2", Settings(20));  // an update is no new song
  EXPECT_EQ(memory.Size(), 3u);
  EXPECT_EQ(memory.Find("song2")->speed, 20);
}

TEST(SongMemoryTest, LinesReadBackInTheirOrderWithinTheBound) {
  TSongMemory memory;
  // With room for 500, the 600 puts leave song100 to song599. That makes song99 the newest one
  // dropped, and song599 carries speed 599 % 100 = 99.
  for (int i = 0; i < 600; ++i) memory.Put("song" + std::to_string(i), Settings(i % 100));
  EXPECT_EQ(memory.Size(), TSongMemory::kDefaultCapacity);
  std::vector<std::string> lines = memory.Lines();
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front().rfind("song599 ", 0), 0u) << "most recent first";
  // Placed second, so that a parser stopping at the first bad line would lose almost the whole
  // list and not just its tail.
  lines.insert(lines.begin() + 1, "not a song line");
  TSongMemory back = TSongMemory::Parse(lines);
  EXPECT_EQ(back.Lines(), memory.Lines()) << "an unreadable line is skipped";
  EXPECT_EQ(back.Find("song599"), Settings(599 % 100));
  EXPECT_FALSE(back.Find("song99"));

  // A longer stored list (another build's bound) keeps its most recent songs.
  TSongMemory small = TSongMemory::Parse(memory.Lines(), 10);
  // The ten kept are song599 down to song590, which makes song589 the first one out.
  EXPECT_EQ(small.Size(), 10u);
  EXPECT_TRUE(small.Find("song599"));
  EXPECT_TRUE(small.Find("song590"));
  EXPECT_FALSE(small.Find("song589"));
}

TEST(SongMemoryTest, TheKeyFollowsTheContentNotTheName) {
  TTempDir dir;
  // Longer than two key spans, so that the middle is outside both.
  std::vector<uint8_t> bytes(300 * 1024);
  // The i / 251 term shifts the pattern as it goes; i * 7 alone would repeat every 256 bytes and
  // make distant parts of the file identical.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const std::string a = dir.File("a.wav"), b = dir.File("b.wav");
  tvx::test::WriteFile(a, bytes.data(), bytes.size());
  tvx::test::WriteFile(b, bytes.data(), bytes.size());
  const std::string key = SongKeyOf(QString::fromStdString(a));
  // A file that cannot be read gives an empty key, so without this check two failed reads would
  // pass as two equal keys.
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(SongKeyOf(QString::fromStdString(b)), key);

  // One byte near the start and one near the end, each flipped in a fresh copy so that a single
  // byte differs from the original. A change in the middle is not tried here, since it lies
  // outside both spans.
  for (size_t at : {size_t{10}, bytes.size() - 10}) {
    std::vector<uint8_t> changed = bytes;
    changed[at] ^= 0xFF;
    tvx::test::WriteFile(b, changed.data(), changed.size());
    EXPECT_NE(SongKeyOf(QString::fromStdString(b)), key) << "byte " << at;
  }
  bytes.pop_back();
  tvx::test::WriteFile(b, bytes.data(), bytes.size());
  EXPECT_NE(SongKeyOf(QString::fromStdString(b)), key) << "another size";
  EXPECT_TRUE(SongKeyOf(QString::fromStdString(dir.File("missing.wav"))).empty());
}

// Runs real player forms on the fake rig, with the settings redirected into a temporary folder.
// Forms are locals of the tests, so they are destroyed before the rig and folder they use.
class SongMemoryWindowTest : public testing::Test {
 protected:
  // The settings of this test alone: ctest runs other test processes at the
  // same time over the same settings folder.
  void SetUp() override {
    // The configuration is global to the process, so it is reset to keep one test's changes out of
    // the next.
    config = TConfig{};
    {
      const QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganization(),
                            SettingsApplication());
      // Two steps up from the settings file: the first drops the file name, the second the
      // organization's folder. What is left is the base path that setPath takes, kept for
      // TearDown.
      FSettingsPath = QFileInfo(QFileInfo(store.fileName()).absolutePath()).absolutePath();
    }
    // setPath affects only QSettings objects created afterwards, so this has to come before a test
    // makes a form or a store.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(Dir.File("config")));
  }

  void TearDown() override {
    // The path is process-wide; left alone, it would point later tests at a temporary folder that
    // goes with this fixture.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettingsPath);
  }

  // The pitch of the tone is what tells songs apart: keys follow content, so two songs made with
  // the same hz would share one entry.
  std::string Song(const std::string& name, double hz) {
    const std::string path = Dir.File(name);
    tvx::test::WriteWav16(path, 8000, 1, tvx::test::Tone16(8000, 1, 3.0, hz));
    return path;
  }

  std::unique_ptr<TPlayerForm> MakeForm() {
    auto form = std::make_unique<TPlayerForm>(QStringList{}, Rig.Seams());
    form->show();
    return form;
  }

  static QAction* RememberAction(TPlayerForm& form) {
    return form.findChild<QAction*>(QStringLiteral("rememberPerSong"));
  }

  // Goes through the sliders, as a user would, and leaves out the loop points in s, which have a
  // test of their own.
  static void SetControls(TPlayerForm& form, const TSongSettings& s) {
    form.speed_bar->setValue(s.speed);
    form.tempo_bar->setValue(s.tempo);
    form.pitch_bar->setValue(s.pitch);
    form.treble_bar->setValue(s.treble);
    form.bass_bar->setValue(s.bass);
    form.trackvolume->setValue(s.volume);
  }

  static void ExpectControls(TPlayerForm& form, const TSongSettings& s) {
    EXPECT_EQ(form.speed_bar->value(), s.speed);
    EXPECT_EQ(form.tempo_bar->value(), s.tempo);
    EXPECT_EQ(form.pitch_bar->value(), s.pitch);
    EXPECT_EQ(form.treble_bar->value(), s.treble);
    EXPECT_EQ(form.bass_bar->value(), s.bass);
    EXPECT_EQ(form.trackvolume->value(), s.volume);
    EXPECT_EQ(form.Channel()->Volume(), KnobVolume(s.volume)) << "the level reached the channel";
  }

  TTempDir Dir;
  TRecordedBoxes Boxes;
  TFakeRig Rig;
  QString FSettingsPath;
};

TEST_F(SongMemoryWindowTest, TheStoreWritesOnFlushAndWhenItGoes) {
  {
    TSongMemoryStore store;
    store.Load();
    store.Put("a", Settings(1));
    // LoadSongMemory reads the saved settings afresh, so it shows what was written and not what
    // the store holds in memory.
    EXPECT_EQ(LoadSongMemory().Size(), 0u) << "nothing written per change";
    store.Flush();
    EXPECT_EQ(LoadSongMemory().Find("a"), Settings(1));
    // No Flush follows, which leaves the end of the scope as the only thing that can write this
    // one.
    store.Put("b", Settings(2));
  }
  TSongMemory back = LoadSongMemory();
  EXPECT_EQ(back.Find("b"), Settings(2)) << "written when the store went";
  EXPECT_EQ(back.Find("a"), Settings(1));
}

TEST_F(SongMemoryWindowTest, TheOptionIsInTheMenuAndOffByDefault) {
  auto form = MakeForm();
  QAction* remember = RememberAction(*form);
  ASSERT_NE(remember, nullptr);
  EXPECT_EQ(remember->text(), "Remember settings per song");
  EXPECT_TRUE(remember->isCheckable());
  EXPECT_FALSE(remember->isChecked());
  remember->setChecked(true);
  EXPECT_TRUE(RememberPerSong()) << "kept in the settings";
  // The temporary form lives to the end of the full expression, so the action it owns is still
  // valid when isChecked runs.
  EXPECT_TRUE(RememberAction(*MakeForm())->isChecked()) << "and read at the next start";
}

TEST_F(SongMemoryWindowTest, OffAnOpenNeitherResetsNorChangesTheControls) {
  const std::string a = Song("a.wav", 330), b = Song("b.wav", 440);
  auto form = MakeForm();
  form->openfile(QString::fromStdString(a));
  SetControls(*form, Settings(10));
  form->openfile(QString::fromStdString(b));
  SetControls(*form, Settings(30));
  form->openfile(QString::fromStdString(a));
  // The 30 set while b was open stays; a's earlier 10 is not brought back.
  EXPECT_EQ(form->speed_bar->value(), 30);
  EXPECT_EQ(form->Channel()->Volume(), KnobVolume(form->trackvolume->value()))
      << "an open plays at the knob's level";
}

TEST_F(SongMemoryWindowTest, ASongKeepsItsSettingsUnderANewNameAndAcrossRuns) {
  const std::string a = Song("a.wav", 330), b = Song("b.wav", 440);
  {
    // The scope ends the first run. The form has to be gone before the next one is made, so that
    // b's settings, with no later open to save them, are in the store.
    auto form = MakeForm();
    RememberAction(*form)->setChecked(true);
    form->openfile(QString::fromStdString(a));
    SetControls(*form, Settings(10));
    form->openfile(QString::fromStdString(b));
    SetControls(*form, Settings(30));
  }
  const std::string renamed = Dir.File("moved.wav");
  // Renaming keeps the bytes and so the key, which is how the new name finds a's settings.
  std::filesystem::rename(a, renamed);

  auto form = MakeForm();  // a new run reads the store
  form->openfile(QString::fromStdString(renamed));
  TSongSettings expected = Settings(10);
  ExpectControls(*form, expected);
  EXPECT_EQ(form->shift_label->text(), "+10%") << "the sliders' handlers ran";
  form->openfile(QString::fromStdString(b));
  ExpectControls(*form, Settings(30));
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// A song opened and left as it was is not stored: it would come back next
// time with the song before's settings.
TEST_F(SongMemoryWindowTest, ASongNotChangedWhileLoadedIsNotStored) {
  const std::string a = Song("a.wav", 330), b = Song("b.wav", 440), c = Song("c.wav", 550);
  {
    auto form = MakeForm();
    RememberAction(*form)->setChecked(true);
    form->openfile(QString::fromStdString(a));
    SetControls(*form, Settings(10));
    form->openfile(QString::fromStdString(b));  // opened, played, left alone
    // Playing b shows that being heard is not enough to store a song; only a change to its
    // controls is.
    form->buttonPlayClick();
    Rig.Run(*form, 200);
    form->openfile(QString::fromStdString(c));
    // The controls still stand where a left them, with tempo at -10, so this single move to 25 is
    // the change that gets c stored.
    form->tempo_bar->setValue(25);
  }
  TSongMemory stored = LoadSongMemory();
  EXPECT_FALSE(stored.Find(SongKeyOf(QString::fromStdString(b)))) << "b was never changed";
  const std::optional<TSongSettings> first = stored.Find(SongKeyOf(QString::fromStdString(a)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->speed, 10);
  const std::optional<TSongSettings> third = stored.Find(SongKeyOf(QString::fromStdString(c)));
  ASSERT_TRUE(third) << "a change while it is loaded stores it";
  EXPECT_EQ(third->tempo, 25);
}

// The A-B loop is part of a song's settings: opening another song keeps the
// first one's loop, and it comes back, looping, when the first is reopened.
TEST_F(SongMemoryWindowTest, ASongKeepsItsLoop) {
  const std::string a = Song("a.wav", 330), b = Song("b.wav", 440);
  auto form = MakeForm();
  RememberAction(*form)->setChecked(true);
  form->openfile(QString::fromStdString(a));
  form->SetLoopPoints({200, 700, true});
  form->openfile(QString::fromStdString(b));
  // A negative bMs means that no end point is set.
  EXPECT_LT(form->LoopPoints().bMs, 0) << "the other song has no loop";
  form->openfile(QString::fromStdString(a));
  // Read without touching the form since the reopen, so both the points and the looping state can
  // come only from what was kept for a.
  const TPlayerForm::TLoopPoints back = form->LoopPoints();
  EXPECT_EQ(back.aMs, 200);
  EXPECT_EQ(back.bMs, 700);
  EXPECT_TRUE(back.on);
}

}  // namespace
}  // namespace tvx::app
