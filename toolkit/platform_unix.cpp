// SPDX-License-Identifier: MIT
// The calls that every Unix-like system shares, for the Linux build and the
// portable POSIX one alike (platform.hpp); what differs between them is in
// platform_linux.cpp and platform_posix.cpp.
#include "platform_unix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform.hpp"

namespace pix::platform {

namespace {

// The signals that end a run early and must not leave a temporary behind.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The names an ending signal removes, each null or set. Set only while
// those signals are held, read only by the handler.
const char* volatile gRemoveAtEnd[kEndRemovals] = {};

// The numbered names an ending signal removes, and how many: null or set,
// under the same rule as the slots.
const NumberedNames* volatile gNumberedAtEnd = nullptr;
volatile uint64_t gNumberedCount = 0;

// The mask before the outermost hold, and how deep the holds are.
sigset_t gBeforeHold;
int gHolds = 0;

sigset_t EndSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndSignals) sigaddset(&set, sig);
  return set;
}

// Removes the names set, then ends the process by the same signal with its
// default action, so that the parent sees how the run ended. Only
// async-signal-safe calls.
extern "C" void RemoveNamesAndEnd(int sig) {
  for (const char* volatile& slot : gRemoveAtEnd) {
    if (const char* name = slot) unlink(name);
  }
  if (const NumberedNames* names = gNumberedAtEnd) {
    // A name longer than any path the system takes was never made.
    char path[4096 + 1];
    for (uint64_t i = 0; i < gNumberedCount; ++i) {
      if (FormatNumberedName(*names, i, path, sizeof path) != 0) unlink(path);
    }
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  // Delivered as soon as the handler returns and the signal is unblocked.
  raise(sig);
}

// The handler of faults on mapped windows, and the action before it.
MappedFault gOnMappedFault = nullptr;
struct sigaction gPreviousBusAction;

// A fault that the toolkit's handler does not repair is not ours: the
// earlier action is restored and meets the retried access.
void OnBusError(int, siginfo_t* info, void*) {
  if (gOnMappedFault(reinterpret_cast<std::uintptr_t>(info->si_addr))) return;
  sigaction(SIGBUS, &gPreviousBusAction, nullptr);
}

// True when `sig` is ignored.
bool Ignored(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// Nanoseconds since the epoch, modulo 2^64.
uint64_t Nanoseconds(const timespec& t) {
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u +
         static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

bool File::Close() {
  if (handle_ == kNone) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  return close(fd) == 0;
}

Status OpenForReading(const char* name, File& file) {
  file.Close();
  // A FIFO's reader waits for its writer, as any reader of one does: opened
  // at once, it would meet the end at its first read while no writer has
  // come. Asked before the open, since once it is open for reading a writer
  // could come and go before a second open, which would then wait forever.
  struct stat st;
  const bool named = stat(name, &st) == 0;
  const bool fifo = named && S_ISFIFO(st.st_mode);
  // A name that was a regular file needs no second look: should a device
  // or a pipe have taken its place meanwhile, ReadNext still waits for its
  // bytes.
  const bool regular = named && S_ISREG(st.st_mode);
  // O_NONBLOCK otherwise: a device whose open would wait (a serial line
  // without carrier) opens at once; its reads wait again below.
  int fd;
  do {
    fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | (fifo ? 0 : O_NONBLOCK));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::Failed;
  if (!fifo && !regular && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  Handle::Set(file, fd);
  return Status::Ok;
}

namespace {

// Leaves `copy` open on a new descriptor, above the standard three, of
// what `fd` is open on.
Status DuplicateDescriptor(int fd, File& copy) {
  copy.Close();
  const int made = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (made < 0) return Status::Failed;
  Handle::Set(copy, made);
  return Status::Ok;
}

}  // namespace

Status Duplicate(const File& file, File& copy) {
  return DuplicateDescriptor(Handle::Of(file), copy);
}

Status OpenStandardStream(StandardStream stream, File& file) {
  return DuplicateDescriptor(
      stream == StandardStream::Input ? STDIN_FILENO : STDOUT_FILENO, file);
}

namespace {

// The identity that `st` tells, terminal aside.
FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.regular = S_ISREG(st.st_mode);
  identity.symbolicLink = S_ISLNK(st.st_mode);
  identity.stream =
      S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
  identity.size = static_cast<uint64_t>(st.st_size);
  identity.modifiedNs = Nanoseconds(st.st_mtim);
  identity.changedNs = Nanoseconds(st.st_ctim);
  identity.links = static_cast<uint64_t>(st.st_nlink);
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.id = static_cast<uint64_t>(st.st_ino);
  return identity;
}

}  // namespace

bool Identify(const File& file, FileIdentity& identity) {
  struct stat st;
  if (fstat(Handle::Of(file), &st) != 0) return false;
  identity = IdentityOf(st);
  identity.terminal = S_ISCHR(st.st_mode) && isatty(Handle::Of(file)) == 1;
  return true;
}

int64_t ReadAt(const File& file, uint64_t offset, void* dst, std::size_t n) {
  for (;;) {
    const ssize_t got =
        pread(Handle::Of(file), dst, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : static_cast<int64_t>(got);
  }
}

int64_t ReadPiecesAt(const File& file, uint64_t offset, const ReadPiece* pieces,
                     std::size_t count, void* scratch) {
  if (count > kMostReadPieces) return -1;
  iovec vectors[kMostReadPieces];
  for (std::size_t i = 0; i < count; ++i) {
    vectors[i].iov_base = pieces[i].dst != nullptr ? pieces[i].dst : scratch;
    vectors[i].iov_len = pieces[i].n;
  }
  int64_t done = 0;
  std::size_t first = 0;
  while (first < count) {
    const int take =
        static_cast<int>(std::min<std::size_t>(count - first, IOV_MAX));
    const ssize_t got = preadv(Handle::Of(file), vectors + first, take,
                               static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    offset += static_cast<uint64_t>(got);
    done += got;
    // Past the pieces read whole; the one it stopped inside goes on from
    // there.
    auto left = static_cast<std::size_t>(got);
    while (first < count && left >= vectors[first].iov_len) {
      left -= vectors[first].iov_len;
      ++first;
    }
    if (first < count) {
      vectors[first].iov_base =
          static_cast<uint8_t*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
  return done;
}

int64_t ReadNext(const File& file, void* dst, std::size_t n) {
  for (;;) {
    const ssize_t got = read(Handle::Of(file), dst, n);
    if (got >= 0) return static_cast<int64_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // A stream that another program set not to wait (the flag belongs to
    // the open file it shares with us): waited for here instead.
    pollfd ready{Handle::Of(file), POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

bool WriteAll(const File& file, const void* data, std::size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = write(Handle::Of(file), p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

Status CreateNew(const char* name, File& file) {
  file.Close();
  const int fd =
      open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode);
  if (fd < 0) return errno == EEXIST ? Status::Exists : Status::Failed;
  Handle::Set(file, fd);
  return Status::Ok;
}

Status CreateTemporary(const char* name, File& file) {
  return CreateNew(name, file);
}

const char* TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

Status CreateAndRemoveName(const char* directory, File& file) {
  file.Close();
  // A path as long as any the system takes, and the name's own part.
  char path[4096 + 32];
  const std::size_t length = std::strlen(directory);
  if (length == 0 || length > 4096) return Status::Failed;
  const char* slash = directory[length - 1] == '/' ? "" : "/";
  Status made = Status::Failed;
  HoldEndSignals();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(path, sizeof path, "%s%s.pixspool%08x", directory, slash,
                  static_cast<unsigned>(RandomTag()));
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      unlink(path);
      Handle::Set(file, fd);
      made = Status::Ok;
      break;
    }
    if (errno != EEXIST) break;
  }
  ReleaseEndSignals();
  return made;
}

Status Link(const char* from, const char* to) {
  if (link(from, to) == 0) return Status::Ok;
  const int err = errno;
  if (err == EEXIST) return Status::Exists;
  // The ways a file system without hard links refuses one.
  if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS ||
      err == EXDEV) {
    return Status::NotSupported;
  }
  return Status::Failed;
}

void Remove(const char* name) { unlink(name); }

Status IdentifyName(const char* name, FileIdentity& identity) {
  struct stat st;
  if (lstat(name, &st) != 0) return Status::Failed;
  identity = IdentityOf(st);
  return Status::Ok;
}

bool SyncData(const File& file) {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
  // The data and what reading them back needs (the size), not the times.
  return fdatasync(Handle::Of(file)) == 0;
#else
  return fsync(Handle::Of(file)) == 0;
#endif
}

bool SyncDirectory(const char* directory) {
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  // Some file systems sync no directories and say so; their entries are
  // as safe as they can make them.
  const bool refused =
      !synced && (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP);
  close(fd);
  return synced || refused;
}

Status CopyOwnerAndMode(const char* from, const File& file) {
  struct stat st;
  if (lstat(from, &st) != 0 || !S_ISREG(st.st_mode)) return Status::Failed;
  const int fd = Handle::Of(file);
  // The owner first: a change of owner clears set-id bits, and the mode
  // comes after it. Only a privileged process may give a file away; the
  // group alone may still be one the user belongs to.
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM) return Status::Failed;
    if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM) {
      return Status::Failed;
    }
  }
  return fchmod(fd, st.st_mode & 0777) == 0 ? Status::Ok : Status::Failed;
}

Status ReplaceName(const char* from, const char* to) {
  return rename(from, to) == 0 ? Status::Ok : Status::Failed;
}

Status ProbeName(const char* name) {
  struct stat st;
  if (lstat(name, &st) == 0) return Status::Exists;
  return errno == ENAMETOOLONG ? Status::TooLong : Status::Ok;
}

bool NameFits(const char* directory, std::string_view last) {
  const long longest = pathconf(directory, _PC_NAME_MAX);
  return longest <= 0 || last.size() <= static_cast<uint64_t>(longest);
}

NameSplit SplitName(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return {".", 0};
  if (slash == 0) return {"/", 1};
  return {name.substr(0, slash), slash + 1};
}

bool IsDirectory(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool NamesBeginWithSlash() { return true; }

Status ForEachMatch(const char*, MatchSink, void*) {
  return Status::NotSupported;
}

void CatchEndSignals() {
  for (const int sig : kEndSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN ||
        old.sa_handler == RemoveNamesAndEnd) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveNamesAndEnd;
    action.sa_mask = EndSignalSet();
    sigaction(sig, &action, nullptr);
  }
}

void HoldEndSignals() {
  if (gHolds++ > 0) return;
  const sigset_t set = EndSignalSet();
  sigprocmask(SIG_BLOCK, &set, &gBeforeHold);
}

void ReleaseEndSignals() {
  if (gHolds == 0 || --gHolds > 0) return;
  sigprocmask(SIG_SETMASK, &gBeforeHold, nullptr);
}

void RemoveAtEnd(int slot, const char* name) {
  if (slot >= 0 && slot < kEndRemovals) gRemoveAtEnd[slot] = name;
}

void RemoveNumberedAtEnd(const NumberedNames* names, uint64_t count) {
  gNumberedAtEnd = names;
  gNumberedCount = names != nullptr ? count : 0;
}

void RaiseOpenFileLimit(uint64_t files) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // RLIM_INFINITY, no limit at all, is the largest value.
  if (limit.rlim_cur >= files) return;
  limit.rlim_cur =
      limit.rlim_max > files ? static_cast<rlim_t>(files) : limit.rlim_max;
  // A refusal leaves the limit as it was: opens past it then fail as they
  // would have.
  setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t PageBytes() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 0;
}

void Unmap(const uint8_t* at, std::size_t n) {
  munmap(const_cast<uint8_t*>(at), n);
}

bool CatchMappedFaults(MappedFault onFault) {
  gOnMappedFault = onFault;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
}

bool MapZerosOver(std::uintptr_t at, std::size_t n) {
  // mmap is a plain system call here, safe in a handler.
  return mmap(reinterpret_cast<void*>(at), n, PROT_READ,
              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
}

void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one just found closed.
    const int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

bool TakeArguments(int&, const char* const*&) { return true; }

void WriteStream(std::FILE* stream, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

bool BrokenPipeSignalIgnored() { return Ignored(SIGPIPE); }

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

bool FailedOnBrokenPipe() { return errno == EPIPE; }

void EndByBrokenPipe() {
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
}

}  // namespace pix::platform
