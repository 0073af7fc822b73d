// The player's UI-thread dispatcher: engine threads (the channel's refill timer,
// save and BPM workers) hand their UI-side steps to the Qt event loop through
// it. Made on the GUI thread after the QApplication; RunSync and Post may be
// called from any thread. Shutdown (also run by the destructor) makes every
// waiting and later hand-over return false, so a worker blocked in RunSync
// while the window is being torn down is released instead of deadlocking.
#pragma once

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/FrontEnd.h"

namespace tvx::app {

class TQtDispatcher final : public QObject, public IUIDispatcher {
 public:
  // The calling thread (the QApplication's) becomes the UI thread. With
  // install, the dispatcher puts itself in the engine's seam and takes itself
  // out again when destroyed.
  explicit TQtDispatcher(bool install = true);
  ~TQtDispatcher() override;

  bool RunSync(const std::function<void()>& fn) override;
  bool Post(std::function<void()> fn) override;
  bool IsUIThread() const override;

  // Runs nothing more; wakes every RunSync that is waiting for the UI thread.
  // Work already queued but not yet started is dropped, never run later.
  void Shutdown();
  bool IsShutDown() const;

 private:
  // One hand-over. Shared between the waiting caller and the queued event, so
  // that a caller that gave up leaves nothing dangling behind it.
  struct TItem {
    std::function<void()> fn;  // owned copy for Post, borrowed for RunSync
    const std::function<void()>* ref = nullptr;
    enum class TStage { sQueued, sRunning, sDone, sDropped } stage = TStage::sQueued;
  };

  void Deliver(const std::shared_ptr<TItem>& item);

  const bool FInstalled;
  const std::thread::id FUIThread;
  mutable std::mutex FMutex;
  std::condition_variable FDone;  // an item finished or was dropped, or shutdown
  bool FShutdown = false;
};

}  // namespace tvx::app
