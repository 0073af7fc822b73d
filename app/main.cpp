// tonvarix: the player. Starts the application, makes the main window (which
// opens the first argument), the About box and the progress form, and runs the
// event loop until the main window closes.
//
// The benchmark probes (app/BenchProbes.h) are armed around the first show.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/BenchProbes.h"
#include "app/Mpris.h"
#include "app/QtDispatcher.h"
#include "app/dialogs/about.h"
#include "app/dialogs/processing.h"
#include "app/player.h"
#include "version/Versions.h"
#include "widgets/skin.h"

namespace {

const char kUsage[] =
    "usage: tonvarix [FILE]\n"
    "  opens FILE (MP3, WAV, WMA, FLAC, ...) in the player window\n"
    "  -h, --help    this text\n"
    "  --version     the program's, the build's and the libraries' versions\n"
    "The same engine on a terminal: tonvarix-cli --help\n";

// --help, -h and --version, answered on stdout before the application is made,
// so that they need no display. Returns false when neither was asked for.
bool AnswerInfoRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--")) return false;
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return true;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::fputs(tvx::VersionReport("tonvarix", {{"Qt", qVersion()}}).c_str(), stdout);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tvx::app;
  if (AnswerInfoRequest(argc, argv)) return 0;

  QApplication application(argc, argv);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tonvarix"));
  QGuiApplication::setApplicationName(QStringLiteral("tonvarix"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tonvarix"));
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(tvx::AppIcon())));
  TQtDispatcher dispatcher;

  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  if (!arguments.isEmpty() && arguments.front() == QLatin1String("--")) arguments.removeFirst();

  auto mainWindow = std::make_unique<TPlayerForm>(arguments);
  playerform = mainWindow.get();
  auto about = std::make_unique<Taboutform>(playerform);
  aboutform = about.get();
  auto progress = std::make_unique<Tprogressform>(playerform);
  progressform = progress.get();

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
