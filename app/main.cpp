// tonvarix: the player. Reads its command line, starts the application, hands
// its file to a player already running on the desktop or makes the main window
// (which opens the first file), the About box and the progress form, and runs
// the event loop until the main window closes.
//
// The benchmark probes (app/BenchProbes.h) are armed around the first show.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/BenchProbes.h"
#include "app/Mpris.h"
#include "app/QtDispatcher.h"
#include "app/SingleInstance.h"
#include "app/StartRules.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/about.h"
#include "app/dialogs/processing.h"
#include "app/player.h"
#include "version/Versions.h"
#include "widgets/skin.h"

namespace {

const char kUsage[] =
    "usage: tonvarix [FILE]...\n"
    "  opens FILE (MP3, WAV, WMA, FLAC, ...) in the player window; of several\n"
    "  files the first. A player already running on this desktop opens it in\n"
    "  its window instead, and this one ends.\n"
    "  -h, --help    this text\n"
    "  --version     the program's, the build's and the libraries' versions\n"
    "  --            the arguments after it are files\n"
    "The same engine on a terminal: tonvarix-cli --help\n";

// Exit statuses: 1 a failure, 2 a usage error (as tonvarix-cli).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace tvx::app;
  // Everything that needs no display is answered before the application is
  // made: without one, Qt would abort.
  const TStartArguments start = ReadStartArguments(argc, argv);
  switch (start.action) {
    case TStartArguments::saHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case TStartArguments::saVersion:
      std::fputs(tvx::VersionReport("tonvarix", {{"Qt", qVersion()}}).c_str(), stdout);
      return 0;
    case TStartArguments::saUsageError:
      std::fprintf(stderr, "tonvarix: %s; see tonvarix --help\n", start.error.c_str());
      return kExitUsage;
    case TStartArguments::saRun:
      break;
  }
  if (const std::string reason = NoDisplayReason(start, [](const char* n) { return getenv(n); });
      !reason.empty()) {
    std::fprintf(stderr, "tonvarix: %s\n", reason.c_str());
    return kExitFailure;
  }

  QApplication application(argc, argv);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tonvarix"));
  QGuiApplication::setApplicationName(QStringLiteral("tonvarix"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tonvarix"));
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(tvx::AppIcon())));

  QStringList arguments;
  for (const std::string& file : start.files) arguments.push_back(QString::fromLocal8Bit(file));
  const QString first = arguments.isEmpty() ? QString() : arguments.front();

  // A file handed over before the window exists waits for it.
  QString handedOver;
  TSingleInstance instance([&](const QString& fileName) {
    if (!playerform) {
      if (!fileName.isEmpty()) handedOver = fileName;
      return;
    }
    if (playerform->isMinimized()) playerform->showNormal();
    playerform->raise();
    playerform->activateWindow();
    if (!fileName.isEmpty()) RunCommand(playerform, [&] { playerform->openfile(fileName); });
  });
  // The player already running takes the file; one that does not answer
  // leaves this one to run on its own.
  if (!instance.Serve() && TSingleInstance::HandOver(first)) return 0;

  TQtDispatcher dispatcher;
  auto mainWindow = std::make_unique<TPlayerForm>(arguments);
  playerform = mainWindow.get();
  auto about = std::make_unique<Taboutform>(playerform);
  aboutform = about.get();
  auto progress = std::make_unique<Tprogressform>(playerform);
  progressform = progress.get();
  if (!handedOver.isEmpty()) RunCommand(playerform, [&] { playerform->openfile(handedOver); });

  // The desktop's media keys and sound menu; nothing without a session bus.
  auto mpris = std::make_unique<TMpris>(*playerform);
  const std::unique_ptr<QObject> startupReport = WatchStartupIfAsked(*playerform);
  playerform->show();
  ReportResidentIfAsked(*playerform);
  const int result = application.exec();
  mpris.reset();
  progressform = nullptr;
  progress.reset();
  aboutform = nullptr;
  about.reset();
  playerform = nullptr;
  mainWindow.reset();
  return result;
}
