// tonvarix: the player. Starts the application, makes the main window (which
// opens the first argument), the About box and the progress form, and runs the
// event loop until the main window closes.
//
// Two probes for bench/app_figures.sh, off unless set:
//   TVX_STARTUP_REPORT=<launch time, ns since the epoch>: print how long it
//     took from then until the window was first painted, and exit;
//   TVX_RSS_REPORT=<seconds>: once shown, press Play, and after that many
//     seconds print the resident memory and exit.
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/QtDispatcher.h"
#include "app/dialogs/about.h"
#include "app/dialogs/processing.h"
#include "app/player.h"
#include "version/Versions.h"
#include "widgets/pngButton.h"
#include "widgets/skin.h"

namespace {

// Reports the first paint of the main window, then ends the program.
class TStartupReport final : public QObject {
 public:
  explicit TStartupReport(long long launchNs) : FLaunchNs(launchNs) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && !FDone) {
      FDone = true;
      // The expose is painted synchronously; report once it has been handled.
      QTimer::singleShot(0, this, [this] {
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        std::printf("tonvarix: window shown after %.1f ms\n", (now - FLaunchNs) / 1e6);
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  long long FLaunchNs;
  bool FDone = false;
};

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

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

// Plays the open file for a while, then reports the resident memory and ends.
void ReportResidentWhilePlaying(tvx::app::TPlayerForm* form, int seconds) {
  QTimer::singleShot(0, form, [form, seconds] {
    form->PlayButton->click();
    QTimer::singleShot(seconds * 1000, form, [form] {
      const bool playing = form->Channel() && form->Channel()->State() == tvx::chPlaying;
      std::printf("tonvarix: resident %.1f MB while %s\n", ResidentKb() / 1024.0,
                  playing ? "playing" : "NOT playing");
      std::fflush(stdout);
      QCoreApplication::quit();
    });
  });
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

  std::unique_ptr<TStartupReport> report;
  if (const char* launch = std::getenv("TVX_STARTUP_REPORT")) {
    report = std::make_unique<TStartupReport>(std::atoll(launch));
    playerform->winId();  // makes the native window, so its events can be watched
    playerform->windowHandle()->installEventFilter(report.get());
  }

  playerform->show();
  if (const char* seconds = std::getenv("TVX_RSS_REPORT"))
    ReportResidentWhilePlaying(playerform, std::max(1, std::atoi(seconds)));
  const int result = application.exec();
  progressform = nullptr;
  progress.reset();
  aboutform = nullptr;
  about.reset();
  playerform = nullptr;
  mainWindow.reset();
  return result;
}
