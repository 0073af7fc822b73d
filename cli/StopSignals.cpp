#include "cli/StopSignals.h"

#include <atomic>

namespace tvx::cli {
namespace {

// Atomic rather than volatile sig_atomic_t: the handler may run on another
// thread than the one that reads it.
std::atomic<int> gCaught{0};
static_assert(std::atomic<int>::is_always_lock_free);  // safe in a handler

extern "C" void OnStopSignal(int signal) { gCaught.store(signal, std::memory_order_relaxed); }

}  // namespace

TStopSignals::TStopSignals(std::initializer_list<int> signals) {
  gCaught.store(0, std::memory_order_relaxed);
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on: the work notices the flag at its next
  // check, not through a failing read or write.
  action.sa_flags = SA_RESTART;
  for (int s : signals) {
    struct sigaction old = {};
    sigaction(s, &action, &old);
    FOld.emplace_back(s, old);
  }
}

TStopSignals::~TStopSignals() {
  for (auto it = FOld.rbegin(); it != FOld.rend(); ++it) sigaction(it->first, &it->second, nullptr);
}

int TStopSignals::Caught() { return gCaught.load(std::memory_order_relaxed); }

}  // namespace tvx::cli
