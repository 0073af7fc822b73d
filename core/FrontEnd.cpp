/*
 * Holds the process-wide dispatcher and notify handler behind the engine's front-end seams. Both
 * have a fallback, so callers need no check: work runs inline on the calling thread, and messages
 * go to stderr. The dispatcher is not owned, so it must stay alive while it is installed.
 */
#include "core/FrontEnd.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace tvx {
namespace {

class TInlineDispatcher final : public IUIDispatcher {
 public:
  bool RunSync(const std::function<void()>& fn) override {
    fn();
    return true;
  }
  bool Post(std::function<void()> fn) override {
    fn();
    return true;
  }
  bool IsUIThread() const override { return true; }
};

TInlineDispatcher gInline;
std::atomic<IUIDispatcher*> gDispatcher{&gInline};

std::mutex gNotifyMutex;  // guards gNotify: readers may be opened from workers
TNotifyHandler gNotify;

}  // namespace

IUIDispatcher& UIDispatcher() { return *gDispatcher.load(std::memory_order_acquire); }

void SetUIDispatcher(IUIDispatcher* dispatcher) {
  gDispatcher.store(dispatcher ? dispatcher : &gInline, std::memory_order_release);
}

void SetNotifyHandler(TNotifyHandler handler) {
  std::lock_guard lock(gNotifyMutex);
  gNotify = std::move(handler);
}

void Notify(const std::string& text) {
  TNotifyHandler handler;
  {
    // The handler is copied under the lock and called after it is released; otherwise one that
    // itself called Notify or SetNotifyHandler would block on the mutex.
    std::lock_guard lock(gNotifyMutex);
    handler = gNotify;
  }
  if (handler)
    handler(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace tvx
