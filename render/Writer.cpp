#include "render/Writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace tvx {

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  const size_t slash = name.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < start) return name + ext;
  return name.substr(0, dot) + ext;
}

std::string WithFileExt(const std::string& name, const std::string& ext) {
  const size_t slash = name.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot >= start && name.size() - dot == ext.size() &&
      std::equal(ext.begin(), ext.end(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                 [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
                 }))
    return name;
  return ChangeFileExt(name, ext);
}

Writer::Writer() = default;
Writer::~Writer() = default;

void Writer::SetError(const std::string& message, int errnoValue) {
  if (!FError.empty()) return;  // the first failure is the one that explains
  FError = message;
  FErrorDetail = errnoValue ? std::strerror(errnoValue) : "";
}

void Writer::Discard() {
  FDiscarded = true;
  if (FStream) FStream->Discard();
}

bool Writer::PutInPlace(bool keep) {
  if (!FStream) return false;
  if (!keep || FDiscarded) {
    FStream->Discard();
    return false;
  }
  if (FStream->Commit()) return true;
  SetError(kDataWriteError, FStream->LastErrno());
  return false;
}

namespace {

// Where a write to name lands: a symbolic link there is followed (also a
// chain of them, and one whose target does not exist yet) to the file it names.
std::string FollowLinks(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0) break;
    link.resize(static_cast<size_t>(n));
    if (link[0] == '/') {
      path = link;
    } else {
      const size_t slash = path.find_last_of('/');
      path = slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
  }
  return path;
}

}  // namespace

std::string TOutputFile::PartialPrefix(const std::string& target) {
  const std::string resolved = FollowLinks(target);
  const size_t slash = resolved.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : resolved.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  // The partial name must stay within a folder entry's 255 bytes.
  const size_t room = 255 - 1 - std::strlen(kPartialMark) - kPartialSuffix;
  if (base.size() > room) base.resize(room);
  return folder + "." + base + kPartialMark;
}

TOutputFile::TOutputFile(const std::string& target) : FTarget(FollowLinks(target)) {
  const std::string prefix = PartialPrefix(FTarget);

  // A folder at the name can never be replaced: say so now, not after the save.
  struct stat existing {};
  if (::stat(FTarget.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
    throw EFCreateError("Cannot create file \"" + target + "\". " + std::strerror(EISDIR));
  // Nor a pipe, a device or a socket: the rename would put a plain file in its
  // place, and writing into it directly could block or go anywhere.
  if (existing.st_mode != 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
    throw EFCreateError("Cannot create file \"" + target +
                        "\". It exists and is not a regular file.");

  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string name = prefix;
    for (size_t i = 0; i < kPartialSuffix; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    // 0666 less the umask, as a file created in place would be.
    FFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (FFd >= 0) {
      FTemp = std::move(name);
      err = 0;
    } else {
      err = errno;
    }
  }
  if (FFd < 0) throw EFCreateError("Cannot create file \"" + target + "\". " + std::strerror(err));
  // A replaced file keeps its permission bits, and its owner where the system
  // lets us (a user's file saved over by root stays the user's).
  if (S_ISREG(existing.st_mode)) {
    if (::fchown(FFd, existing.st_uid, existing.st_gid) != 0) {
      // Not allowed for another's file: it becomes ours, as any new file would.
    }
    ::fchmod(FFd, existing.st_mode & 07777);
  }
}

TOutputFile::~TOutputFile() { Discard(); }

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
    if (n == 0) {
      FErrno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  FSize += done;
  // Hand what is written so far to the disk in the background, so that the
  // flush before the rename waits for the last stretch only, not the file.
  if (FFd >= 0 && FSize - FStartedTo >= kWritebackBytes) {
    ::sync_file_range(FFd, static_cast<off_t>(FStartedTo), static_cast<off_t>(FSize - FStartedTo),
                      SYNC_FILE_RANGE_WRITE);
    FStartedTo = FSize;
  }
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
  FStartedTo = std::min(FStartedTo, size);
  if (::ftruncate(FFd, static_cast<off_t>(size)) != 0 ||
      ::lseek(FFd, static_cast<off_t>(size), SEEK_SET) < 0) {
    FErrno = errno;
    return false;
  }
  FSize = size;
  return true;
}

bool TOutputFile::Close() {
  if (FClosed) return FCloseResult;
  FClosed = true;
  if (FFd < 0) return FCloseResult = false;
  const int fd = FFd;
  FFd = -1;
  // Durable before it takes the target's name: after a crash the target is
  // either the old file or the whole new one.
  if (::fsync(fd) != 0) {
    FErrno = errno;
    FCloseResult = false;
  }
  // close() is not retried on EINTR: the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) {
    if (FCloseResult) FErrno = errno;
    FCloseResult = false;
  }
  return FCloseResult;
}

bool TOutputFile::Commit() {
  if (FTemp.empty()) {
    FErrno = FErrno ? FErrno : EBADF;
    return false;
  }
  if (!Close()) {
    Discard();
    return false;
  }
  if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    FErrno = errno;
    Discard();
    return false;
  }
  FTemp.clear();
  return true;
}

void TOutputFile::Discard() {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  FClosed = true;
  if (!FTemp.empty()) {
    ::unlink(FTemp.c_str());
    FTemp.clear();
  }
}

}  // namespace tvx
