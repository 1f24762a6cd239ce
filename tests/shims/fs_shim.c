// File-system conditions that a test cannot make on its own file system,
// preloaded into a built tool (LD_PRELOAD): no anonymous temporary files, no
// hard links, no copying between files inside the kernel, and a name that
// appears at the destination while the tool is about to put its file there.
//
// The knobs (PIXSHIM_FS_NO_TMPFILE, PIXSHIM_FS_NO_LINK, PIXSHIM_FS_NO_COPY,
// PIXSHIM_FS_RACE, PIXSHIM_FS_TRACE) are described in shims.h.
//
// Every call goes on to the next definition (dlsym RTLD_NEXT), so the shim
// stacks with other preloaded libraries and with a sanitizer's runtime.
// It allocates nothing.
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE  // its inline open and friends would clash
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shims.h"

#define EXPORT __attribute__((visibility("default")))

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
static ssize_t (*real_copy_file_range)(int, off64_t*, int, off64_t*, size_t,
                                       unsigned);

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
    if (write(fd, line, n + 1) != (ssize_t)(n + 1)) {
      // A short trace fails the test that reads it.
    }
    close(fd);
  }
  errno = saved;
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
    if (write(fd, kRaceText, sizeof kRaceText - 1) ==
        (ssize_t)(sizeof kRaceText - 1)) {
      Trace("race");
    }
    close(fd);
  }
  errno = saved;
}

// O_TMPFILE holds O_DIRECTORY as well, so both bits must be there.
static int IsTmpfile(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// True when the open must be refused; traces an anonymous temporary.
static int RefuseOpen(int flags) {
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
  if (RefuseOpen(flags)) return -1;
  RESOLVE(real_open, "open");
  return real_open(path, flags, mode);
}

EXPORT int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, flags, mode);
  if (RefuseOpen(flags)) return -1;
  RESOLVE(real_open64, "open64");
  return real_open64(path, flags, mode);
}

EXPORT int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, flags, mode);
  if (RefuseOpen(flags)) return -1;
  RESOLVE(real_openat, "openat");
  return real_openat(dir, path, flags, mode);
}

EXPORT int openat64(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, flags, mode);
  if (RefuseOpen(flags)) return -1;
  RESOLVE(real_openat64, "openat64");
  return real_openat64(dir, path, flags, mode);
}

// The fortified forms, called for flags without a mode.
EXPORT int __open_2(const char* path, int flags) {
  if (RefuseOpen(flags)) return -1;
  RESOLVE(real_open_2, "__open_2");
  return real_open_2(path, flags);
}

EXPORT int __open64_2(const char* path, int flags) {
  if (RefuseOpen(flags)) return -1;
  RESOLVE(real_open64_2, "__open64_2");
  return real_open64_2(path, flags);
}

EXPORT int __openat_2(int dir, const char* path, int flags) {
  if (RefuseOpen(flags)) return -1;
  RESOLVE(real_openat_2, "__openat_2");
  return real_openat_2(dir, path, flags);
}

EXPORT int __openat64_2(int dir, const char* path, int flags) {
  if (RefuseOpen(flags)) return -1;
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
  Trace("link");
  RESOLVE(real_link, "link");
  return real_link(from, to);
}

EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to,
                  int flags) {
  if (On("PIXSHIM_FS_NO_LINK")) {
    Trace("linkat refused");
    errno = EPERM;
    return -1;
  }
  Race();
  Trace("linkat");
  RESOLVE(real_linkat, "linkat");
  return real_linkat(fromDir, from, toDir, to, flags);
}

EXPORT int rename(const char* from, const char* to) {
  Race();
  Trace("rename");
  RESOLVE(real_rename, "rename");
  return real_rename(from, to);
}

EXPORT int renameat(int fromDir, const char* from, int toDir, const char* to) {
  Race();
  Trace("renameat");
  RESOLVE(real_renameat, "renameat");
  return real_renameat(fromDir, from, toDir, to);
}

EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to,
                     unsigned flags) {
  Race();
  Trace("renameat2");
  RESOLVE(real_renameat2, "renameat2");
  return real_renameat2(fromDir, from, toDir, to, flags);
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
