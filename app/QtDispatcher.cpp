#include "app/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tvx::app {

TQtDispatcher::TQtDispatcher(bool install)
    : FInstalled(install), FUIThread(std::this_thread::get_id()) {
  // Once the event loop has ended nothing will deliver a hand-over any more:
  // release the waiters then, not only when the dispatcher is destroyed.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { Shutdown(); });
  if (FInstalled) SetUIDispatcher(this);
}

TQtDispatcher::~TQtDispatcher() {
  Shutdown();
  if (FInstalled && &UIDispatcher() == this) SetUIDispatcher(nullptr);
}

bool TQtDispatcher::IsUIThread() const { return std::this_thread::get_id() == FUIThread; }

bool TQtDispatcher::IsShutDown() const {
  std::lock_guard lock(FMutex);
  return FShutdown;
}

void TQtDispatcher::Shutdown() {
  std::lock_guard lock(FMutex);
  FShutdown = true;
  FDone.notify_all();
}

bool TQtDispatcher::RunSync(const std::function<void()>& fn) {
  if (IsUIThread()) {
    if (IsShutDown()) return false;
    fn();
    return true;
  }
  auto item = std::make_shared<TItem>();
  item->ref = &fn;
  {
    std::lock_guard lock(FMutex);
    if (FShutdown) return false;
  }
  QMetaObject::invokeMethod(
      this, [this, item] { Deliver(item); }, Qt::QueuedConnection);

  std::unique_lock lock(FMutex);
  using TStage = TItem::TStage;
  // A hand-over that has started runs to its end even during a shutdown: it
  // uses the caller's state, so the caller must not return before it is done.
  FDone.wait(lock, [&] {
    return item->stage == TStage::sDone || item->stage == TStage::sDropped ||
           (FShutdown && item->stage == TStage::sQueued);
  });
  if (item->stage == TStage::sQueued) item->stage = TStage::sDropped;
  return item->stage == TStage::sDone;
}

bool TQtDispatcher::Post(std::function<void()> fn) {
  auto item = std::make_shared<TItem>();
  item->fn = std::move(fn);
  {
    std::lock_guard lock(FMutex);
    if (FShutdown) return false;
  }
  QMetaObject::invokeMethod(
      this, [this, item] { Deliver(item); }, Qt::QueuedConnection);
  return true;
}

void TQtDispatcher::Deliver(const std::shared_ptr<TItem>& item) {
  using TStage = TItem::TStage;
  {
    std::lock_guard lock(FMutex);
    if (item->stage != TStage::sQueued || FShutdown) {
      item->stage = TStage::sDropped;
      FDone.notify_all();
      return;
    }
    item->stage = TStage::sRunning;
  }
  // Work handed over must not unwind through Qt's event loop; the engine's
  // UI-side steps report their own failures.
  try {
    if (item->ref)
      (*item->ref)();
    else
      item->fn();
  } catch (...) {
  }
  std::lock_guard lock(FMutex);
  item->stage = TStage::sDone;
  FDone.notify_all();
}

}  // namespace tvx::app
