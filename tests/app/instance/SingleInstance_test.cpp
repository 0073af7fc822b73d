// One player per desktop login, on a private session bus: a player started
// while another holds the bus name hands its file over and ends, as a second
// song opened from the file manager does.
#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <functional>

#include "support/Fixtures.h"
#include "support/QtWait.h"

namespace tvx::app {
namespace {

using tvx::test::WaitFor;

using tvx::test::TTempDir;

const QString kName = QString::fromLatin1(TSingleInstance::kServiceName);

bool NameOwned() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(kName).value();
}

// Serves this process's events until done() or the limit.
class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "no session bus: this test runs inside dbus-run-session";
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    Env.insert("SDL_AUDIODRIVER", "dummy");
    Env.insert("XDG_CONFIG_HOME", QString::fromStdString(Dir.File("config")));
  }

  // The real player with args in Dir, left running.
  std::unique_ptr<QProcess> Start(const QStringList& args) {
    auto player = std::make_unique<QProcess>();
    player->setProgram(QStringLiteral(TVX_GUI_PATH));
    player->setArguments(args);
    player->setWorkingDirectory(QString::fromStdString(Dir.Path().string()));
    player->setProcessEnvironment(Env);
    player->start();
    return player;
  }

  // Runs the real player with args to its end; its exit code, -1 for a crash
  // or a hang.
  int Run(const QStringList& args) {
    const std::unique_ptr<QProcess> player = Start(args);
    if (!WaitFor([&] { return player->state() == QProcess::NotRunning; })) {
      player->kill();
      player->waitForFinished();
      return -1;
    }
    return player->exitStatus() == QProcess::NormalExit ? player->exitCode() : -1;
  }

  QString InDir(const char* name) const {
    return QDir(QString::fromStdString(Dir.Path().string())).absoluteFilePath(name);
  }

  TTempDir Dir;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
};

TEST_F(SingleInstanceTest, ASecondPlayerHandsItsFirstFileOverAndEnds) {
  std::vector<QString> handed;
  {
    TSingleInstance first([&](const QString& file) { handed.push_back(file); });
    ASSERT_TRUE(first.Serve());
    ASSERT_TRUE(NameOwned());
    struct {
      QStringList args;
      QString expected;  // absolute: the first player has a working folder of its own
    } const cases[] = {
        {{"song.wav"}, InDir("song.wav")},
        {{"first.mp3", "second.mp3"}, InDir("first.mp3")},
        {{"--", "-intro.wav"}, InDir("-intro.wav")},
        {{}, QString()},  // no file: the running window comes forward
    };
    for (const auto& c : cases) {
      handed.clear();
      EXPECT_EQ(Run(c.args), 0) << c.args.join(' ').toStdString();
      ASSERT_TRUE(WaitFor([&] { return !handed.empty(); }, 5000));
      EXPECT_EQ(handed, std::vector<QString>{c.expected});
    }
  }
  EXPECT_TRUE(WaitFor([] { return !NameOwned(); }, 5000)) << "the name goes with its player";
}

TEST_F(SingleInstanceTest, TheRunningPlayerOpensTheSongHandedOver) {
  const std::string a = Dir.File("first song.wav");
  const std::string b = Dir.File("second song.wav");
  for (const std::string& f : {a, b})
    tvx::test::WriteWav16(f, 44100, 2, tvx::test::Tone16(44100, 2, 1.0, 440.0));
  const std::unique_ptr<QProcess> first = Start({QString::fromStdString(a)});
  ASSERT_TRUE(WaitFor([&] { return NameOwned() || first->state() == QProcess::NotRunning; }));
  ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();

  // The file the first player's window has open, as its media service tells.
  const auto openName = [] {
    QDBusMessage get =
        QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.tonvarix", "/org/mpris/MediaPlayer2",
                                       "org.freedesktop.DBus.Properties", "Get");
    get << "org.mpris.MediaPlayer2.Player"
        << "Metadata";
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    if (reply.arguments().isEmpty()) return QString();
    const QVariant value = reply.arguments().front().value<QDBusVariant>().variant();
    const QVariantMap metadata = value.userType() == qMetaTypeId<QDBusArgument>()
                                     ? qdbus_cast<QVariantMap>(value.value<QDBusArgument>())
                                     : value.toMap();
    return QUrl(metadata.value("xesam:url").toString()).fileName();
  };
  ASSERT_TRUE(WaitFor([&] { return openName() == "first song.wav"; })) << openName().toStdString();

  EXPECT_EQ(Run({QStringLiteral("second song.wav")}), 0);
  EXPECT_TRUE(WaitFor([&] { return openName() == "second song.wav"; }, 10000))
      << openName().toStdString();
  EXPECT_EQ(first->state(), QProcess::Running) << "one player, still there";

  first->terminate();
  first->waitForFinished();
}

}  // namespace
}  // namespace tvx::app
