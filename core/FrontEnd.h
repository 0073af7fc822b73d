// The two seams through which the engine reaches whichever front end runs it:
// the UI-thread dispatcher (the GUI implements it with Qt, the command-line tool
// with its own loop) and the notifier that shows a reader's message to the user.
// Installed once at start-up on the UI thread, before any engine object exists.
#pragma once

#include <functional>
#include <string>

namespace tvx {

// Runs work on the UI thread. Engine threads (timer worker, save and BPM
// workers) hand their UI-side steps over through this and wait for them.
class IUIDispatcher {
 public:
  virtual ~IUIDispatcher() = default;

  // Runs fn on the UI thread and returns once it has run. Called on the UI
  // thread itself, it runs fn at once. Returns false, without running fn, when
  // the dispatcher is shutting down and will run nothing more; callers that
  // wait for a hand-over must treat that as "stop".
  virtual bool RunSync(const std::function<void()>& fn) = 0;

  // Queues fn for the UI thread and returns at once. Returns false when the
  // dispatcher runs nothing more.
  virtual bool Post(std::function<void()> fn) = 0;

  // True on the thread that RunSync and Post run their work on.
  virtual bool IsUIThread() const = 0;
};

// The dispatcher the engine uses; never null once a front end has started.
// A process with no front end gets an inline dispatcher that runs everything on
// the calling thread, which suits engine tests that drive one thread only.
IUIDispatcher& UIDispatcher();
void SetUIDispatcher(IUIDispatcher* dispatcher);  // nullptr restores the inline one

// A message a reader wants the user to see (the GUI shows an information box,
// the command-line tool collects it for its error line). The default handler
// writes the text to stderr.
using TNotifyHandler = std::function<void(const std::string& text)>;
void SetNotifyHandler(TNotifyHandler handler);  // empty restores the default
void Notify(const std::string& text);

}  // namespace tvx
