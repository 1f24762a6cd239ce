// SPDX-License-Identifier: MIT
// The portable POSIX ways (platform.hpp), for systems other than Linux:
// no anonymous temporaries, no rename that refuses to replace, no copies
// between files inside the kernel (the writer reads and writes them), pages
// of a window entered as they are touched, random numbers from
// /dev/urandom.
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform.hpp"
#include "platform_unix.hpp"

namespace pix::platform {

bool KernelCopiesOffered() { return false; }

int64_t CopyRange(const File&, uint64_t, const File&, std::size_t) {
  return -1;
}

Status CreateAnonymous(const char*, File& file) {
  file.Close();
  return Status::NotSupported;
}

Status NameAnonymous(const File&, const char*) { return Status::Failed; }

Status CreateUnnamed(const char* directory, File& file) {
  return CreateAndRemoveName(directory, file);
}

Status RenameNoReplace(const char*, const char*) {
  return Status::NotSupported;
}

uint32_t RandomTag() {
  uint32_t value = 0;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t got;
    do {
      got = read(fd, &value, sizeof value);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got == sizeof value) return value;
  }
  // No randomness to be had: the process, the time and a count of calls
  // give a fresh value each call, and the O_EXCL retries find a free name.
  // The process id is multiplied by 2^32 over the golden ratio, which
  // spreads neighbouring ids over the whole word.
  static uint32_t counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint32_t>(getpid()) * 2654435761u) ^
         static_cast<uint32_t>(now.tv_nsec) ^
         static_cast<uint32_t>(now.tv_sec) ^ ++counter;
}

const uint8_t* MapForReading(const File& file, uint64_t offset, std::size_t n,
                             bool) {
  void* base = mmap(nullptr, n, PROT_READ, MAP_SHARED, Handle::Of(file),
                    static_cast<off_t>(offset));
  return base == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(base);
}

}  // namespace pix::platform
