// SPDX-License-Identifier: MIT
#include "destination.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "row_reader.hpp"
#include "source.hpp"

namespace pix {

namespace {

constexpr std::size_t kWriteChunk = 256 * 1024;
constexpr mode_t kCreateMode = 0666;  // the umask applies, as to any create
// The hidden temporary's name in the destination's directory: a fixed
// short form, so that every name the file system can hold as a destination
// works on this path too.
constexpr char kTempPrefix[] = ".pix";
// Hex digits of the hidden temporary's random tag.
constexpr std::size_t kTagDigits = 8;

// The signals that end a run early and must not leave the hidden
// temporary behind.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The hidden temporary that an ending signal removes, or null. Set only
// while those signals are blocked, read only by the handler.
const char* volatile gTempToRemove = nullptr;

sigset_t EndSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndSignals) sigaddset(&set, sig);
  return set;
}

// Removes the hidden temporary, then ends the process by the same signal
// with its default action, so that the parent sees how the run ended. Only
// async-signal-safe calls.
extern "C" void RemoveTempAndEnd(int sig) {
  if (const char* name = gTempToRemove) unlink(name);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  // Delivered as soon as the handler returns and the signal is unblocked.
  raise(sig);
}

// Installs RemoveTempAndEnd for the ending signals, except those ignored
// (by nohup, or a shell for background jobs), which stay ignored.
void InstallEndHandlers() {
  for (const int sig : kEndSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN ||
        old.sa_handler == RemoveTempAndEnd) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveTempAndEnd;
    action.sa_mask = EndSignalSet();
    sigaction(sig, &action, nullptr);
  }
}

// Blocks the ending signals from here to the end of the run: once the
// destination is being put in place, a signal leaves it whole.
void BlockEndSignals() {
  const sigset_t set = EndSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// The name of a descriptor under /proc, in a buffer of the caller's.
struct ProcPath {
  explicit ProcPath(int fd) {
    std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd);
  }
  char text[32];
};

// Writes all `n` bytes, retrying after interruptions and short writes.
bool WriteAll(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// Writes a fresh random tag over the last kTagDigits characters of `name`.
void FillTag(std::string& name) {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value) {
    // No randomness to be had: the O_EXCL retries still find a free name.
    static uint32_t counter = 0;
    value = static_cast<uint32_t>(getpid()) * 2654435761u + ++counter;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  char* tag = name.data() + name.size() - kTagDigits;
  for (std::size_t i = kTagDigits; i-- > 0; value >>= 4)
    tag[i] = kHex[value & 15];
}

}  // namespace

Destination::~Destination() { Discard(); }

void Destination::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (tempMade_) {
    // Removed before it is forgotten: a signal in between removes it again,
    // which does no harm.
    unlink(tempName_.c_str());
    gTempToRemove = nullptr;
  }
  tempMade_ = false;
}

Err Destination::Prepare(const std::string& name, std::size_t largestRoom) {
  try {
    name_ = name;
    const auto slash = name.rfind('/');
    directory_ = slash == std::string::npos ? "."
                 : slash == 0               ? "/"
                                            : name.substr(0, slash);
    tempName_ = (directory_ == "/" ? "" : directory_) + "/" + kTempPrefix +
                std::string(kTagDigits, '0');
  } catch (const std::bad_alloc&) {
    return Err::NoMemory;
  }
  capacity_ = std::max(kWriteChunk, largestRoom);
  return buffer_.Reserve(capacity_ + kRoomSlack);
}

Err Destination::Create() {
  fd_ = open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kCreateMode);
  if (fd_ >= 0) {
    // The finished file is linked through /proc; without it the anonymous
    // file could never get its name, so use a named one instead.
    if (access(ProcPath(fd_).text, F_OK) == 0) {
      anonymous_ = true;
      return Err::Ok;
    }
    close(fd_);
    fd_ = -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return Err::CantCreate;
  }
  // A named temporary must not outlive an interrupted run: the handlers are
  // in place before it exists, and while it is being made the signals wait,
  // so the handler never sees a name that is half written.
  InstallEndHandlers();
  const sigset_t endSignals = EndSignalSet();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &endSignals, &before);
  for (int attempt = 0; attempt < 100 && !tempMade_; ++attempt) {
    FillTag(tempName_);
    fd_ = open(tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
               kCreateMode);
    if (fd_ >= 0) {
      tempMade_ = true;
      gTempToRemove = tempName_.c_str();
    } else if (errno != EEXIST) {
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return tempMade_ ? Err::Ok : Err::CantCreate;
}

Err Destination::WriteOut(const uint8_t* p, std::size_t n) {
  if (failed_ || fd_ < 0 || !WriteAll(fd_, p, n)) {
    failed_ = true;
    return Err::CantWrite;
  }
  written_ += n;
  return Err::Ok;
}

Err Destination::Flush() {
  if (WriteOut(buffer_.data(), used_) != Err::Ok) return Err::CantWrite;
  used_ = 0;
  return Err::Ok;
}

Err Destination::MakeRoom(std::size_t n) {
  const uint64_t page = Buffer::kAlignment;
  const uint64_t boundary = (written_ + used_) / page * page;
  if (boundary <= written_) return Flush();
  const auto out = static_cast<std::size_t>(boundary - written_);
  const std::size_t rest = used_ - out;
  if (rest + n > capacity_) return Flush();
  if (WriteOut(buffer_.data(), out) != Err::Ok) return Err::CantWrite;
  std::memmove(buffer_.data(), buffer_.data() + out, rest);
  used_ = rest;
  return Err::Ok;
}

Err Destination::Write(const void* data, std::size_t n) {
  if (failed_ || fd_ < 0) return Err::CantWrite;
  const auto* p = static_cast<const uint8_t*>(data);
  if (used_ + n > capacity_) {
    if (n >= capacity_) {
      if (Flush() != Err::Ok) return Err::CantWrite;
      return WriteOut(p, n);
    }
    if (MakeRoom(n) != Err::Ok) return Err::CantWrite;
  }
  if (n > 0) std::memcpy(buffer_.data() + used_, p, n);  // `p` may be null
  used_ += n;
  return Err::Ok;
}

uint8_t* Destination::Room(std::size_t n) {
  if (failed_ || fd_ < 0 || n > capacity_) return nullptr;
  if (used_ + n > capacity_ && MakeRoom(n) != Err::Ok) return nullptr;
  uint8_t* p = buffer_.data() + used_;
  used_ += n;
  return p;
}

uint64_t Destination::KernelCopy(int fd, uint64_t offset, uint64_t n) {
  uint64_t copied = 0;
  off64_t in = static_cast<off64_t>(offset);
  while (kernelCopy_ && copied < n) {
    // At most 1 GiB a call, well inside what one call may copy.
    const std::size_t want =
        static_cast<std::size_t>(std::min<uint64_t>(n - copied, 1u << 30));
    const ssize_t done = copy_file_range(fd, &in, fd_, nullptr, want, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // Refused (EXDEV, ENOSYS, EOPNOTSUPP, EINVAL, ...) or failed: the
      // kernel is not asked again, and the caller's reads and writes report
      // a real failure. 0 is the end of the source file, come early.
      if (done < 0) kernelCopy_ = false;
      break;
    }
    copied += static_cast<uint64_t>(done);
  }
  return copied;
}

Err Destination::CopyRows(RowReader& src, uint64_t rows) {
  if (failed_ || fd_ < 0) return Err::CantWrite;
  FileStretch stretch;
  if (!src.NextStretch(rows, stretch)) {
    // Rows stored the other way round go one at a time, each as it is.
    const std::size_t stride = src.geometry().stride();
    for (uint64_t r = 0; r < rows && stride > 0; ++r) {
      const uint8_t* row = nullptr;
      if (const Err err = src.NextRow(row); err != Err::Ok) return err;
      uint8_t* room = Room(stride);
      if (room == nullptr) return Err::CantWrite;
      std::memcpy(room, row, stride);
    }
    return Err::Ok;
  }
  const BitmapFile& file = *stretch.file;
  const uint64_t from = stretch.offset;
  const uint64_t to = from + stretch.bytes;
  // The bytes the file holds go in the kernel as far as it takes them;
  // the rest, and the zeros past the end of the file, through the buffer.
  const uint64_t held =
      from < file.size() ? std::min(to, file.size()) - from : 0;
  uint64_t copied = 0;
  if (held > 0 && kernelCopy_) {
    if (Flush() != Err::Ok) return Err::CantWrite;
    copied = KernelCopy(file.descriptor(), from, held);
    written_ += copied;
  }
  for (uint64_t at = from + copied; at < to;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(kWriteChunk, to - at));
    uint8_t* room = Room(n);
    if (room == nullptr) return Err::CantWrite;
    if (const Err err = file.ReadAt(at, room, n); err != Err::Ok) return err;
    at += n;
  }
  return Err::Ok;
}

Err Destination::Commit() {
  if (fd_ < 0 || Flush() != Err::Ok) {
    Discard();
    return Err::CantWrite;
  }
  BlockEndSignals();
  if (anonymous_) {
    if (linkat(AT_FDCWD, ProcPath(fd_).text, AT_FDCWD, name_.c_str(),
               AT_SYMLINK_FOLLOW) != 0) {
      const Err err = errno == EEXIST ? Err::DestinationExists : Err::CantWrite;
      Discard();
      return err;
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      unlink(name_.c_str());
      return Err::CantWrite;
    }
    return Err::Ok;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    Discard();
    return Err::CantWrite;
  }
  // A hard link refuses an existing name; where the filesystem has none, a
  // rename that refuses to replace does the same.
  if (link(tempName_.c_str(), name_.c_str()) != 0) {
    const int linkErr = errno;
    if (linkErr == EEXIST) {
      Discard();
      return Err::DestinationExists;
    }
    if (renameat2(AT_FDCWD, tempName_.c_str(), AT_FDCWD, name_.c_str(),
                  RENAME_NOREPLACE) != 0) {
      const Err err = errno == EEXIST ? Err::DestinationExists : Err::CantWrite;
      Discard();
      return err;
    }
    tempMade_ = false;
    gTempToRemove = nullptr;
    return Err::Ok;
  }
  Discard();
  return Err::Ok;
}

Err CompleteDestination(Destination& dst,
                        std::initializer_list<const Source*> sources,
                        const Source** changed) {
  if (dst.Flush() != Err::Ok) return Err::CantWrite;
  for (const Source* src : sources) {
    if (!src->file().Unchanged()) {
      *changed = src;
      return Err::SourceChanged;
    }
  }
  return dst.Commit();
}

Outcome CompleteDestination(Destination& dst, const std::string& destName,
                            std::initializer_list<const Source*> sources) {
  const Source* changed = nullptr;
  const Err err = CompleteDestination(dst, sources, &changed);
  if (err == Err::Ok) return Outcome{};
  return Fail(err, err == Err::SourceChanged ? changed->name() : destName);
}

Err WriteHeaders(Destination& dst, const BITMAPFILEHEADER& fh,
                 const BITMAPINFOHEADER& ih, const uint32_t* palette,
                 uint32_t count) {
  return WriteHeaders(dst, fh, ih, PixelFormat{}, palette, count);
}

Err WriteHeaders(Destination& dst, const BITMAPFILEHEADER& fh,
                 const BITMAPINFOHEADER& ih, const PixelFormat& format,
                 const uint32_t* palette, uint32_t count) {
  const FileHeaderBytes fhBytes = EncodeFileHeader(fh);
  const InfoHeaderBytes ihBytes = EncodeInfoHeader(ih);
  uint8_t tail[kV4HeaderBytes];
  const std::size_t tailBytes = EncodeHeaderTail(format, tail);
  if (dst.Write(fhBytes.data(), fhBytes.size()) != Err::Ok ||
      dst.Write(ihBytes.data(), ihBytes.size()) != Err::Ok ||
      dst.Write(tail, tailBytes) != Err::Ok) {
    return Err::CantWrite;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t quad[kQuadBytes];
    Store32(quad, palette[i]);
    if (dst.Write(quad, sizeof quad) != Err::Ok) return Err::CantWrite;
  }
  return Err::Ok;
}

}  // namespace pix
