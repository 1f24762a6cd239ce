// SPDX-License-Identifier: MIT
#include "bitmap_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pix {

BitmapFile::~BitmapFile() {
  if (fd_ >= 0) close(fd_);
}

Err BitmapFile::Open(const std::string& name) {
  name_ = name;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the file is
  // refused below anyway unless it is a regular file.
  fd_ = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return Err::CantOpen;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    return Err::CantOpen;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  modified_ = st.st_mtim;
  changed_ = st.st_ctim;
  links_ = st.st_nlink;
  return Err::Ok;
}

bool BitmapFile::Unchanged() const {
  struct stat st;
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) == size_ &&
         same(st.st_mtim, modified_) &&
         (same(st.st_ctim, changed_) || st.st_nlink < links_);
}

Err BitmapFile::ReadAt(uint64_t offset, uint8_t* dst, std::size_t n) const {
  std::size_t done = 0;
  while (done < n && offset + done < size_) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<uint64_t>(n - done, size_ - offset - done));
    const ssize_t got =
        pread(fd_, dst + done, want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Err::SourceChanged;
    done += static_cast<std::size_t>(got);
  }
  // An empty read may come with a null `dst` (an empty palette), which
  // memset must not be given.
  if (done < n) std::memset(dst + done, 0, n - done);
  return Err::Ok;
}

bool BitmapFile::ReadHeaders() {
  FileHeaderBytes fileBytes{};
  if (ReadAt(0, fileBytes.data(), fileBytes.size()) != Err::Ok) {
    fileBytes.fill(0);
  }
  fh_ = DecodeFileHeader(fileBytes);
  InfoHeaderBytes infoBytes{};
  if (ReadAt(kFileHeaderBytes, infoBytes.data(), infoBytes.size()) != Err::Ok) {
    infoBytes.fill(0);
  }
  ih_ = DecodeInfoHeader(infoBytes);
  return IsBmp();
}

uint64_t BitmapFile::PaletteOffset() const {
  return kFileHeaderBytes + std::max<uint64_t>(ih_.biSize, kInfoHeaderBytes);
}

Err BitmapFile::ReadPalette(uint32_t* colors, uint32_t count) const {
  // A block of entries at a time through a fixed buffer, so that a palette
  // read needs no memory of its own.
  constexpr uint32_t kBlock = 64;
  uint8_t bytes[kBlock * kQuadBytes];
  for (uint32_t first = 0; first < count; first += kBlock) {
    const uint32_t n = std::min(kBlock, count - first);
    const Err err = ReadAt(PaletteOffset() + uint64_t{first} * kQuadBytes,
                           bytes, std::size_t{n} * kQuadBytes);
    if (err != Err::Ok) return err;
    for (uint32_t i = 0; i < n; ++i) colors[first + i] = Load32(&bytes[4 * i]);
  }
  return Err::Ok;
}

}  // namespace pix
