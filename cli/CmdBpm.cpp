#include "cli/Commands.h"
#include "cli/Options.h"

namespace tvx::cli {

int CmdBpm(int, char**) { throw EUsage{"'bpm' is not available in this build"}; }

}  // namespace tvx::cli
