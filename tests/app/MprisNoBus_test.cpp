// The media-key service where there is no session bus (CI, a console): it
// takes no name and the window runs as before, without a word.
#include <gtest/gtest.h>

#include <QDBusConnection>

#include "PlayerRig.h"
#include "app/Mpris.h"
#include "app/player.h"
#include "support/Fixtures.h"

namespace tvx::app {
namespace {

TEST(MprisNoBusTest, WithoutABusTheServiceIsSilentAndTheWindowWorks) {
  if (QDBusConnection::sessionBus().isConnected())
    GTEST_SKIP() << "a session bus is present: App.Mpris tests the service on one";
  config = TConfig{};
  test::TRecordedBoxes boxes;
  test::TFakeRig rig;
  tvx::test::TTempDir dir;
  const std::string path = dir.File("song.wav");
  tvx::test::WriteWav16(path, 8000, 1, tvx::test::Tone16(8000, 1, 2.0, 330.0));
  TPlayerForm form(QStringList{QString::fromStdString(path)}, rig.Seams());
  form.show();
  TMpris service(form);
  EXPECT_TRUE(service.ServiceName().isEmpty());
  service.Publish();
  service.Play();
  EXPECT_EQ(form.Channel()->State(), chPlaying);
  rig.Run(form, 200);
  EXPECT_TRUE(boxes.Boxes.empty());
}

}  // namespace
}  // namespace tvx::app
