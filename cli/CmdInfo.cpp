#include "cli/Commands.h"
#include "cli/Options.h"

namespace tvx::cli {

int CmdInfo(int, char**) { throw EUsage{"'info' is not available in this build"}; }

}  // namespace tvx::cli
