// SPDX-License-Identifier: MIT
// A destination that is never overwritten and appears whole or not at all
// (publish.hpp says how), written through a buffer; or the standard output
// ("-"), which the same buffer writes to as the bytes come, with no
// temporary file and nothing to put in place, so that what went out before
// a failure stays out.
//
// Everything a destination needs in memory is had in Prepare, so that a
// tool can have it before it shows any progress and create the file later:
// nothing after Prepare allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "bmp.hpp"
#include "buffer.hpp"
#include "built_ways.hpp"
#include "errors.hpp"
#include "platform.hpp"
#include "publish.hpp"

namespace pix {

class RowReader;
class Source;

class Destination {
 public:
  Destination() = default;
  // Removes the unfinished file if Commit() did not succeed.
  ~Destination();
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Bytes after a Room() that the caller may write over: they are not part
  // of the file (the next Room or Write takes their place).
  static constexpr std::size_t kRoomSlack = 64;

  // Has what the destination `name` ("-": the standard output) needs: its
  // names and a write buffer
  // that holds at least `largestRoom` bytes in one piece (and the slack).
  // Err::NoMemory when they cannot be had.
  Err Prepare(std::string_view name, std::size_t largestRoom = 0);

  // Starts the file named in Prepare, or opens the standard output.
  // Err::CantCreate when its directory is missing or unwritable (or the
  // standard output cannot be had).
  Err Create();

  // Appends `n` bytes. Err::CantWrite on the first failed write; later
  // calls keep failing.
  Err Write(const void* data, std::size_t n);

  // Appends `n` bytes (at most Prepare's `largestRoom` or the write
  // buffer's size) that the caller writes in place: room for them inside
  // the write buffer, followed by kRoomSlack bytes of scratch. The caller
  // fills all n before its next call to this destination. Null when a flush
  // fails (Err::CantWrite; later calls keep failing).
  uint8_t* Room(std::size_t n);

  // Appends the next `rows` stored rows of `src` byte for byte, as the
  // reader would give them (bytes past the end of the file as 0), and moves
  // the reader past them. The bytes the file holds are copied inside the
  // kernel where the file systems allow it, else read into the write
  // buffer. Err::SourceChanged when the source delivers less than it held,
  // Err::CantWrite when this destination fails.
  Err CopyRows(RowReader& src, uint64_t rows);

  // Writes out what is buffered: Err::CantWrite when a write fails (later
  // calls keep failing).
  Err Flush();

  // Writes what is buffered and puts the file in place under its name:
  // Err::DestinationExists when the name appeared meanwhile, Err::CantWrite
  // when a write, close or the placing fails. Nothing is left behind on
  // failure. The standard output is only written to and let go.
  Err Commit();

 private:
  void Discard();
  // Writes the `n` bytes at `p` at the file's end (written_ moves past
  // them): Err::CantWrite when this or an earlier write failed.
  Err WriteOut(const uint8_t* p, std::size_t n);
  // Makes room for `n` more bytes (at most capacity_) when the buffer is
  // full: writes out the buffered bytes up to the last page boundary of
  // the file that they reach and moves the rest to the front, so that the
  // buffer's start stays at a page boundary of the file; writes out all
  // where too few remain for that.
  Err MakeRoom(std::size_t n);
  // Appends up to `n` bytes at `offset` of `from`, copied inside the
  // kernel; returns how many it took, fewer where the kernel refuses or
  // stops (the kernel is then not asked again).
  uint64_t KernelCopy(const platform::File& from, uint64_t offset, uint64_t n);
  // What is written to: the standard output, or the published file.
  const platform::File& file() const;
  // True from Create until Commit or Discard.
  bool open() const { return file().open(); }

  PublishedFile published_;
  // The destination is the standard output, `stream_` once created.
  bool toStream_ = false;
  platform::File stream_;
  bool failed_ = false;
  bool kernelCopy_ =
      built_ways::kKernelCopies && platform::KernelCopiesOffered();
  // Write buffer: capacity_ bytes of file data and kRoomSlack after them,
  // used_ of them filled; its first byte goes to file offset `written_`.
  Buffer buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  uint64_t written_ = 0;
};

}  // namespace pix
