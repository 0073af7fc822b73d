// The settings store between runs and the help launcher.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <filesystem>

#include "DialogsRig.h"
#include "app/dialogs/utils.h"
#include "support/Fixtures.h"

namespace tvx::app {
namespace {

class Settings : public testing::Test {
 protected:
  void SetUp() override {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Quellbrook", "Tonvarix");
    store.clear();
    store.sync();
  }
};

TEST_F(Settings, FirstStartTakesTheProgramFolderAndWritesBothValuesAtExit) {
  TConfig record;
  LoadConfig(record);
  const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/";
  EXPECT_EQ(record.path, folder);
  EXPECT_EQ(record.recent, folder);

  SaveConfig(record);
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Quellbrook", "Tonvarix");
  EXPECT_EQ(store.value("Settings/path").toString().toStdString(), folder);
  EXPECT_EQ(store.value("Settings/recent").toString().toStdString(), folder);
}

TEST_F(Settings, RoundTripKeepsStoredValuesEvenEmptyOnes) {
  TConfig saved;
  saved.path = "/opt/old place/";  // a moved program keeps its first folder
  saved.recent = "/home/user/Music/";
  saved.bitrate = 320;
  SaveConfig(saved);

  TConfig loaded;
  LoadConfig(loaded);
  EXPECT_EQ(loaded.path, "/opt/old place/");
  EXPECT_EQ(loaded.recent, "/home/user/Music/");
  EXPECT_EQ(loaded.bitrate, 0);  // not kept between runs

  saved.recent = "";
  SaveConfig(saved);
  LoadConfig(loaded);
  EXPECT_EQ(loaded.recent, "");  // only a missing value falls back
}

TEST_F(Settings, AMissingRecentFallsBackToTheStoredPath) {
  {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Quellbrook", "Tonvarix");
    store.setValue("Settings/path", "/somewhere/");
  }
  TConfig loaded;
  LoadConfig(loaded);
  EXPECT_EQ(loaded.path, "/somewhere/");
  EXPECT_EQ(loaded.recent, "/somewhere/");
}

TEST(Help, FindsTheFileBesideTheProgramThenInstalled) {
  test::TTempDir dir;
  const auto bin = dir.Path() / "bin";
  const auto share = dir.Path() / "share" / "tonvarix";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(share);
  const QString folder = QString::fromStdString(bin.string());

  EXPECT_EQ(HelpFileName(folder), folder + "/tonvarix.html");  // neither: the first name
  test::WriteFile((share / "tonvarix.html").string(), "<html></html>", 13);
  EXPECT_EQ(HelpFileName(folder), QString::fromStdString((share / "tonvarix.html").string()));
  test::WriteFile((bin / "tonvarix.html").string(), "<html></html>", 13);
  EXPECT_EQ(HelpFileName(folder), folder + "/tonvarix.html");
}

TEST(Help, OpensTheFileThroughTheDesktopOrSaysWhyNot) {
  test::TTempDir dir;
  const std::string name = dir.File("help folder/tonvarix.html");  // spaces are fine
  std::filesystem::create_directories(dir.Path() / "help folder");
  {
    rig::TBoxRecorder boxes;
    rig::TOpenerRecorder opener;
    EXPECT_THROW(ShowHelpFile(QString::fromStdString(name)), std::runtime_error);
    EXPECT_TRUE(opener.Opened.empty());
  }

  test::WriteFile(name, "<html></html>", 13);
  {
    rig::TBoxRecorder boxes;
    rig::TOpenerRecorder opener;
    ShowHelpFile(QString::fromStdString(name));
    ASSERT_EQ(opener.Opened.size(), 1u);
    EXPECT_EQ(opener.Opened[0], QUrl::fromLocalFile(QString::fromStdString(name)));
    EXPECT_TRUE(boxes.Boxes.empty());
  }
  {
    rig::TBoxRecorder boxes;
    rig::TOpenerRecorder opener(false);  // no viewer for it
    try {
      ShowHelpFile(QString::fromStdString(name));
      ADD_FAILURE() << "a failed opening must raise";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to open help file " + name);
    }
  }
}

TEST(Help, TheCommandShowsTheErrorBox) {
  // The test binary's folder holds no help file.
  rig::TBoxRecorder boxes;
  rig::TOpenerRecorder opener;
  OpenHelp(nullptr);
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_TRUE(boxes.Boxes[0].error);
  EXPECT_EQ(boxes.Boxes[0].text, "Unable to open help file " + HelpFileName());
  EXPECT_TRUE(opener.Opened.empty());
}

}  // namespace
}  // namespace tvx::app
