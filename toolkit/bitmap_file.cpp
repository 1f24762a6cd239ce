// SPDX-License-Identifier: MIT
#include "bitmap_file.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "arguments.hpp"
#include "spool.hpp"

namespace pix {

// Opens a bitmap, decodes its headers and serves reads bounded by the size recorded at the open.
// Open, OpenAgain or Adopt must provide the file and size first; ReadHeaders then fills the cached
// head and the decoded headers, on which PaletteOffset and ReadPalette depend. ReadAt answers from
// the cache when it holds the whole range and otherwise from the file. Bytes past the recorded
// size read as zeros, whereas a shortfall inside it is an error.
Err BitmapFile::Open(const std::string& name) {
  name_ = name;
  headBytes_ = 0;
  const platform::Status opened =
      name == kStandardStream
          ? platform::OpenStandardStream(platform::StandardStream::Input, file_)
          : platform::OpenForReading(name.c_str(), file_);
  if (opened != platform::Status::Ok || !platform::Identify(file_, opened_)) {
    file_.Close();
    return Err::CantOpen;
  }
  if (opened_.stream) {
    const platform::File stream = std::move(file_);
    if (const Err err = SpoolStream(stream, file_); err != Err::Ok) return err;
    // The first identity was the stream's. Taking it again from the copy makes size_, the check
    // for a regular file and Unchanged refer to the copy.
    if (!platform::Identify(file_, opened_)) {
      file_.Close();
      return Err::CantWrite;
    }
  }
  if (!opened_.regular) {
    file_.Close();
    return Err::CantOpen;
  }
  size_ = opened_.size;
  return Err::Ok;
}

Err BitmapFile::OpenAgain(const BitmapFile& open) {
  name_ = open.name_;
  if (platform::Duplicate(open.file_, file_) != platform::Status::Ok) {
    return Err::CantOpen;
  }
  // The identity is copied, not taken anew, so a change between the two opens still shows in
  // Unchanged. The decoded headers are not carried over.
  opened_ = open.opened_;
  size_ = open.size_;
  head_ = open.head_;
  headBytes_ = open.headBytes_;
  return Err::Ok;
}

void BitmapFile::Adopt(platform::File&& file, uint64_t size) {
  file_ = std::move(file);
  name_ = {};
  size_ = size;
  // An empty cache keeps ReadAt from serving bytes of the file held before.
  headBytes_ = 0;
}

Outcome OpenFailure(Err err, std::string_view name) {
  return Fail(err, err == Err::CantWrite
                       ? std::string_view(platform::TemporaryDirectory())
                       : name);
}

bool BitmapFile::Unchanged() const {
  platform::FileIdentity now;
  return platform::Identify(file_, now) && now.size == size_ &&
         now.modifiedNs == opened_.modifiedNs &&
         (now.changedNs == opened_.changedNs || now.links < opened_.links);
}

Err BitmapFile::ReadAt(uint64_t offset, uint8_t* dst, std::size_t n) const {
  // Comparing n with what is left after offset avoids a sum that could wrap. With 2048 bytes
  // cached, 40 bytes at 2000 come from here, but 40 at 2020 come from the file.
  if (n > 0 && offset < headBytes_ && n <= headBytes_ - offset) {
    std::memcpy(dst, head_.data() + offset, n);
    return Err::Ok;
  }
  std::size_t done = 0;
  while (done < n && offset + done < size_) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<uint64_t>(n - done, size_ - offset - done));
    const int64_t got =
        platform::ReadAt(file_, offset + done, dst + done, want);
    // A short read just goes round the loop again; nothing at all inside the recorded size means
    // that the file shrank or the read failed.
    if (got <= 0) return Err::SourceChanged;
    done += static_cast<std::size_t>(got);
  }
  // An empty read may come with a null `dst` (an empty palette), which
  // memset must not be given.
  if (done < n) std::memset(dst + done, 0, n - done);
  return Err::Ok;
}

Err BitmapFile::ReadPiecesAt(uint64_t offset, uint64_t bytes,
                             const platform::ReadPiece* pieces,
                             std::size_t count, void* scratch) const {
  const int64_t got =
      platform::ReadPiecesAt(file_, offset, pieces, count, scratch);
  // The sign is tested before the cast, which would turn a negative result into a huge count.
  return got >= 0 && static_cast<uint64_t>(got) == bytes ? Err::Ok
                                                         : Err::SourceChanged;
}

bool BitmapFile::ReadHeaders() {
  // The cache must count as empty before it is refilled, or ReadAt would serve the old head
  // instead of reading the file.
  headBytes_ = 0;
  const auto head =
      static_cast<std::size_t>(std::min<uint64_t>(size_, kHeadBytes));
  if (ReadAt(0, head_.data(), head) == Err::Ok) headBytes_ = head;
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
  // A biSize of 12 gives 14 + 40 = 54, one of 124 gives 138. The 64-bit sum cannot wrap even for
  // the largest biSize.
  return kFileHeaderBytes + std::max<uint64_t>(ih_.biSize, kInfoHeaderBytes);
}

Err BitmapFile::ReadPalette(uint32_t* colors, uint32_t count) const {
  return ReadPaletteAt(PaletteOffset(), kQuadBytes, colors, count);
}

Err BitmapFile::ReadPaletteAt(uint64_t offset, std::size_t entryBytes,
                              uint32_t* colors, uint32_t count) const {
  // A block of entries at a time through a fixed buffer, so that a palette
  // read needs no memory of its own.
  constexpr uint32_t kBlock = 64;
  uint8_t bytes[kBlock * kQuadBytes];
  for (uint32_t first = 0; first < count; first += kBlock) {
    // 100 entries are read as blocks of 64 and 36. The buffer has room for entries of up to
    // kQuadBytes.
    const uint32_t n = std::min(kBlock, count - first);
    const Err err = ReadAt(offset + uint64_t{first} * entryBytes, bytes,
                           std::size_t{n} * entryBytes);
    if (err != Err::Ok) return err;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = bytes + std::size_t{i} * entryBytes;
      colors[first + i] =
          entryBytes == kQuadBytes
              ? Load32(p)
              : uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    }
  }
  return Err::Ok;
}

}  // namespace pix
