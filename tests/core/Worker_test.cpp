#include "core/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TestDispatcher.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

struct TTrace {
  std::vector<std::string> steps;  // what ran, in order; failures as "failed:<what>:<where>"
  bool onUIThread = true;          // whether a hook ran on the UI thread
};

enum class EThrow { kNothing, kStdInWork, kOtherInWork, kStdInCleanUp, kBoth };

// A worker whose hooks record themselves and throw as told; with loop, the
// work waits for a cancel.
class TTracingWorker final : public TWorker<TTrace> {
 public:
  TTracingWorker(EThrow how, bool loop, const TLoopDispatcher& ui)
      : FThrow(how), FLoop(loop), FUI(ui) {}
  ~TTracingWorker() override { Stop(); }
  std::atomic<bool> Working{false};

 private:
  void Note(const std::string& step) {
    FResult.steps.push_back(step);
    if (!FUI.IsUIThread()) FResult.onUIThread = false;
  }
  void Work() override {
    Note("work");
    Working = true;
    while (FLoop && !Canceled()) std::this_thread::sleep_for(1ms);
    if (FThrow == EThrow::kStdInWork || FThrow == EThrow::kBoth)
      throw std::runtime_error("work broke");
    if (FThrow == EThrow::kOtherInWork) throw 42;
  }
  void CleanUp() override {
    Note("cleanup");
    if (FThrow == EThrow::kStdInCleanUp || FThrow == EThrow::kBoth)
      throw std::runtime_error("cleanup broke");
  }
  void Failed(const std::exception* e, bool inCleanUp) override {
    Note(std::string("failed:") + (e ? e->what() : "?") + (inCleanUp ? ":cleanup" : ":work"));
  }
  void Conclude() noexcept override { Note("conclude"); }

  EThrow FThrow;
  bool FLoop;
  const TLoopDispatcher& FUI;
};

// Waits on the UI thread until OnFinish has run; how often it ran.
int PumpUntilFinished(test::TTestDispatcher& ui, const int& calls) {
  for (int i = 0; i < 500 && calls == 0; ++i) ui.Pump(10ms);
  ui.Pump(20ms);  // a second hand-over, if there were one, would be queued by now
  return calls;
}

TEST(TWorker, HooksRunInOrderOffTheUIThreadAndFailuresAreCaughtAtItsEdge) {
  struct TCase {
    EThrow how;
    std::vector<std::string> steps;
  };
  const std::vector<TCase> cases = {
      {EThrow::kNothing, {"work", "cleanup", "conclude"}},
      {EThrow::kStdInWork, {"work", "failed:work broke:work", "cleanup", "conclude"}},
      {EThrow::kOtherInWork, {"work", "failed:?:work", "cleanup", "conclude"}},
      {EThrow::kStdInCleanUp, {"work", "cleanup", "failed:cleanup broke:cleanup", "conclude"}},
      {EThrow::kBoth,
       {"work", "failed:work broke:work", "cleanup", "failed:cleanup broke:cleanup", "conclude"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    test::TTestDispatcher ui;
    TTracingWorker worker(c.how, false, ui);
    TTrace handed;
    int calls = 0;
    bool finishedWhenHanded = false;
    worker.OnFinish = [&](const TTrace& t) {
      EXPECT_TRUE(ui.IsUIThread());
      finishedWhenHanded = worker.Finished();
      handed = t;
      ++calls;
    };
    worker.Start();
    EXPECT_EQ(PumpUntilFinished(ui, calls), 1);
    EXPECT_TRUE(finishedWhenHanded);
    EXPECT_EQ(handed.steps, c.steps);
    EXPECT_FALSE(handed.onUIThread);
    worker.Wait();
    EXPECT_EQ(worker.Result().steps, c.steps);
  }
}

TEST(TWorker, CancelEndsTheWorkAndTheRunStillConcludes) {
  test::TTestDispatcher ui;
  TTracingWorker worker(EThrow::kNothing, true, ui);
  int calls = 0;
  worker.OnFinish = [&](const TTrace&) { ++calls; };
  worker.Start();
  while (!worker.Working) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(worker.Finished());
  worker.Cancel();
  EXPECT_EQ(PumpUntilFinished(ui, calls), 1);
  worker.Wait();
  EXPECT_EQ(worker.Result().steps, (std::vector<std::string>{"work", "cleanup", "conclude"}));
}

// The owner may let a running worker go: it is cancelled and joined before its
// fields go, and what it hands over holds copies only.
TEST(TWorker, DestroyingARunningWorkerCancelsAndJoinsIt) {
  test::TTestDispatcher ui;
  TTrace handed;
  {
    TTracingWorker worker(EThrow::kNothing, true, ui);
    worker.OnFinish = [&](const TTrace& t) { handed = t; };
    worker.Start();
    while (!worker.Working) std::this_thread::sleep_for(1ms);
  }
  ui.Pump(20ms);
  EXPECT_EQ(handed.steps, (std::vector<std::string>{"work", "cleanup", "conclude"}));
}

}  // namespace
}  // namespace tvx
