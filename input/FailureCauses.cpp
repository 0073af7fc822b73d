/*
 * Turns errno values into short phrases, fixed ones for common cases and the system's text
 * otherwise, and can add the play time at which a read failed.
 */
#include "input/FailureCauses.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "input/WaveFormat.h"

namespace tvx {

std::string CauseOfErrno(int errorNumber, const std::string& reason) {
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      return "no such file";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "a folder";
    default: {
      std::string text = reason.empty() ? std::strerror(errorNumber) : reason;
      // The cast matters: tolower is undefined for a negative char.
      if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

std::string ReadErrorCause(int errorNumber, int64_t positionUnits) {
  // Negative positions count as 0 and part seconds are dropped: 50.9 s gives 0:50, 3700 s gives
  // 61:40.
  const int64_t seconds = positionUnits > 0 ? positionUnits / kUnitsPerSecond : 0;
  char at[48];
  std::snprintf(at, sizeof at, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return std::string("read error at ") + at + " (" + CauseOfErrno(errorNumber) + ")";
}

}  // namespace tvx
