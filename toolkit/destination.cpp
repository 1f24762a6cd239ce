#include "destination.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace pix {

namespace {

constexpr std::size_t kWriteChunk = 256 * 1024;
constexpr mode_t kCreateMode = 0666;  // the umask applies, as to any create

std::string DirectoryOf(const std::string& name) {
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

}  // namespace

Destination::~Destination() { Discard(); }

void Destination::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempName_.empty()) unlink(tempName_.c_str());
  tempName_.clear();
}

Err Destination::Create(const std::string& name) {
  name_ = name;
  const std::string dir = DirectoryOf(name);
  fd_ = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kCreateMode);
  if (fd_ >= 0) {
    // The finished file is linked through /proc; without it the anonymous
    // file could never get its name, so use a named one instead.
    if (access(ProcPath(fd_).c_str(), F_OK) == 0) {
      anonymous_ = true;
      Allocate(kWriteChunk);
      return Err::Ok;
    }
    close(fd_);
    fd_ = -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return Err::CantCreate;
  }
  const std::string base = name.substr(name.rfind('/') + 1);
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", rd());
    std::string temp = (dir == "/" ? "" : dir) + "/." + base + "." + tag;
    fd_ = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
               kCreateMode);
    if (fd_ >= 0) {
      tempName_ = std::move(temp);
      Allocate(kWriteChunk);
      return Err::Ok;
    }
    if (errno != EEXIST) break;
  }
  return Err::CantCreate;
}

void Destination::Allocate(std::size_t capacity) {
  // Not zeroed: only the bytes the file receives are ever written out, and
  // untouched pages stay out of the resident memory.
  buffer_ = std::make_unique_for_overwrite<uint8_t[]>(capacity + kRoomSlack);
  capacity_ = capacity;
}

Err Destination::Flush() {
  if (failed_ || !WriteAll(fd_, buffer_.get(), used_)) {
    failed_ = true;
    return Err::CantWrite;
  }
  used_ = 0;
  return Err::Ok;
}

Err Destination::Write(const void* data, std::size_t n) {
  if (failed_ || fd_ < 0) return Err::CantWrite;
  const auto* p = static_cast<const uint8_t*>(data);
  if (used_ + n > capacity_) {
    if (Flush() != Err::Ok) return Err::CantWrite;
    if (n >= capacity_) {
      if (!WriteAll(fd_, p, n)) {
        failed_ = true;
        return Err::CantWrite;
      }
      return Err::Ok;
    }
  }
  if (n > 0) std::memcpy(buffer_.get() + used_, p, n);  // `p` may be null
  used_ += n;
  return Err::Ok;
}

uint8_t* Destination::Room(std::size_t n) {
  if (failed_ || fd_ < 0) return nullptr;
  if (used_ + n > capacity_) {
    if (Flush() != Err::Ok) return nullptr;
    if (n > capacity_) Allocate(n);
  }
  uint8_t* p = buffer_.get() + used_;
  used_ += n;
  return p;
}

Err Destination::AppendFrom(int fd, uint64_t offset, uint64_t n,
                            uint64_t& copied) {
  copied = 0;
  if (failed_ || fd_ < 0) return Err::CantWrite;
  if (!kernelCopy_ || n == 0) return Err::Ok;
  if (Flush() != Err::Ok) return Err::CantWrite;
  off64_t in = static_cast<off64_t>(offset);
  while (copied < n) {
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
  return Err::Ok;
}

Err Destination::Commit() {
  if (fd_ < 0 || Flush() != Err::Ok) {
    Discard();
    return Err::CantWrite;
  }
  if (anonymous_) {
    if (linkat(AT_FDCWD, ProcPath(fd_).c_str(), AT_FDCWD, name_.c_str(),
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
    tempName_.clear();
    return Err::Ok;
  }
  Discard();
  return Err::Ok;
}

Err WriteHeaders(Destination& dst, const BITMAPFILEHEADER& fh,
                 const BITMAPINFOHEADER& ih, const uint32_t* palette,
                 uint32_t count) {
  const FileHeaderBytes fhBytes = EncodeFileHeader(fh);
  const InfoHeaderBytes ihBytes = EncodeInfoHeader(ih);
  if (dst.Write(fhBytes.data(), fhBytes.size()) != Err::Ok ||
      dst.Write(ihBytes.data(), ihBytes.size()) != Err::Ok) {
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
