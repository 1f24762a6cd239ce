// SPDX-License-Identifier: MIT
/* The knobs of the preloaded shims, for the shims (C) and the tests (C++)
 * alike. A shim is preloaded into a built tool with LD_PRELOAD (see
 * pixtest::Faults::preload) and steered by the environment entries below;
 * a flag knob is on when set to any non-empty value.
 *
 * libpixshim_alloc.so (alloc_shim.c): an allocator that refuses.
 *   Allocation calls (malloc, calloc, realloc, reallocarray, posix_memalign,
 *   aligned_alloc, memalign, valloc, pvalloc; free passes through) are
 *   counted from the entry into main, so the start-up of the C and C++
 *   runtimes (the exception emergency pool among it) is neither counted nor
 *   refused. A refused call gives null and errno ENOMEM (posix_memalign
 *   returns ENOMEM).
 *   PIXSHIM_ALLOC_FAIL_FROM=n  the n-th allocation call from main (1 = the
 *       first) and every later one are refused.
 *   PIXSHIM_ALLOC_FAIL_AFTER=text  once the text written to the error
 *       stream (fd 2) holds `text`, every allocation is refused, from the
 *       write that completes it on. Seen are fprintf, vfprintf, dprintf,
 *       vdprintf, fputs, fwrite, fputc, putc (their _unlocked and _chk forms
 *       too) on the error stream, and write/writev on fd 2.
 *   PIXSHIM_ALLOC_REPORT=path  when the run ends (exit, return from main or a
 *       fatal signal, which is then raised again) the file `path` gets:
 *         allocations <calls counted>
 *         refused <calls refused>
 *         text-seen <1 when the FAIL_AFTER text was written, else 0>
 *
 * libpixshim_fs.so (fs_shim.c): file systems the test machine lacks.
 *   PIXSHIM_FS_NO_TMPFILE  open/openat (and the 64 and _2 forms) refuse
 *       O_TMPFILE with EOPNOTSUPP: no anonymous temporary files.
 *   PIXSHIM_FS_NO_LINK  link and linkat fail with EPERM: no hard links.
 *   PIXSHIM_FS_NO_EMPTY_PATH  linkat of a descriptor itself (AT_EMPTY_PATH)
 *       fails with ENOENT, as on kernels before 6.10 for a process without
 *       the right to search every folder: the anonymous file is linked
 *       through /proc.
 *   PIXSHIM_FS_NO_COPY  copy_file_range fails with EXDEV: a copy between
 *       two file systems.
 *   PIXSHIM_FS_NO_MMAP  mmap of a file fails with ENODEV: a file system
 *       whose files cannot be mapped, read by read calls alone.
 *   PIXSHIM_FS_RACE=path  just before the first real link, linkat, rename,
 *       renameat or renameat2 of the run (a refused link does not count), or
 *       the first open with O_CREAT | O_EXCL of a name whose last component
 *       does not start with '.', the file `path` is created (O_EXCL) holding
 *       PIXSHIM_RACE_TEXT: a destination that appears meanwhile.
 *   PIXSHIM_FS_TRACE=path  a line is appended to `path` for each call seen:
 *       "tmpfile", "tmpfile refused", "create hidden" (an open with O_CREAT
 *       | O_EXCL of a name whose last component starts with '.'), "create"
 *       (of any other name), "link", "link refused", "linkat", "linkat
 *       refused", "rename", "renameat", "renameat2", "copy_file_range",
 *       "copy_file_range refused", "fdatasync", "fsync", "fchmod", "fchown",
 *       and "race" once the race file is made.
 *   PIXSHIM_FS_STOP_AT=point  the tool stops itself (SIGSTOP to its own
 *       process) once, at `point`, until it is sent SIGCONT; a signal sent
 *       meanwhile arrives there. The points:
 *         write:<k>   before the k-th write() to a descriptor above 2 (the
 *                     destination's file; 1 = the first)
 *         pread:<k>   before the k-th pread, preadv or mapping of a file
 *                     (a source's bytes; 1 = the first)
 *         placed      right after the first link, linkat, rename, renameat or
 *                     renameat2 that succeeds (the destination is in place)
 *         before:<call>  before the first call of `call`, one of link,
 *                     linkat, rename, renameat2, fdatasync, fsync, fchmod,
 *                     fchown (as the trace names them)
 *         err:<text>  before the call that completes `text` on the error
 *                     stream (seen as the alloc shim's FAIL_AFTER text is)
 *   PIXSHIM_FS_FAIL=<call>[:EPERM]  every call of `call`, one of rename,
 *       fdatasync, fsync, fchmod, fchown, fails with EIO (EPERM with the
 *       suffix), without reaching the system; it is traced all the same.
 *   PIXSHIM_FS_NAME_MAX=n  pathconf and fpathconf give n for _PC_NAME_MAX:
 *       a directory whose names hold at most n bytes.
 *   PIXSHIM_FS_COUNT=path  when the run ends by exit or a return from main,
 *       the file `path` gets:
 *         pread <preads and mappings of files of the run>
 *         write <write() calls to descriptors above 2>
 *
 * Neither shim allocates. Under AddressSanitizer only the fs shim works
 * (the sanitizer's allocator cannot be replaced), with
 * ASAN_OPTIONS=verify_asan_link_order=0, which Faults::preload adds.
 */
#ifndef PIX_TESTS_SHIMS_H
#define PIX_TESTS_SHIMS_H

/* The bytes of the file that PIXSHIM_FS_RACE makes. */
#define PIXSHIM_RACE_TEXT "appeared meanwhile\n"

#endif
