/*
 * Builds output names and puts bytes on disk through raw descriptor calls, looping over partial
 * writes until the block is out or an error stops it. FFd below zero means closed, and each
 * operation tests it before touching the descriptor. FErrno keeps the reason of a failed system
 * call.
 */
#include "render/maker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tvx {

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  const size_t slash = name.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.find_last_of('.');
  // A period in a directory name does not count: in "/a.b/song" the dot is at 2 and the component
  // starts at 5, so ext is appended.
  if (dot == std::string::npos || dot < start) return name + ext;
  return name.substr(0, dot) + ext;
}

void Writer::SetError(const std::string& message, int errnoValue) {
  if (!FError.empty()) return;  // the first failure is the one that explains
  FError = message;
  FErrorDetail = errnoValue ? std::strerror(errnoValue) : "";
}

TOutputFile::TOutputFile(const std::string& name) {
  FFd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (FFd < 0) throw EFCreateError("Cannot create file \"" + name + "\". " + std::strerror(errno));
}

TOutputFile::~TOutputFile() { Close(); }

size_t TOutputFile::Append(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    if (FFd < 0) {
      FErrno = EBADF;
      break;
    }
    const ssize_t n = ::write(FFd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FErrno = errno;
      break;
    }
    // A zero return sets no errno and makes no progress, so looping on would never end.
    if (n == 0) {
      FErrno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  FSize += done;
  return done;
}

bool TOutputFile::WriteAt(uint64_t offset, const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    if (FFd < 0) {
      FErrno = EBADF;
      return false;
    }
    const ssize_t n = ::pwrite(FFd, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      FErrno = errno;
      return false;
    }
    if (n == 0) {
      FErrno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TOutputFile::Truncate(uint64_t size) {
  if (FFd < 0) return false;
  // ftruncate leaves the file offset alone; without the seek, the next Append after a cut would
  // leave a gap of zeros.
  if (::ftruncate(FFd, static_cast<off_t>(size)) != 0 ||
      ::lseek(FFd, static_cast<off_t>(size), SEEK_SET) < 0) {
    FErrno = errno;
    return false;
  }
  FSize = size;
  return true;
}

bool TOutputFile::Close() {
  if (FFd < 0) return true;
  const int fd = FFd;
  // Cleared before closing, so a second Close or the destructor cannot close a reused descriptor
  // number.
  FFd = -1;
  // close() is not retried on EINTR: the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) {
    FErrno = errno;
    return false;
  }
  return true;
}

}  // namespace tvx
