// SPDX-License-Identifier: MIT
#include "destination.hpp"

#include <algorithm>
#include <cstring>

#include "arguments.hpp"
#include "row_reader.hpp"
#include "source.hpp"

namespace pix {

Destination::~Destination() { Discard(); }

void Destination::Discard() {
  stream_.Close();
  published_.Discard();
}

Err Destination::Prepare(std::string_view name, std::size_t largestRoom,
                         WriteOptions options, std::size_t bufferBytes) {
  toStream_ = name == kStandardStream;
  if (!toStream_ && published_.Prepare(name, options) != Err::Ok) {
    return Err::NoMemory;
  }
  block_ = Buffer::kAlignment;
  while (block_ <= bufferBytes / 2) block_ *= 2;
  // A page beside the block at least, for headers and small writes.
  const std::size_t room = std::max(largestRoom, Buffer::kAlignment);
  if (room > SIZE_MAX - block_ - kRoomSlack) return Err::NoMemory;
  capacity_ = block_ + room;
  return buffer_.Reserve(capacity_ + kRoomSlack);
}

Err Destination::Create() {
  if (!toStream_) return published_.Create();
  return platform::OpenStandardStream(platform::StandardStream::Output,
                                      stream_) == platform::Status::Ok
             ? Err::Ok
             : Err::CantCreate;
}

const platform::File& Destination::file() const {
  if (encoding_.on) return encoding_.spool;
  return toStream_ ? stream_ : published_.file();
}

Err Destination::WriteOut(const uint8_t* p, std::size_t n) {
  if (failed_ || !open() || !platform::WriteAll(file(), p, n)) {
    // While rows are encoded, every write goes to the temporary.
    if (!failed_ && encoding_.on) spoolFailed_ = true;
    failed_ = true;
    return Err::CantWrite;
  }
  written_ += n;
  return Err::Ok;
}

Err Destination::Flush() {
  if (encoding_.on && SettleRoom() != Err::Ok) return Err::CantWrite;
  if (WriteOut(buffer_.data(), used_) != Err::Ok) return Err::CantWrite;
  used_ = 0;
  return Err::Ok;
}

Err Destination::MakeRoom(std::size_t n) {
  const uint64_t boundary = (written_ + used_) / block_ * block_;
  if (boundary <= written_) return Flush();
  const auto out = static_cast<std::size_t>(boundary - written_);
  const std::size_t rest = used_ - out;
  if (rest + n > capacity_) return Flush();
  if (WriteOut(buffer_.data(), out) != Err::Ok) return Err::CantWrite;
  std::memmove(buffer_.data(), buffer_.data() + out, rest);
  used_ = rest;
  return Err::Ok;
}

std::size_t Destination::PieceToBoundary(uint64_t n) const {
  const uint64_t end = written_ + used_;
  const uint64_t toBoundary = block_ - end % block_;
  return static_cast<std::size_t>(std::min(n, toBoundary));
}

Err Destination::Write(const void* data, std::size_t n) {
  if (failed_ || !open()) return Err::CantWrite;
  const auto* p = static_cast<const uint8_t*>(data);
  if (encoding_.on) {
    if (SettleRoom() != Err::Ok) return Err::CantWrite;
    return TakeRowBytes(p, n);
  }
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
  if (failed_ || !open() || n > capacity_) return nullptr;
  if (encoding_.on) {
    // Staged, and taken at the next call.
    if (SettleRoom() != Err::Ok) return nullptr;
    encoding_.pending = n;
    return encoding_.stage.data() + encoding_.staged;
  }
  if (used_ + n > capacity_ && MakeRoom(n) != Err::Ok) return nullptr;
  uint8_t* p = buffer_.data() + used_;
  used_ += n;
  return p;
}

uint64_t Destination::KernelCopy(const platform::File& from, uint64_t offset,
                                 uint64_t n) {
  // A build that reads and writes kept rows holds no call that copies them
  // inside the kernel.
  if constexpr (!built_ways::kKernelCopies) {
    return 0;
  } else {
    uint64_t copied = 0;
    while (kernelCopy_ && copied < n) {
      // At most 1 GiB a call, well inside what one call may copy.
      const std::size_t want =
          static_cast<std::size_t>(std::min<uint64_t>(n - copied, 1u << 30));
      const int64_t done =
          platform::CopyRange(from, offset + copied, file(), want);
      if (done <= 0) {
        // Refused (another file system, no such copy) or failed: the kernel
        // is not asked again, and the caller's reads and writes report a
        // real failure. 0 is the end of the source file, come early.
        if (done < 0) kernelCopy_ = false;
        break;
      }
      copied += static_cast<uint64_t>(done);
    }
    return copied;
  }
}

Err Destination::CopyRows(RowReader& src, uint64_t rows) {
  if (failed_ || !open()) return Err::CantWrite;
  FileStretch stretch;
  // Rows to be encoded go through the buffer, a row at a time.
  if (encoding_.on || !src.NextStretch(rows, stretch)) {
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
    const std::size_t n = PieceToBoundary(to - at);
    uint8_t* room = Room(n);
    if (room == nullptr) return Err::CantWrite;
    if (const Err err = file.ReadAt(at, room, n); err != Err::Ok) return err;
    at += n;
  }
  return Err::Ok;
}

Err Destination::Commit() {
  if (!open() || Flush() != Err::Ok) {
    Discard();
    return Err::CantWrite;
  }
  // The standard output has nothing to put in place: its bytes are out.
  if (toStream_) return stream_.Close() ? Err::Ok : Err::CantWrite;
  // The write buffer, all written out, is the copy's scratch where the
  // file is put in place by a copy.
  return published_.Commit(written_, buffer_.data(), capacity_);
}

}  // namespace pix
