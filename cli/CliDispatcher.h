// The command-line tool's UI thread: its main thread runs the loop dispatcher
// with RunUntil, and engine threads hand work over to it.
#pragma once

#include "core/LoopDispatcher.h"

namespace tvx::cli {

using TCliDispatcher = TLoopDispatcher;

}  // namespace tvx::cli
