// The right-click menu's sound entries: the stretch engine and Prevent
// clipping reach the chain, are remembered for the next start, and a change
// while playing goes on from where the listener is.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <cstdlib>

#include "PlayerRig.h"
#include "app/dialogs/utils.h"
#include "app/player.h"
#include "chain/ProcessChain.h"
#include "dsplib/audiodsp.h"
#include "output/cbDSMixer.h"
#include "support/Fixtures.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

QAction* Entry(QWidget& form, const QString& menu, const QString& text) {
  auto* m = form.findChild<QMenu*>(menu);
  if (!m) return nullptr;
  for (QAction* a : m->actions())
    if (a->text() == text) return a;
  return nullptr;
}

class SoundMenu : public testing::Test {
 protected:
  void SetUp() override {
    config = TConfig{};
    // A store of this test's own: ctest runs the tests side by side.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(Dir.File("config")));
    SaveStretchEngine(DSP_ENGINE_FAST);
    SavePreventClipping(false);
    Path = Dir.File("song.wav");
    tvx::test::WriteWav16(Path, 44100, 2, tvx::test::Tone16(44100, 2, 6.0, 330.0));
  }
  tvx::test::TTempDir Dir;
  std::string Path;
  test::TRecordedBoxes Boxes;
  test::TFakeRig Rig;
};

TEST_F(SoundMenu, ChoicesReachTheChainAndAreRememberedForTheNextStart) {
  {
    TPlayerForm form(QStringList{QString::fromStdString(Path)}, Rig.Seams());
    form.show();
    QAction* fine = Entry(form, "engineMenu", "Fine");
    QAction* fast = Entry(form, "engineMenu", "Fast");
    QAction* noClip = Entry(form, "contextMenu", "Prevent clipping");
    ASSERT_TRUE(fine && fast && noClip);
    EXPECT_TRUE(fast->isChecked());
    EXPECT_FALSE(noClip->isChecked());
    EXPECT_EQ(form.Chain()->Settings().engine, DSP_ENGINE_FAST);
    fine->trigger();
    noClip->trigger();
    EXPECT_TRUE(fine->isChecked());
    EXPECT_FALSE(fast->isChecked()) << "one engine at a time";
    EXPECT_EQ(form.Chain()->Settings().engine, DSP_ENGINE_FINE);
    EXPECT_TRUE(form.Chain()->Settings().noClip);
  }
  TPlayerForm again(QStringList{QString::fromStdString(Path)}, Rig.Seams());
  again.show();
  EXPECT_TRUE(Entry(again, "engineMenu", "Fine")->isChecked());
  EXPECT_TRUE(Entry(again, "contextMenu", "Prevent clipping")->isChecked());
  EXPECT_EQ(again.Chain()->Settings().engine, DSP_ENGINE_FINE);
  EXPECT_TRUE(again.Chain()->Settings().noClip);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// The reader runs ahead of the listener by the ring and the engine; after the
// change it is as far ahead again, so the time display neither jumps nor
// loses the time the dropped audio stood for.
TEST_F(SoundMenu, SwitchingEngineWhilePlayingGoesOnFromThePositionHeard) {
  TPlayerForm form(QStringList{QString::fromStdString(Path)}, Rig.Seams());
  form.show();
  form.tempo_bar->setValue(-30);
  form.PlayButton->click();
  Rig.Run(form, 1500);
  for (const char* engine : {"Fine", "Fast"}) {
    SCOPED_TRACE(engine);
    const int32_t before = form.Channel()->GetPosition();
    Entry(form, "engineMenu", engine)->trigger();
    EXPECT_EQ(form.Channel()->State(), chPlaying);
    EXPECT_NEAR(form.Channel()->GetPosition(), before, 150);
    Rig.Run(form, 700);
    EXPECT_GT(form.Channel()->GetPosition(), before + 250) << "it plays on";
  }
  EXPECT_EQ(form.Chain()->Settings().engine, DSP_ENGINE_FAST);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

}  // namespace
}  // namespace tvx::app
