#include "input/KeptSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tvx {

std::shared_ptr<TKeptSource> TKeptSource::Open(const std::string& fileName) {
  // Non-blocking: opening a pipe for reading would wait for a writer.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    throw EKeptSourceError(std::strerror(error), error);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<TKeptSource>(new TKeptSource(fileName, fd));
}

TKeptSource::TKeptSource(std::string fileName, int descriptor)
    : FFileName(std::move(fileName)),
      FPath("/proc/self/fd/" + std::to_string(descriptor)),
      FDescriptor(descriptor) {
  // Without /proc the name is all there is.
  if (::access(FPath.c_str(), R_OK) != 0) FPath = FFileName;
}

TKeptSource::~TKeptSource() { ::close(FDescriptor); }

}  // namespace tvx
