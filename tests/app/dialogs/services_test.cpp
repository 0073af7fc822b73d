// The settings store between runs and the help launcher.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <filesystem>

#include "DialogsRig.h"
#include "app/dialogs/utils.h"
#include "support/Fixtures.h"

namespace tvx::app {
namespace {

class Settings : public testing::Test {
 protected:
  // Empties the store that LoadConfig and SaveConfig use, so no test sees values left by the one
  // before. The test program's main points XDG_CONFIG_HOME at a temporary folder first, which
  // keeps this clear() away from the user's own settings.
  void SetUp() override {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Quellbrook", "Tonvarix");
    store.clear();
    store.sync();
  }
};

TEST_F(Settings, FirstStartTakesTheProgramFolderAndWritesBothValuesAtExit) {
  TConfig record;
  LoadConfig(record);
  // The stored folders end in a separator, which applicationDirPath() does not supply.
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

  // loaded still holds "/home/user/Music/" from the first load, so the empty result below shows
  // that LoadConfig replaced it with the stored empty text.
  saved.recent = "";
  SaveConfig(saved);
  LoadConfig(loaded);
  EXPECT_EQ(loaded.recent, "");  // only a missing value falls back
}

TEST_F(Settings, AMissingRecentFallsBackToTheStoredPath) {
  {
    // The block ends this object before LoadConfig runs, and QSettings writes its pending changes
    // when it is destroyed.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Quellbrook", "Tonvarix");
    store.setValue("Settings/path", "/somewhere/");
  }
  TConfig loaded;
  LoadConfig(loaded);
  EXPECT_EQ(loaded.path, "/somewhere/");
  EXPECT_EQ(loaded.recent, "/somewhere/");
}

TEST(OpenDialogFolder, StartsWhereTheUserOpenedLastElseInTheMusicFolderElseHome) {
  test::TTempDir dir;
  for (const char* sub : {"songs", "Music", "home", "program"})
    std::filesystem::create_directories(dir.Path() / sub);
  // Adds the trailing separator that the expected folders carry; rows that call dir.File directly
  // test a spelling without it or a folder that was not created.
  const auto at = [&](const char* sub) { return QString::fromStdString(dir.File(sub)) + "/"; };
  // A remembered folder counts only if it exists and is not the program's own. Equality with path
  // marks it as the program's, with or without the final separator, and so does ProgramFolder()
  // even when path is empty. Then the music folder is tried, and home last.
  struct {
    const char* what;
    std::string recent, path;
    bool haveMusic;
    QString expected;
  } const cases[] = {
      {"a folder opened from", at("songs").toStdString(), at("program").toStdString(), true,
       at("songs")},
      {"nothing remembered: recent is the program's folder", at("program").toStdString(),
       at("program").toStdString(), true, at("Music")},
      {"the same folder spelled without its separator", dir.File("program"),
       at("program").toStdString(), true, at("Music")},
      {"this program's own folder", ProgramFolder().toStdString(), "", true, at("Music")},
      {"empty", "", at("program").toStdString(), true, at("Music")},
      {"a folder that has gone", dir.File("gone/"), at("program").toStdString(), true, at("Music")},
      {"no music folder", "", at("program").toStdString(), false, at("home")},
  };
  for (const auto& c : cases) {
    TConfig record;
    record.recent = c.recent;
    record.path = c.path;
    // "no Music" is never created, so that row passes a music folder that does not exist and has
    // to end at home.
    const QString music = c.haveMusic ? at("Music") : at("no Music");
    EXPECT_EQ(OpenDialogFolder(record, music, at("home")), c.expected) << c.what;
  }
}

TEST(Help, FindsTheFileBesideTheProgramThenInstalled) {
  test::TTempDir dir;
  const auto bin = dir.Path() / "bin";
  const auto share = dir.Path() / "share" / "tonvarix";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(share);
  const QString folder = QString::fromStdString(bin.string());

  // The files are added in reverse order of preference: first none, then the installed one under
  // ../share/tonvarix, then the one beside the program, which must win although the other still
  // exists.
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
    // The missing file is noticed before the opener is asked, hence the empty Opened below.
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
    // Caught by hand rather than with EXPECT_THROW, because the message has to be compared as
    // well.
    try {
      ShowHelpFile(QString::fromStdString(name));
      ADD_FAILURE() << "a failed opening must raise";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to open help file " + name);
    }
  }
}

// The desktop's launcher as a script in its place: one that opens, one that
// exits with a failure as xdg-open does with no browser, one killed, and none
// at all. Only the first is silent.
TEST(Help, ALauncherThatCannotOpenTheFileIsReported) {
  test::TTempDir dir;
  const std::string help = dir.File("tonvarix.html");
  test::WriteFile(help, "<html></html>", 13);
  const std::string seen = dir.File("seen");
  // A launcher that cannot be started makes ShowHelpFile throw at once. One that starts and then
  // fails can only be reported afterwards, through the callback. No row expects both.
  struct {
    const char* what;
    const char* script;  // null: no such program
    bool failsAtOnce;
    bool failsLater;
  } const cases[] = {
      {"opens", "echo \"$1\" > '%1'\n", false, false},
      {"no browser", "echo \"$1\" > '%1'\nexit 3\n", false, true},
      {"killed", "echo \"$1\" > '%1'\nkill -9 $$\n", false, true},
      {"missing", nullptr, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Otherwise the file written in an earlier row could pass for this launcher's output.
    std::filesystem::remove(seen);
    // Each row has its own name, launcher0 to launcher3. In the row without a script nothing is
    // written under it, so there is no program to start.
    const std::string launcher = dir.File("launcher" + std::to_string(n++));
    if (c.script) {
      // QString::arg puts the path of seen in place of %1 and leaves the shell's "$1" alone, so
      // the script records the first argument it was given.
      const std::string text =
          "#!/bin/sh\n" +
          QString::fromLatin1(c.script).arg(QString::fromStdString(seen)).toStdString();
      test::WriteFile(launcher, text.data(), text.size());
      // The script needs the execute permission to be started as a program.
      std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    }
    SetUrlLauncher(QString::fromStdString(launcher));
    // The callback holds a reference to this and may run after ShowHelpFile has returned, so the
    // wait below must finish before the row ends.
    std::vector<QString> later;
    bool threw = false;
    try {
      ShowHelpFile(QString::fromStdString(help),
                   [&later](const QString& message) { later.push_back(message); });
    } catch (const std::runtime_error& e) {
      threw = true;
      EXPECT_EQ(std::string(e.what()), "Unable to open help file " + help) << c.what;
    }
    EXPECT_EQ(threw, c.failsAtOnce) << c.what;
    // Until the launcher has ended and its watch has gone.
    for (int i = 0; i < 1000 && !QCoreApplication::instance()->findChildren<QProcess*>().isEmpty();
         ++i)
      QTest::qWait(10);
    // The wait gives up after 1000 rounds of 10 ms. A QProcess still present here means the
    // launcher has not been dealt with, and the count of late messages below would be too early.
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QProcess*>().isEmpty()) << c.what;
    ASSERT_EQ(later.size(), c.failsLater ? 1u : 0u) << c.what;
    if (c.failsLater) {
      EXPECT_EQ(later[0], "Unable to open help file " + QString::fromStdString(help));
    }
    if (c.script) {
      // echo ends its output with a newline, hence the one added to the expected name. A match
      // also shows that the launcher got the plain file path, not a file URL.
      const std::vector<uint8_t> bytes = test::ReadFile(seen);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), help + "\n") << c.what << ": its argument";
    }
  }
  // Drops the last row's launcher name, so that later tests do not try to start it.
  SetUrlLauncher({});
}

TEST(Help, TheCommandShowsTheErrorBox) {
  // The test binary's folder holds no help file.
  rig::TBoxRecorder boxes;
  rig::TOpenerRecorder opener;
  // ShowHelpFile throws when the file is missing; the command has to turn that into a single error
  // box and let no exception out.
  OpenHelp(nullptr);
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_TRUE(boxes.Boxes[0].error);
  EXPECT_EQ(boxes.Boxes[0].text, "Unable to open help file " + HelpFileName());
  EXPECT_TRUE(opener.Opened.empty());
}

}  // namespace
}  // namespace tvx::app
