#include "app/BenchProbes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/player.h"
#include "widgets/pngButton.h"

namespace tvx::app {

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
void ReportResidentWhilePlaying(TPlayerForm* form, int seconds) {
  QTimer::singleShot(0, form, [form, seconds] {
    form->PlayButton->click();
    QTimer::singleShot(seconds * 1000, form, [form] {
      const bool playing = form->Deck().State() == tvx::chPlaying;
      std::printf("tonvarix: resident %.1f MB while %s\n", ResidentKb() / 1024.0,
                  playing ? "playing" : "NOT playing");
      std::fflush(stdout);
      QCoreApplication::quit();
    });
  });
}

}  // namespace

std::unique_ptr<QObject> WatchStartupIfAsked(TPlayerForm& form) {
  const char* launch = std::getenv("TVX_STARTUP_REPORT");
  if (!launch) return nullptr;
  auto report = std::make_unique<TStartupReport>(std::atoll(launch));
  form.winId();  // makes the native window, so its events can be watched
  form.windowHandle()->installEventFilter(report.get());
  return report;
}

void ReportResidentIfAsked(TPlayerForm& form) {
  if (const char* seconds = std::getenv("TVX_RSS_REPORT"))
    ReportResidentWhilePlaying(&form, std::max(1, std::atoi(seconds)));
}

}  // namespace tvx::app
