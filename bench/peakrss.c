// SPDX-License-Identifier: MIT
/* peakrss: runs one command and reports its wall time, peak memory and
 * processor time.
 *
 *   peakrss [-o OUT] COMMAND [ARG...]
 *
 * The command runs with its standard output sent to OUT (created, or
 * truncated) or to /dev/null, and its standard error to /dev/null. When it
 * ends, one line goes to standard output:
 *
 *   <wall seconds> <peak resident KB> <exit status> <CPU seconds>
 *
 * The wall time runs from just before fork to the return of wait4; the
 * peak resident size is the child's ru_maxrss from wait4, and the CPU time
 * its ru_utime + ru_stime (both include the children it waited for, such
 * as the commands of a shell script). The exit status is
 * the command's, 128 + N when signal N ended it, 127 when it could not be
 * started. peakrss itself ends with 0 once it has printed that line.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Seconds of the monotonic clock, so a clock adjustment cannot skew a run. */
static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Seconds of a struct timeval. */
static double Seconds(struct timeval t) {
  return (double)t.tv_sec + (double)t.tv_usec * 1e-6;
}

/* Points fd `target` at `path` opened with `flags`; 0 on success. */
static int Redirect(int target, const char* path, int flags) {
  const int fd = open(path, flags, 0666);
  if (fd < 0) return -1;
  if (fd != target) {
    if (dup2(fd, target) < 0) return -1;
    close(fd);
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* out = "/dev/null";
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-o") == 0) {
    out = argv[2];
    first = 3;
  }
  if (first >= argc) {
    fputs("usage: peakrss [-o OUT] COMMAND [ARG...]\n", stderr);
    return 2;
  }
  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 2;
  }
  if (pid == 0) {
    if (Redirect(1, out, O_WRONLY | O_CREAT | O_TRUNC) != 0 ||
        Redirect(2, "/dev/null", O_WRONLY) != 0)
      _exit(127);
    execvp(argv[first], argv + first);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) {
    perror("wait4");
    return 2;
  }
  const double wall = Now() - start;
  const int code = WIFEXITED(status)     ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                         : 255;
  printf("%.6f %ld %d %.6f\n", wall, ru.ru_maxrss, code,
         Seconds(ru.ru_utime) + Seconds(ru.ru_stime));
  return 0;
}
