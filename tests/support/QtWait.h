// Waiting in a window test: the UI thread's events run until a condition
// holds, so that what workers post to it arrives. UI thread only.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>

namespace tvx::test {

// Runs the UI thread's events until done() holds (true) or ms have passed
// (false).
inline bool WaitFor(const std::function<bool()>& done, int ms = 60'000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace tvx::test
