// SPDX-License-Identifier: MIT
// A destination that is never overwritten and appears whole or not at all.
//
// The bytes go into an anonymous temporary file in the destination's
// directory (O_TMPFILE), which is linked under its name only after the last
// byte is written; a link refuses an existing name. Where the filesystem has
// no anonymous temporaries, a hidden named one is used and removed on every
// failure (only a kill can leave it behind). The file gets the permissions of
// a plain create: 0666 less the umask.
//
// Everything a destination needs in memory is had in Prepare, so that a
// tool can have it before it shows any progress and create the file later:
// nothing after Prepare allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "bmp.hpp"
#include "buffer.hpp"
#include "frame.hpp"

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

  // Has what the destination `name` needs: its names and a write buffer
  // that holds at least `largestRoom` bytes in one piece (and the slack).
  // Err::NoMemory when they cannot be had.
  Err Prepare(const std::string& name, std::size_t largestRoom = 0);

  // Starts the file named in Prepare. Err::CantCreate when its directory is
  // missing or unwritable.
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
  // when a write, close or link fails. Nothing is left behind on failure.
  Err Commit();

  // True when the filesystem gave an anonymous temporary file.
  bool anonymous() const { return anonymous_; }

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
  // Appends up to `n` bytes at `offset` of the file open as `fd`, copied
  // inside the kernel; returns how many it took, fewer where the kernel
  // refuses or stops (the kernel is then not asked again).
  uint64_t KernelCopy(int fd, uint64_t offset, uint64_t n);

  int fd_ = -1;
  bool anonymous_ = false;
  bool failed_ = false;
  bool kernelCopy_ = true;
  std::string name_;
  std::string directory_;
  // The hidden named temporary's name, its random tag still to be filled
  // in; `tempMade_` once the file exists.
  std::string tempName_;
  bool tempMade_ = false;
  // Write buffer: capacity_ bytes of file data and kRoomSlack after them,
  // used_ of them filled; its first byte goes to file offset `written_`.
  Buffer buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  uint64_t written_ = 0;
};

// Ends a writing tool's run: writes out what `dst` holds (Err::CantWrite
// naming `destName`), makes sure that every source, in order, is as it was
// when opened (Err::SourceChanged naming the first that is not), and only
// then puts the destination in place (Err::DestinationExists or
// Err::CantWrite naming `destName`). Nothing is left behind on failure.
Outcome CompleteDestination(Destination& dst, const std::string& destName,
                            std::initializer_list<const Source*> sources);
// The same steps without building an outcome, so that nothing is
// allocated: returns Err::CantWrite, Err::SourceChanged (setting `*changed`
// to the first source that is not as it was), Err::DestinationExists or
// Ok.
Err CompleteDestination(Destination& dst,
                        std::initializer_list<const Source*> sources,
                        const Source** changed);

// Writes a destination's file header, info header and the first `count`
// entries of `palette` (color values), without allocating; Err::CantWrite on
// the first failed write.
Err WriteHeaders(Destination& dst, const BITMAPFILEHEADER& fh,
                 const BITMAPINFOHEADER& ih, const uint32_t* palette,
                 uint32_t count);
// The same with the header's tail of a 16- or 32-bit `format` (its masks,
// or the rest of a version 4 header) between the info header and the
// palette.
Err WriteHeaders(Destination& dst, const BITMAPFILEHEADER& fh,
                 const BITMAPINFOHEADER& ih, const PixelFormat& format,
                 const uint32_t* palette, uint32_t count);

}  // namespace pix
