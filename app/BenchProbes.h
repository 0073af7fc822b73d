// Two probes of the tonvarix program for bench/app_figures.sh and the package
// check, off unless their variable is set:
//   TVX_STARTUP_REPORT=<launch time, ns since the epoch>: print how long it
//     took from then until the window was first painted, and exit;
//   TVX_RSS_REPORT=<seconds>: once shown, press Play, and after that many
//     seconds print the resident memory and exit.
// UI thread only.
#pragma once

#include <QObject>
#include <memory>

namespace tvx::app {

class TPlayerForm;

// Before the window is first shown: with TVX_STARTUP_REPORT set, watches its
// first paint and returns the watcher, which must live until the event loop
// ends; otherwise null.
std::unique_ptr<QObject> WatchStartupIfAsked(TPlayerForm& form);
// Once the window is shown: with TVX_RSS_REPORT set, plays the open file and
// reports the resident memory after that many seconds.
void ReportResidentIfAsked(TPlayerForm& form);

}  // namespace tvx::app
