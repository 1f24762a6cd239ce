// SPDX-License-Identifier: MIT
// An allocator that refuses, preloaded into a built tool (LD_PRELOAD), so
// that the tests can show every allocation of a run failing in turn.
//
// Allocation calls (malloc, calloc, realloc, reallocarray, posix_memalign,
// aligned_alloc, memalign, valloc, pvalloc) are counted from the entry into
// main: the C runtime's and the C++ runtime's start-up (the exception
// emergency pool among them) lies before it and is neither counted nor
// refused. free passes through. A refused call returns null with errno
// ENOMEM (posix_memalign returns ENOMEM).
//
// The knobs (PIXSHIM_ALLOC_FAIL_FROM, PIXSHIM_ALLOC_FAIL_AFTER,
// PIXSHIM_ALLOC_REPORT) are described in shims.h.
//
// The shim itself allocates nothing: while the real functions are looked up
// (dlsym may allocate) requests are served from a small static arena.
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE  // its inline open and friends would clash
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

// The hooks on the error stream, through which the FAIL_AFTER text is seen.
#include "err_stream.h"

// ---------------------------------------------------------------------------
// The real functions, and the arena that serves dlsym while they are found.

static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);
static void (*real_free)(void*);
static int (*real_posix_memalign)(void**, size_t, size_t);
static void* (*real_aligned_alloc)(size_t, size_t);
static void* (*real_memalign)(size_t, size_t);
static void* (*real_valloc)(size_t);
static void* (*real_pvalloc)(size_t);

static ssize_t (*real_write)(int, const void*, size_t);

typedef int (*MainFn)(int, char**, char**);
typedef int (*StartFn)(MainFn, int, char**, void (*)(void), void (*)(void),
                       void (*)(void), void*);

// 16-byte aligned blocks, each behind a 16-byte header holding its size
// (realloc of an arena block must know how much to copy).
static _Alignas(16) unsigned char arena[64 * 1024];
static size_t arenaUsed;
static int resolving;

static int InArena(const void* p) {
  const unsigned char* c = (const unsigned char*)p;
  return c >= arena && c < arena + sizeof arena;
}

static void* ArenaAlloc(size_t n) {
  const size_t need = 16 + ((n + 15) & ~(size_t)15);
  if (need < n || need > sizeof arena - arenaUsed) return NULL;
  unsigned char* block = arena + arenaUsed;
  arenaUsed += need;
  memcpy(block, &n, sizeof n);
  return block + 16;
}

static size_t ArenaSize(const void* p) {
  size_t n;
  memcpy(&n, (const unsigned char*)p - 16, sizeof n);
  return n;
}

// dlsym returns an object pointer; POSIX guarantees it converts to a
// function pointer, which ISO C does not, so it is copied bytewise.
#define RESOLVE(fn, name)               \
  do {                                  \
    void* sym = dlsym(RTLD_NEXT, name); \
    memcpy(&(fn), &sym, sizeof(fn));    \
  } while (0)

static void Resolve(void) {
  if (real_free || resolving) return;
  resolving = 1;
  RESOLVE(real_malloc, "malloc");
  RESOLVE(real_calloc, "calloc");
  RESOLVE(real_realloc, "realloc");
  RESOLVE(real_posix_memalign, "posix_memalign");
  RESOLVE(real_aligned_alloc, "aligned_alloc");
  RESOLVE(real_memalign, "memalign");
  RESOLVE(real_valloc, "valloc");
  RESOLVE(real_pvalloc, "pvalloc");
  ResolveErrStream();
  RESOLVE(real_write, "write");
  RESOLVE(real_free, "free");  // last: its presence marks the end
  resolving = 0;
}

// ---------------------------------------------------------------------------
// The knobs and the count.

static int counting;         // between the entry into main and its end
static unsigned long calls;  // allocation calls while counting
static unsigned long refusedCalls;
static unsigned long failFrom;  // 0: no refusal by number
static const char* needle;      // PIXSHIM_ALLOC_FAIL_AFTER, or null
static size_t needleLen;
static int textSeen;  // the needle was written: refuse everything
static const char* reportPath;

// The bytes last written to the error stream, at most needleLen - 1 of
// them, so that a needle split over several writes is still found.
static char tail[256];
static size_t tailLen;

__attribute__((constructor)) static void Init(void) {
  Resolve();
  const char* from = getenv("PIXSHIM_ALLOC_FAIL_FROM");
  if (from && *from) failFrom = strtoul(from, NULL, 10);
  needle = getenv("PIXSHIM_ALLOC_FAIL_AFTER");
  if (needle && (!*needle || strlen(needle) > sizeof tail)) needle = NULL;
  if (needle) needleLen = strlen(needle);
  reportPath = getenv("PIXSHIM_ALLOC_REPORT");
  if (reportPath && !*reportPath) reportPath = NULL;
}

// True when this allocation call is refused; counts it.
static int Refuse(void) {
  if (!counting) return 0;
  ++calls;
  if ((failFrom != 0 && calls >= failFrom) || textSeen) {
    ++refusedCalls;
    return 1;
  }
  return 0;
}

static int ErrWatched(void) { return needle != NULL; }

// Looks for the needle in `n` bytes written to the error stream.
static void SeeErr(const char* text, size_t n) {
  if (!needle || textSeen) return;
  for (size_t i = 0; i < n && !textSeen; ++i) {
    if (tailLen == needleLen) {
      memmove(tail, tail + 1, --tailLen);
    }
    tail[tailLen++] = text[i];
    textSeen = tailLen == needleLen && memcmp(tail, needle, needleLen) == 0;
  }
}

static void Report(void) {
  counting = 0;
  if (!reportPath) return;
  char text[128];
  size_t n = PutCountLine(text, "allocations", calls);
  n += PutCountLine(text + n, "refused", refusedCalls);
  n += PutCountLine(text + n, "text-seen", (unsigned long)textSeen);
  const int fd =
      open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (real_write(fd, text, n) != (ssize_t)n) {
    // Nothing to tell: the test finds the report short and fails.
  }
  close(fd);
}

// A run that ends by a signal (an abort after an uncaught exception among
// them) reports too, then ends by the same signal.
static void ReportAndDie(int sig) {
  Report();
  signal(sig, SIG_DFL);
  raise(sig);
}

static MainFn realMain;

static int CountedMain(int argc, char** argv, char** envp) {
  // Registered before counting starts: atexit's own bookkeeping is not the
  // tool's allocation.
  atexit(Report);
  const int fatal[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
  for (size_t i = 0; i < sizeof fatal / sizeof fatal[0]; ++i) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = ReportAndDie;
    sigaction(fatal[i], &action, NULL);
  }
  counting = 1;
  const int status = realMain(argc, argv, envp);
  Report();
  return status;
}

EXPORT int __libc_start_main(MainFn main, int argc, char** argv,
                             void (*init)(void), void (*fini)(void),
                             void (*rtldFini)(void), void* stackEnd) {
  StartFn start;
  RESOLVE(start, "__libc_start_main");
  realMain = main;
  return start(CountedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

// ---------------------------------------------------------------------------
// The allocator.

EXPORT void* malloc(size_t n) {
  if (!real_free) {
    Resolve();
    if (!real_free) return ArenaAlloc(n);
  }
  if (Refuse()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_malloc(n);
}

EXPORT void* calloc(size_t count, size_t size) {
  if (!real_free) {
    Resolve();
    if (!real_free) {
      // Arena bytes are never reused, so they are still zero.
      if (size != 0 && count > SIZE_MAX / size) return NULL;
      return ArenaAlloc(count * size);
    }
  }
  if (Refuse()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_calloc(count, size);
}

EXPORT void* realloc(void* p, size_t n) {
  if (!real_free || InArena(p)) {
    Resolve();
    if (!real_free) {
      void* q = ArenaAlloc(n);
      if (q && p) memcpy(q, p, ArenaSize(p) < n ? ArenaSize(p) : n);
      return q;
    }
    if (p) {
      void* q = malloc(n);
      if (q) memcpy(q, p, ArenaSize(p) < n ? ArenaSize(p) : n);
      return q;
    }
  }
  if (Refuse()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_realloc(p, n);
}

EXPORT void* reallocarray(void* p, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(p, count * size);
}

EXPORT void free(void* p) {
  if (!p || InArena(p)) return;
  if (!real_free) Resolve();
  real_free(p);
}

EXPORT int posix_memalign(void** out, size_t align, size_t n) {
  Resolve();
  if (Refuse()) return ENOMEM;
  return real_posix_memalign(out, align, n);
}

EXPORT void* aligned_alloc(size_t align, size_t n) {
  Resolve();
  if (Refuse()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_aligned_alloc(align, n);
}

EXPORT void* memalign(size_t align, size_t n) {
  Resolve();
  if (Refuse()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_memalign(align, n);
}

EXPORT void* valloc(size_t n) {
  Resolve();
  if (Refuse()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_valloc(n);
}

EXPORT void* pvalloc(size_t n) {
  Resolve();
  if (Refuse()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_pvalloc(n);
}

// ---------------------------------------------------------------------------
// Direct writes to the error stream, watched for the needle like the stream
// calls (err_stream.h): looked at before they are passed on, so that the
// write which completes the needle already runs with every allocation
// refused.

EXPORT ssize_t write(int fd, const void* p, size_t n) {
  Resolve();
  if (needle && fd == 2) SeeErr((const char*)p, n);
  return real_write(fd, p, n);
}
