// SPDX-License-Identifier: MIT
// Linux's own ways (platform.hpp): anonymous temporaries (O_TMPFILE), the
// writer's named by its descriptor or through /proc, a rename that refuses to
// replace (renameat2), copies between files inside the kernel
// (copy_file_range), windows whose pages are entered at once (MAP_POPULATE),
// and the kernel's random numbers.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform.hpp"
#include "platform_unix.hpp"

namespace pix::platform {

namespace {

// The name of a descriptor under /proc, in a buffer of the caller's.
struct ProcPath {
  explicit ProcPath(int fd) {
    std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd);
  }
  char text[32];
};

}  // namespace

bool KernelCopiesOffered() { return true; }

int64_t CopyRange(const File& from, uint64_t offset, const File& to,
                  std::size_t n) {
  off64_t in = static_cast<off64_t>(offset);
  for (;;) {
    const ssize_t done =
        copy_file_range(Handle::Of(from), &in, Handle::Of(to), nullptr, n, 0);
    if (done < 0 && errno == EINTR) continue;
    // Refused (EXDEV, ENOSYS, EOPNOTSUPP, EINVAL, ...) or failed.
    return done < 0 ? -1 : static_cast<int64_t>(done);
  }
}

Status CreateAnonymous(const char* directory, File& file) {
  file.Close();
  const int fd = open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, kCreateMode);
  if (fd >= 0) {
    // The finished file may be linked through /proc (NameAnonymous);
    // without it a kernel that links no descriptor by itself could never
    // give the anonymous file its name. /proc, once seen, stays for the
    // run: a run that makes many files asks once.
    static bool procSeen = false;
    if (procSeen || access(ProcPath(fd).text, F_OK) == 0) {
      procSeen = true;
      Handle::Set(file, fd);
      return Status::Ok;
    }
    close(fd);
    return Status::NotSupported;
  }
  return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL
             ? Status::NotSupported
             : Status::Failed;
}

Status CreateUnnamed(const char* directory, File& file) {
  file.Close();
  const int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    Handle::Set(file, fd);
    return Status::Ok;
  }
  // The ways a file system without anonymous files refuses one.
  return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL
             ? CreateAndRemoveName(directory, file)
             : Status::Failed;
}

Status NameAnonymous(const File& file, const char* name) {
  // The descriptor itself is linked where the kernel lets its opener do
  // so (Linux 6.10 on, or with the right to search any folder), which
  // spares the walk through /proc; older kernels refuse it, and are not
  // asked again.
  static bool emptyPathRefused = false;
  const int fd = Handle::Of(file);
  if (!emptyPathRefused) {
    if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return Status::Ok;
    if (errno == EEXIST) return Status::Exists;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) {
      return Status::Failed;
    }
    emptyPathRefused = true;
  }
  if (linkat(AT_FDCWD, ProcPath(fd).text, AT_FDCWD, name, AT_SYMLINK_FOLLOW) ==
      0) {
    return Status::Ok;
  }
  return errno == EEXIST ? Status::Exists : Status::Failed;
}

Status RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return Status::Ok;
  }
  return errno == EEXIST ? Status::Exists : Status::Failed;
}

uint32_t RandomTag() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value) {
    // No randomness to be had: a fresh value each call still lets the
    // O_EXCL retries find a free name.
    static uint32_t counter = 0;
    value = static_cast<uint32_t>(getpid()) * 2654435761u + ++counter;
  }
  return value;
}

const uint8_t* MapForReading(const File& file, uint64_t offset, std::size_t n,
                             bool populate) {
  void* base =
      mmap(nullptr, n, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0),
           Handle::Of(file), static_cast<off_t>(offset));
  return base == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(base);
}

}  // namespace pix::platform
