// The signals that end a command while it works (Ctrl-C, a kill, the terminal
// closed): while a TStopSignals lives, each of them only records itself, and the
// command looks at Caught() and ends its work cleanly. Made and read on the main
// thread; the signal itself may be handled on any thread of the process.
#pragma once

#include <csignal>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tvx::cli {

class TStopSignals {
 public:
  // Installs the handler for each signal; the handlers found are put back by
  // the destructor. One at a time.
  explicit TStopSignals(std::initializer_list<int> signals);
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The last of the signals caught, 0 while none has come.
  static int Caught();

 private:
  std::vector<std::pair<int, struct sigaction>> FOld;
};

}  // namespace tvx::cli
