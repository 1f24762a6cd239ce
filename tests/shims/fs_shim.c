// SPDX-License-Identifier: MIT
// File-system conditions that a test cannot make on its own file system,
// preloaded into a built tool (LD_PRELOAD): no anonymous temporary files, no
// hard links, no copying between files inside the kernel, a name that
// appears at the destination while the tool is about to put its file there
// (by a link, a rename, or a create that refuses an existing name),
// a directory that holds shorter names than the test's own, and a stop of
// the tool at a known point of its run, so that a test can do something to
// it there (a signal, a source rewritten) and let it go on, and syncs,
// renames and changes of mode or owner that fail.
//
// The knobs (PIXSHIM_FS_NO_TMPFILE, PIXSHIM_FS_NO_LINK,
// PIXSHIM_FS_NO_EMPTY_PATH, PIXSHIM_FS_NO_COPY,
// PIXSHIM_FS_NO_MMAP, PIXSHIM_FS_RACE, PIXSHIM_FS_TRACE, PIXSHIM_FS_STOP_AT,
// PIXSHIM_FS_FAIL, PIXSHIM_FS_COUNT, PIXSHIM_FS_NAME_MAX) are described in
// shims.h.
//
// Every call goes on to the next definition (dlsym RTLD_NEXT), so the shim
// stacks with other preloaded libraries and with a sanitizer's runtime.
// It allocates nothing.
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE  // its inline open and friends would clash
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "shims.h"

#define EXPORT __attribute__((visibility("default")))

// The hooks on the error stream, through which a stop at a text is seen.
#include "err_stream.h"

static const char kRaceText[] = PIXSHIM_RACE_TEXT;

// dlsym returns an object pointer; POSIX guarantees it converts to a
// function pointer, which ISO C does not, so it is copied bytewise.
#define RESOLVE(fn, name)                 \
  do {                                    \
    if (!(fn)) {                          \
      void* sym = dlsym(RTLD_NEXT, name); \
      memcpy(&(fn), &sym, sizeof(fn));    \
    }                                     \
  } while (0)

static int (*real_open)(const char*, int, ...);
static int (*real_open64)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_openat64)(int, const char*, int, ...);
static int (*real_open_2)(const char*, int);
static int (*real_open64_2)(const char*, int);
static int (*real_openat_2)(int, const char*, int);
static int (*real_openat64_2)(int, const char*, int);
static int (*real_link)(const char*, const char*);
static int (*real_linkat)(int, const char*, int, const char*, int);
static int (*real_rename)(const char*, const char*);
static int (*real_renameat)(int, const char*, int, const char*);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned);
static int (*real_fdatasync)(int);
static int (*real_fsync)(int);
static int (*real_fchmod)(int, mode_t);
static int (*real_fchown)(int, uid_t, gid_t);
static ssize_t (*real_copy_file_range)(int, off64_t*, int, off64_t*, size_t,
                                       unsigned);
static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pread)(int, void*, size_t, off_t);
static ssize_t (*real_pread64)(int, void*, size_t, off64_t);
static ssize_t (*real_pread_chk)(int, void*, size_t, off_t, size_t);
static ssize_t (*real_pread64_chk)(int, void*, size_t, off64_t, size_t);
static ssize_t (*real_preadv)(int, const struct iovec*, int, off_t);
static ssize_t (*real_preadv64)(int, const struct iovec*, int, off64_t);
static void* (*real_mmap)(void*, size_t, int, int, int, off_t);
static void* (*real_mmap64)(void*, size_t, int, int, int, off64_t);

static long (*real_pathconf)(const char*, int);
static long (*real_fpathconf)(int, int);

static int resolved;

static void Resolve(void) {
  if (resolved) return;
  ResolveErrStream();
  RESOLVE(real_write, "write");
  RESOLVE(real_pread, "pread");
  RESOLVE(real_pread64, "pread64");
  RESOLVE(real_pread_chk, "__pread_chk");
  RESOLVE(real_pread64_chk, "__pread64_chk");
  RESOLVE(real_preadv, "preadv");
  RESOLVE(real_preadv64, "preadv64");
  RESOLVE(real_mmap, "mmap");
  RESOLVE(real_mmap64, "mmap64");
  RESOLVE(real_pathconf, "pathconf");
  RESOLVE(real_fpathconf, "fpathconf");
  resolved = 1;
}

// ---------------------------------------------------------------------------
// The stop (PIXSHIM_FS_STOP_AT) and the counts (PIXSHIM_FS_COUNT).

enum StopKind {
  kNoStop,
  kStopWrite,
  kStopPread,
  kStopPlaced,
  kStopErr,
  kStopBefore
};
static enum StopKind stopKind;
static unsigned long stopAt;  // the call that stops, 1 = the first
static int stopped;           // the one stop of the run is done

// Calls of the run: every pread, and every write to a descriptor above 2.
static unsigned long preads;
static unsigned long writes;

// The text a stop waits for, and the bytes last written to the error
// stream, at most its length, so that a text split over several writes is
// still found.
// The call that a "before:" stop waits for.
static const char* stopCall;

static const char* needle;
static size_t needleLen;
static char tail[256];
static size_t tailLen;

__attribute__((constructor)) static void Init(void) {
  Resolve();
  const char* at = getenv("PIXSHIM_FS_STOP_AT");
  if (!at) return;
  if (strncmp(at, "write:", 6) == 0) {
    stopKind = kStopWrite;
    stopAt = strtoul(at + 6, NULL, 10);
  } else if (strncmp(at, "pread:", 6) == 0) {
    stopKind = kStopPread;
    stopAt = strtoul(at + 6, NULL, 10);
  } else if (strncmp(at, "before:", 7) == 0 && at[7]) {
    stopKind = kStopBefore;
    stopCall = at + 7;
  } else if (strcmp(at, "placed") == 0) {
    stopKind = kStopPlaced;
  } else if (strncmp(at, "err:", 4) == 0 && at[4] &&
             strlen(at + 4) <= sizeof tail) {
    stopKind = kStopErr;
    needle = at + 4;
    needleLen = strlen(needle);
  }
}

// Stops the whole process (once a run) until a SIGCONT, keeping errno.
static void Stop(void) {
  if (stopped) return;
  stopped = 1;
  const int saved = errno;
  kill(getpid(), SIGSTOP);
  errno = saved;
}

static int ErrWatched(void) { return stopKind == kStopErr && !stopped; }

static void SeeErr(const char* text, size_t n) {
  for (size_t i = 0; i < n && ErrWatched(); ++i) {
    if (tailLen == needleLen) memmove(tail, tail + 1, --tailLen);
    tail[tailLen++] = text[i];
    if (tailLen == needleLen && memcmp(tail, needle, needleLen) == 0) Stop();
  }
}

__attribute__((destructor)) static void ReportCounts(void) {
  const char* path = getenv("PIXSHIM_FS_COUNT");
  if (!path || !*path) return;
  char text[96];
  size_t n = PutCountLine(text, "pread", preads);
  n += PutCountLine(text + n, "write", writes);
  RESOLVE(real_open, "open");
  const int fd =
      real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (real_write(fd, text, n) != (ssize_t)n) {
    // A short report fails the test that reads it.
  }
  close(fd);
}

// The stop right after the destination was put in place, if asked for.
static int AfterPlacing(int rc) {
  if (rc == 0 && stopKind == kStopPlaced) Stop();
  return rc;
}

static int On(const char* knob) {
  const char* v = getenv(knob);
  return v && *v;
}

// Appends `what` and a newline to the trace file, if there is one; errno
// is kept, since the caller's caller looks at it.
static void Trace(const char* what) {
  const char* path = getenv("PIXSHIM_FS_TRACE");
  if (!path || !*path) return;
  const int saved = errno;
  RESOLVE(real_open, "open");
  const int fd =
      real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    char line[64];
    const size_t n = strlen(what);
    memcpy(line, what, n);
    line[n] = '\n';
    Resolve();
    if (real_write(fd, line, n + 1) != (ssize_t)(n + 1)) {
      // A short trace fails the test that reads it.
    }
    close(fd);
  }
  errno = saved;
}

// Traces the call `name`, stops before it where a "before:" stop names it,
// and tells whether it is to fail (PIXSHIM_FS_FAIL names it), errno then
// set: EIO, or EPERM where the knob ends in ":EPERM".
static int See(const char* name) {
  Trace(name);
  if (stopKind == kStopBefore && strcmp(stopCall, name) == 0) Stop();
  const char* fail = getenv("PIXSHIM_FS_FAIL");
  const size_t n = strlen(name);
  if (!fail || strncmp(fail, name, n) != 0 ||
      (fail[n] != '\0' && fail[n] != ':')) {
    return 0;
  }
  errno = strcmp(fail + n, ":EPERM") == 0 ? EPERM : EIO;
  return 1;
}

// Makes the race file once, before the first call that would put the
// destination in place.
static void Race(void) {
  static int done;
  const char* path = getenv("PIXSHIM_FS_RACE");
  if (done || !path || !*path) return;
  done = 1;
  const int saved = errno;
  RESOLVE(real_open, "open");
  const int fd = real_open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    Resolve();
    if (real_write(fd, kRaceText, sizeof kRaceText - 1) ==
        (ssize_t)(sizeof kRaceText - 1)) {
      Trace("race");
    }
    close(fd);
  }
  errno = saved;
}

// O_TMPFILE holds O_DIRECTORY as well, so both bits must be there.
static int IsTmpfile(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// True when the last component of `path` starts with a dot.
static int Hidden(const char* path) {
  const char* slash = strrchr(path, '/');
  return (slash ? slash[1] : path[0]) == '.';
}

// True when the open must be refused; traces an anonymous temporary and a
// create that refuses an existing name. Such a create of a name that is not
// hidden (a destination made by its name) is a way of putting it in place,
// which the race goes before.
static int RefuseOpen(const char* path, int flags) {
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    if (Hidden(path)) {
      Trace("create hidden");
    } else {
      Race();
      Trace("create");
    }
    return 0;
  }
  if (!IsTmpfile(flags)) return 0;
  if (On("PIXSHIM_FS_NO_TMPFILE")) {
    Trace("tmpfile refused");
    errno = EOPNOTSUPP;
    return 1;
  }
  Trace("tmpfile");
  return 0;
}

// The mode argument is there only when the flags create a file.
#define TAKE_MODE(flags, last, mode)             \
  do {                                           \
    if (((flags)&O_CREAT) || IsTmpfile(flags)) { \
      va_list ap;                                \
      va_start(ap, last);                        \
      (mode) = va_arg(ap, mode_t);               \
      va_end(ap);                                \
    }                                            \
  } while (0)

EXPORT int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, flags, mode);
  if (RefuseOpen(path, flags)) return -1;
  RESOLVE(real_open, "open");
  return real_open(path, flags, mode);
}

EXPORT int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, flags, mode);
  if (RefuseOpen(path, flags)) return -1;
  RESOLVE(real_open64, "open64");
  return real_open64(path, flags, mode);
}

EXPORT int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, flags, mode);
  if (RefuseOpen(path, flags)) return -1;
  RESOLVE(real_openat, "openat");
  return real_openat(dir, path, flags, mode);
}

EXPORT int openat64(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, flags, mode);
  if (RefuseOpen(path, flags)) return -1;
  RESOLVE(real_openat64, "openat64");
  return real_openat64(dir, path, flags, mode);
}

// The fortified forms, called for flags without a mode.
EXPORT int __open_2(const char* path, int flags) {
  if (RefuseOpen(path, flags)) return -1;
  RESOLVE(real_open_2, "__open_2");
  return real_open_2(path, flags);
}

EXPORT int __open64_2(const char* path, int flags) {
  if (RefuseOpen(path, flags)) return -1;
  RESOLVE(real_open64_2, "__open64_2");
  return real_open64_2(path, flags);
}

EXPORT int __openat_2(int dir, const char* path, int flags) {
  if (RefuseOpen(path, flags)) return -1;
  RESOLVE(real_openat_2, "__openat_2");
  return real_openat_2(dir, path, flags);
}

EXPORT int __openat64_2(int dir, const char* path, int flags) {
  if (RefuseOpen(path, flags)) return -1;
  RESOLVE(real_openat64_2, "__openat64_2");
  return real_openat64_2(dir, path, flags);
}

EXPORT int link(const char* from, const char* to) {
  if (On("PIXSHIM_FS_NO_LINK")) {
    Trace("link refused");
    errno = EPERM;
    return -1;
  }
  Race();
  See("link");
  RESOLVE(real_link, "link");
  return AfterPlacing(real_link(from, to));
}

EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to,
                  int flags) {
  if (On("PIXSHIM_FS_NO_LINK")) {
    Trace("linkat refused");
    errno = EPERM;
    return -1;
  }
  if ((flags & AT_EMPTY_PATH) != 0 && On("PIXSHIM_FS_NO_EMPTY_PATH")) {
    Trace("linkat of a descriptor refused");
    errno = ENOENT;
    return -1;
  }
  Race();
  See("linkat");
  RESOLVE(real_linkat, "linkat");
  return AfterPlacing(real_linkat(fromDir, from, toDir, to, flags));
}

EXPORT int rename(const char* from, const char* to) {
  Race();
  if (See("rename")) return -1;
  RESOLVE(real_rename, "rename");
  return AfterPlacing(real_rename(from, to));
}

EXPORT int renameat(int fromDir, const char* from, int toDir, const char* to) {
  Race();
  Trace("renameat");
  RESOLVE(real_renameat, "renameat");
  return AfterPlacing(real_renameat(fromDir, from, toDir, to));
}

EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to,
                     unsigned flags) {
  Race();
  See("renameat2");
  RESOLVE(real_renameat2, "renameat2");
  return AfterPlacing(real_renameat2(fromDir, from, toDir, to, flags));
}

EXPORT int fdatasync(int fd) {
  if (See("fdatasync")) return -1;
  RESOLVE(real_fdatasync, "fdatasync");
  return real_fdatasync(fd);
}

EXPORT int fsync(int fd) {
  if (See("fsync")) return -1;
  RESOLVE(real_fsync, "fsync");
  return real_fsync(fd);
}

EXPORT int fchmod(int fd, mode_t mode) {
  if (See("fchmod")) return -1;
  RESOLVE(real_fchmod, "fchmod");
  return real_fchmod(fd, mode);
}

EXPORT int fchown(int fd, uid_t user, gid_t group) {
  if (See("fchown")) return -1;
  RESOLVE(real_fchown, "fchown");
  return real_fchown(fd, user, group);
}

EXPORT ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt,
                               size_t n, unsigned flags) {
  if (On("PIXSHIM_FS_NO_COPY")) {
    Trace("copy_file_range refused");
    errno = EXDEV;
    return -1;
  }
  Trace("copy_file_range");
  RESOLVE(real_copy_file_range, "copy_file_range");
  return real_copy_file_range(in, inAt, out, outAt, n, flags);
}

EXPORT ssize_t write(int fd, const void* p, size_t n) {
  Resolve();
  if (fd == 2) {
    if (ErrWatched()) SeeErr((const char*)p, n);
  } else if (fd > 2) {
    ++writes;
    if (stopKind == kStopWrite && writes == stopAt) Stop();
  }
  return real_write(fd, p, n);
}

// Counts a pread, and stops before it when it is the one asked for.
static void SeePread(void) {
  Resolve();
  ++preads;
  if (stopKind == kStopPread && preads == stopAt) Stop();
}

EXPORT ssize_t pread(int fd, void* p, size_t n, off_t at) {
  SeePread();
  return real_pread(fd, p, n, at);
}

EXPORT ssize_t pread64(int fd, void* p, size_t n, off64_t at) {
  SeePread();
  return real_pread64(fd, p, n, at);
}

EXPORT ssize_t __pread_chk(int fd, void* p, size_t n, off_t at, size_t size) {
  SeePread();
  return real_pread_chk(fd, p, n, at, size);
}

EXPORT ssize_t __pread64_chk(int fd, void* p, size_t n, off64_t at,
                             size_t size) {
  SeePread();
  return real_pread64_chk(fd, p, n, at, size);
}

// A read into several pieces is a pread too.
EXPORT ssize_t preadv(int fd, const struct iovec* v, int n, off_t at) {
  SeePread();
  return real_preadv(fd, v, n, at);
}

EXPORT ssize_t preadv64(int fd, const struct iovec* v, int n, off64_t at) {
  SeePread();
  return real_preadv64(fd, v, n, at);
}

// A window of a source mapped into memory reads its bytes as a pread does,
// and counts as one. Mappings of no file (the allocator's) are not counted,
// nor refused.
static int MapRefused(int fd) {
  if (fd <= 2) return 0;
  SeePread();
  if (!On("PIXSHIM_FS_NO_MMAP")) return 0;
  errno = ENODEV;
  return 1;
}

EXPORT void* mmap(void* at, size_t n, int prot, int flags, int fd, off_t off) {
  if (MapRefused(fd)) return MAP_FAILED;
  Resolve();
  return real_mmap(at, n, prot, flags, fd, off);
}

EXPORT void* mmap64(void* at, size_t n, int prot, int flags, int fd,
                    off64_t off) {
  if (MapRefused(fd)) return MAP_FAILED;
  Resolve();
  return real_mmap64(at, n, prot, flags, fd, off);
}

// The name limit PIXSHIM_FS_NAME_MAX gives, or -1 when `name` asks for
// another value or the knob is not set.
static long FakeNameMax(int name) {
  const char* v = getenv("PIXSHIM_FS_NAME_MAX");
  if (name != _PC_NAME_MAX || !v || !*v) return -1;
  return strtol(v, NULL, 10);
}

EXPORT long pathconf(const char* path, int name) {
  Resolve();
  const long fake = FakeNameMax(name);
  return fake >= 0 ? fake : real_pathconf(path, name);
}

EXPORT long fpathconf(int fd, int name) {
  Resolve();
  const long fake = FakeNameMax(name);
  return fake >= 0 ? fake : real_fpathconf(fd, name);
}
