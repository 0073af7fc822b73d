#include "cli/Commands.h"
#include "cli/Options.h"

namespace tvx::cli {

int CmdPlay(int, char**) { throw EUsage{"'play' is not available in this build"}; }

}  // namespace tvx::cli
