#include "cli/Commands.h"
#include "cli/Options.h"

namespace tvx::cli {

int CmdRender(int, char**) { throw EUsage{"'render' is not available in this build"}; }

}  // namespace tvx::cli
