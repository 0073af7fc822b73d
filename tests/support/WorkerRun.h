// Runs an analysis worker (TBPM, TKey) over a reader to its end, the calling
// thread serving as the UI thread; returns the result handed over to it.
#pragma once

#include <chrono>

#include "support/TestDispatcher.h"

namespace tvx::test {

template <typename TWorker, typename TResult, typename TReader>
TResult RunWorker(TReader& reader) {
  TTestDispatcher ui;
  TResult result;
  bool finished = false;
  TWorker worker(reader);
  worker.OnFinish = [&](const TResult& r) {
    result = r;
    finished = true;
  };
  worker.Start();
  while (!finished) ui.Pump(std::chrono::milliseconds(20));
  return result;
}

}  // namespace tvx::test
