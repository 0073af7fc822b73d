#include "input/KeptSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace tvx {
namespace {

// The sources kept now, oldest first. A name kept twice (opened again after
// it was replaced) answers with its newest descriptor.
struct TKeptTable {
  std::mutex Lock;
  std::vector<std::pair<std::string, std::string>> Entries;  // name, path
};

TKeptTable& Table() {
  static TKeptTable table;
  return table;
}

}  // namespace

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
  std::lock_guard lock(Table().Lock);
  Table().Entries.emplace_back(FFileName, FPath);
}

TKeptSource::~TKeptSource() {
  {
    std::lock_guard lock(Table().Lock);
    auto& entries = Table().Entries;
    const auto it = std::find(entries.rbegin(), entries.rend(), std::pair{FFileName, FPath});
    if (it != entries.rend()) entries.erase(std::next(it).base());
  }
  ::close(FDescriptor);
}

std::string OpenablePath(const std::string& fileName) {
  std::lock_guard lock(Table().Lock);
  const auto& entries = Table().Entries;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->first == fileName) return it->second;
  return fileName;
}

}  // namespace tvx
