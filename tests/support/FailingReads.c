/* A disk that fails midway, for the program run as a child: preloaded
 * (LD_PRELOAD), it makes every read(2) of one file fail with EIO in a span of
 * bytes, however the file was opened (by name, through /proc/self/fd, more
 * than once). The file is named by TVX_FAIL_READS_FILE, the span by
 * TVX_FAIL_READS_AFTER and, when set, TVX_FAIL_READS_UNTIL (byte offsets; to
 * the end of the file without it). A read that runs into the span is cut at
 * its start, so the bytes before it read as they are. Test builds only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static int gArmed;
static dev_t gDevice;
static ino_t gInode;
static long long gAfter;
static long long gUntil = -1;

__attribute__((constructor)) static void Arm(void) {
  const char* file = getenv("TVX_FAIL_READS_FILE");
  const char* after = getenv("TVX_FAIL_READS_AFTER");
  struct stat st;
  if (!file || !after || stat(file, &st) != 0) return;
  gDevice = st.st_dev;
  gInode = st.st_ino;
  gAfter = atoll(after);
  const char* until = getenv("TVX_FAIL_READS_UNTIL");
  if (until) gUntil = atoll(until);
  gArmed = 1;
}

/* How many of count bytes a read at fd's offset may take; -1: none, it fails. */
static ssize_t Allowed(int fd, size_t count) {
  struct stat st;
  if (!gArmed || fstat(fd, &st) != 0 || st.st_dev != gDevice || st.st_ino != gInode)
    return (ssize_t)count;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return (ssize_t)count;
  if (at >= gAfter && (gUntil < 0 || at < gUntil)) return -1;
  if (at >= gAfter) return (ssize_t)count;
  return gAfter - at < (long long)count ? (ssize_t)(gAfter - at) : (ssize_t)count;
}

ssize_t read(int fd, void* buf, size_t count) {
  static ssize_t (*next)(int, void*, size_t);
  if (!next) next = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  const ssize_t allowed = Allowed(fd, count);
  if (allowed < 0) {
    errno = EIO;
    return -1;
  }
  return next(fd, buf, (size_t)allowed);
}

ssize_t __read_chk(int fd, void* buf, size_t count, size_t size) {
  (void)size;
  return read(fd, buf, count);
}
