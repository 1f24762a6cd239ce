// SPDX-License-Identifier: MIT
/* Hooks on every call by which a tool writes to the error stream (fd 2),
 * for the preloaded shims that watch for a text there: fprintf, vfprintf,
 * dprintf, vdprintf, fputs, fwrite, fputc, putc (their _unlocked and _chk
 * forms too) on the error stream, and writev on fd 2. Each call is shown
 * to the shim before it is passed on, so whatever the shim does about the
 * text happens before the write that completes it.
 *
 * The shim that includes this file defines:
 *   static void Resolve(void);  finds every real function the shim passes
 *       calls on to, these among them (ResolveErrStream does that part); it
 *       is called at the start of every hook and must be cheap once done.
 *   static int ErrWatched(void);  true when the error stream is watched.
 *   static void SeeErr(const char* text, size_t n);  the bytes of a call.
 *   write() itself, passing the bytes written to fd 2 to SeeErr.
 * It must not include <stdio.h>, whose inline and macro forms of putc and
 * friends would clash with the definitions here.
 */
#ifndef PIX_TESTS_ERR_STREAM_H
#define PIX_TESTS_ERR_STREAM_H

#include <dlfcn.h>
#include <stdarg.h>
#include <stddef.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>

typedef struct _IO_FILE FILE;
int fileno(FILE* stream);
int vsnprintf(char* s, size_t n, const char* format, va_list ap);

#ifndef EXPORT
#define EXPORT __attribute__((visibility("default")))
#endif

static void Resolve(void);
static int ErrWatched(void);
static void SeeErr(const char* text, size_t n);

static int (*real_vfprintf)(FILE*, const char*, va_list);
static int (*real_vdprintf)(int, const char*, va_list);
static int (*real_fputs)(const char*, FILE*);
static int (*real_fputs_unlocked)(const char*, FILE*);
static size_t (*real_fwrite)(const void*, size_t, size_t, FILE*);
static size_t (*real_fwrite_unlocked)(const void*, size_t, size_t, FILE*);
static int (*real_fputc)(int, FILE*);
static int (*real_fputc_unlocked)(int, FILE*);
static int (*real_putc)(int, FILE*);
static int (*real_putc_unlocked)(int, FILE*);
static ssize_t (*real_writev)(int, const struct iovec*, int);

/* dlsym returns an object pointer; POSIX guarantees it converts to a
 * function pointer, which ISO C does not, so it is copied bytewise. */
static void LookUpNext(void* fn, size_t size, const char* name) {
  void* sym = dlsym(RTLD_NEXT, name);
  memcpy(fn, &sym, size);
}

#define ERR_LOOK_UP(fn, name) LookUpNext(&(fn), sizeof(fn), name)

static void ResolveErrStream(void) {
  ERR_LOOK_UP(real_vfprintf, "vfprintf");
  ERR_LOOK_UP(real_vdprintf, "vdprintf");
  ERR_LOOK_UP(real_fputs, "fputs");
  ERR_LOOK_UP(real_fputs_unlocked, "fputs_unlocked");
  ERR_LOOK_UP(real_fwrite, "fwrite");
  ERR_LOOK_UP(real_fwrite_unlocked, "fwrite_unlocked");
  ERR_LOOK_UP(real_fputc, "fputc");
  ERR_LOOK_UP(real_fputc_unlocked, "fputc_unlocked");
  ERR_LOOK_UP(real_putc, "putc");
  ERR_LOOK_UP(real_putc_unlocked, "putc_unlocked");
  ERR_LOOK_UP(real_writev, "writev");
}

static int IsErrStream(FILE* stream) {
  return stream && ErrWatched() && fileno(stream) == 2;
}

/* Formatted text is looked at through a copy of at most this many bytes. */
#define kFormatWindow 4096

static void SeeFormatted(const char* format, va_list ap) {
  char text[kFormatWindow];
  va_list copy;
  va_copy(copy, ap);
  const int n = vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (n > 0)
    SeeErr(text, (size_t)n < sizeof text ? (size_t)n : sizeof text - 1);
}

EXPORT int vfprintf(FILE* stream, const char* format, va_list ap) {
  Resolve();
  if (IsErrStream(stream)) SeeFormatted(format, ap);
  return real_vfprintf(stream, format, ap);
}

EXPORT int fprintf(FILE* stream, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = vfprintf(stream, format, ap);
  va_end(ap);
  return n;
}

EXPORT int __vfprintf_chk(FILE* stream, int flag, const char* format,
                          va_list ap) {
  (void)flag;
  return vfprintf(stream, format, ap);
}

EXPORT int __fprintf_chk(FILE* stream, int flag, const char* format, ...) {
  (void)flag;
  va_list ap;
  va_start(ap, format);
  const int n = vfprintf(stream, format, ap);
  va_end(ap);
  return n;
}

EXPORT int vdprintf(int fd, const char* format, va_list ap) {
  Resolve();
  if (fd == 2 && ErrWatched()) SeeFormatted(format, ap);
  return real_vdprintf(fd, format, ap);
}

EXPORT int dprintf(int fd, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = vdprintf(fd, format, ap);
  va_end(ap);
  return n;
}

EXPORT int fputs(const char* s, FILE* stream) {
  Resolve();
  if (IsErrStream(stream)) SeeErr(s, strlen(s));
  return real_fputs(s, stream);
}

EXPORT int fputs_unlocked(const char* s, FILE* stream) {
  Resolve();
  if (IsErrStream(stream)) SeeErr(s, strlen(s));
  return real_fputs_unlocked(s, stream);
}

EXPORT size_t fwrite(const void* p, size_t size, size_t count, FILE* stream) {
  Resolve();
  if (IsErrStream(stream)) SeeErr((const char*)p, size * count);
  return real_fwrite(p, size, count, stream);
}

EXPORT size_t fwrite_unlocked(const void* p, size_t size, size_t count,
                              FILE* stream) {
  Resolve();
  if (IsErrStream(stream)) SeeErr((const char*)p, size * count);
  return real_fwrite_unlocked(p, size, count, stream);
}

static void SeeChar(int c, FILE* stream) {
  if (!IsErrStream(stream)) return;
  const char ch = (char)c;
  SeeErr(&ch, 1);
}

EXPORT int fputc(int c, FILE* stream) {
  Resolve();
  SeeChar(c, stream);
  return real_fputc(c, stream);
}

EXPORT int fputc_unlocked(int c, FILE* stream) {
  Resolve();
  SeeChar(c, stream);
  return real_fputc_unlocked(c, stream);
}

EXPORT int putc(int c, FILE* stream) {
  Resolve();
  SeeChar(c, stream);
  return real_putc(c, stream);
}

EXPORT int _IO_putc(int c, FILE* stream) { return putc(c, stream); }

EXPORT int putc_unlocked(int c, FILE* stream) {
  Resolve();
  SeeChar(c, stream);
  return real_putc_unlocked(c, stream);
}

EXPORT ssize_t writev(int fd, const struct iovec* iov, int count) {
  Resolve();
  for (int i = 0; fd == 2 && ErrWatched() && i < count; ++i)
    SeeErr((const char*)iov[i].iov_base, iov[i].iov_len);
  return real_writev(fd, iov, count);
}

// Writes "<label> <v>\n" at `out` (v in decimal) and returns its length:
// a report line that needs neither stdio nor an allocation.
static size_t PutCountLine(char* out, const char* label, unsigned long v) {
  size_t n = strlen(label);
  memcpy(out, label, n);
  out[n++] = ' ';
  char digits[24];
  size_t d = 0;
  do {
    digits[d++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (d) out[n++] = digits[--d];
  out[n++] = '\n';
  return n;
}

#endif
