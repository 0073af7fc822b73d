// The speed trainer from the window, driven as a user does: the dialog's
// boxes typed into and its buttons clicked, the loop's L key, the tempo
// slider moved while the trainer plays; the tempo label shows the pass heard.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "PlayerRig.h"
#include "app/TrainerDialog.h"
#include "app/player.h"
#include "chain/ProcessChain.h"
#include "support/Fixtures.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using test::TFakeRig;
using test::TRecordedBoxes;
using tvx::test::TTempDir;

const QString kNeedsLoop =
    QStringLiteral("The trainer needs an A-B loop: set A and B first ([ and ]).");

class PlayerTrainerTest : public testing::Test {
 protected:
  void SetUp() override {
    config = TConfig{};
    const std::string path = Dir.File("song.wav");
    tvx::test::WriteWav16(path, 8000, 1, tvx::test::Tone16(8000, 1, 6.0, 330.0));
    Form = std::make_unique<TPlayerForm>(QStringList{QString::fromStdString(path)}, Rig.Seams());
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->PlayButton->setFocus();
    Form->findChild<QAction*>(QStringLiteral("trainerAction"))->trigger();
    Dialog = Form->TrainerDialog();
    ASSERT_TRUE(Dialog && Dialog->isVisible());
  }
  // Types a value over the box's own, as a user selecting it and typing.
  static void Type(QSpinBox* box, int value) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Tab);
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void LoopOneSecond() { Form->SetLoopPoints({1000, 2000, true}); }
  QString Label() const { return Form->tempo_label->text(); }

  TTempDir Dir;
  TRecordedBoxes Boxes;
  TFakeRig Rig;
  std::unique_ptr<TPlayerForm> Form;
  TTrainerDialog* Dialog = nullptr;
};

// Off until asked; without a loop the dialog says so and sets nothing. On a
// loop Start gives the deck the plan typed, the label follows the passes
// heard while the slider keeps the user's tempo, and Stop brings it back.
TEST_F(PlayerTrainerTest, StartsOnTheLoopWithTheDialogsPlanAndStops) {
  EXPECT_FALSE(Form->Deck().Trainer().On);
  EXPECT_EQ(Dialog->StateLabel()->text(), kNeedsLoop);
  EXPECT_EQ(Dialog->StartBox()->value(), -30);
  EXPECT_EQ(Dialog->StepBox()->value(), 5);
  EXPECT_EQ(Dialog->PassesBox()->value(), 2);
  EXPECT_EQ(Dialog->TargetBox()->value(), 0);
  Click(Dialog->StartButton());
  EXPECT_FALSE(Form->Deck().Trainer().On);
  EXPECT_EQ(Dialog->StateLabel()->text(), kNeedsLoop);
  EXPECT_EQ(Label(), "+0%");

  LoopOneSecond();
  EXPECT_EQ(Dialog->StateLabel()->text(), "Trains on the A-B loop.");
  Type(Dialog->StartBox(), -10);
  Type(Dialog->PassesBox(), 1);
  Form->buttonPlayClick();
  const QRect labelPlace = Form->tempo_label->geometry();
  const QFont labelFont = Form->tempo_label->font();
  Click(Dialog->StartButton());
  TTrainerReadout r = Form->Deck().Trainer();
  ASSERT_TRUE(r.On);
  EXPECT_EQ(r.TempoPercent, -10);
  EXPECT_EQ(r.PassesLeft, 1);
  EXPECT_EQ(Form->Chain()->Settings().tempoPercent, -10);
  EXPECT_EQ(Label(), QString::fromUtf8("-10%\u2009\u00b7\u20091 to go"));
  EXPECT_TRUE(Dialog->StopButton()->isEnabled());

  // The slider moved while training: the label stays the trainer's.
  Form->tempo_bar->setValue(12);
  EXPECT_EQ(Label(), QString::fromUtf8("-10%\u2009\u00b7\u20091 to go"));
  // Two passes of a second at -10 % and -5 %, then the target.
  for (int ms = 0; ms < 6000 && !Form->Deck().Trainer().AtTarget; ms += 100) Rig.Run(*Form, 100);
  Rig.Run(*Form, 300);
  r = Form->Deck().Trainer();
  ASSERT_TRUE(r.AtTarget);
  EXPECT_EQ(Label(), QString::fromUtf8("+0%\u2009\u00b7\u2009target"));
  EXPECT_EQ(Form->tempo_bar->value(), 12);

  Click(Dialog->StopButton());
  EXPECT_FALSE(Form->Deck().Trainer().On);
  EXPECT_EQ(Label(), "+12%");
  EXPECT_EQ(Form->tempo_label->geometry(), labelPlace) << "the label's room is given back";
  EXPECT_EQ(Form->tempo_label->font(), labelFont);
  EXPECT_EQ(Form->Chain()->Settings().tempoPercent, 12);
  EXPECT_FALSE(Dialog->StopButton()->isEnabled());
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// The loop turned off (L) or cleared ends the trainer as Stop does.
TEST_F(PlayerTrainerTest, TheLoopEndingEndsTheTrainer) {
  const struct {
    const char* how;
    std::function<void(TPlayerForm&)> end;
  } ways[] = {{"L", [](TPlayerForm& f) { QTest::keyClick(f.PlayButton, Qt::Key_L); }},
              {"Clear loop", [](TPlayerForm& f) { f.ClearLoop(); }}};
  for (const auto& w : ways) {
    LoopOneSecond();
    Click(Dialog->StartButton());
    ASSERT_TRUE(Form->Deck().Trainer().On) << w.how;
    EXPECT_EQ(Label(), QString::fromUtf8("-30%\u2009\u00b7\u200911 to go")) << w.how;
    w.end(*Form);
    EXPECT_FALSE(Form->TrainerRunning()) << w.how;
    EXPECT_FALSE(Form->Deck().Trainer().On) << w.how;
    EXPECT_EQ(Label(), "+0%") << w.how;
    EXPECT_EQ(Form->Chain()->Settings().tempoPercent, 0) << w.how;
    EXPECT_EQ(Dialog->StateLabel()->text(), kNeedsLoop) << w.how;
  }
}

// A plan that cannot run is refused with its reason and nothing is set; a
// refusal while the trainer runs leaves it running.
TEST_F(PlayerTrainerTest, ABadPlanIsRefusedWithItsReason) {
  LoopOneSecond();
  const struct {
    QSpinBox* box;
    int value;
    const char* reason;
  } cases[] = {{Dialog->StepBox(), 0, "the tempo step must be above 0"},
               {Dialog->PassesBox(), 0, "a step needs at least one pass"}};
  for (const auto& c : cases) {
    const int kept = c.box->value();
    Type(c.box, c.value);
    Click(Dialog->StartButton());
    EXPECT_FALSE(Form->Deck().Trainer().On) << c.reason;
    EXPECT_EQ(Dialog->StateLabel()->text(), c.reason);
    EXPECT_EQ(Label(), "+0%") << c.reason;
    Type(c.box, kept);
  }
  Click(Dialog->StartButton());
  ASSERT_TRUE(Form->Deck().Trainer().On);
  Type(Dialog->StepBox(), 0);
  Click(Dialog->StartButton());
  EXPECT_EQ(Dialog->StateLabel()->text(), "the tempo step must be above 0");
  EXPECT_TRUE(Form->Deck().Trainer().On);
  EXPECT_EQ(Form->Deck().Trainer().TempoPercent, -30);
  EXPECT_TRUE(Dialog->StopButton()->isEnabled());
}

}  // namespace
}  // namespace tvx::app
