// A destination that is never overwritten and appears whole or not at all.
//
// The bytes go into an anonymous temporary file in the destination's
// directory (O_TMPFILE), which is linked under its name only after the last
// byte is written; a link refuses an existing name. Where the filesystem has
// no anonymous temporaries, a hidden named one is used and removed on every
// failure (only a kill can leave it behind). The file gets the permissions of
// a plain create: 0666 less the umask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bmp.hpp"
#include "frame.hpp"

namespace pix {

class Destination {
 public:
  Destination() = default;
  // Removes the unfinished file if Commit() did not succeed.
  ~Destination();
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Starts the file `name`. Err::CantCreate when its directory is missing
  // or unwritable.
  Err Create(const std::string& name);

  // Bytes after a Room() that the caller may write over: they are not part
  // of the file (the next Room or Write takes their place).
  static constexpr std::size_t kRoomSlack = 64;

  // Appends `n` bytes. Err::CantWrite on the first failed write; later
  // calls keep failing.
  Err Write(const void* data, std::size_t n);

  // Appends `n` bytes that the caller writes in place: room for them inside
  // the write buffer (which grows to one such piece if it must), followed by
  // kRoomSlack bytes of scratch. The caller fills all n before its next call
  // to this destination. Null when a flush fails (Err::CantWrite; later
  // calls keep failing).
  uint8_t* Room(std::size_t n);

  // Appends the `n` bytes at `offset` of the file open as `fd`, copied
  // inside the kernel, after what is buffered; `copied` tells how many it
  // took. That is fewer than n, down to 0, where the kernel refuses or
  // stops (another file system, no support, a failed write): the caller
  // then appends the rest itself, which reports any failure. Err::CantWrite
  // when writing the buffer out fails.
  Err AppendFrom(int fd, uint64_t offset, uint64_t n, uint64_t& copied);

  // Lets AppendFrom copy in the kernel (the default) or not at all, which
  // tests of the callers' other path use.
  void set_kernel_copy(bool on) { kernelCopy_ = on; }

  // Writes what is buffered and puts the file in place under its name:
  // Err::DestinationExists when the name appeared meanwhile, Err::CantWrite
  // when a write, close or link fails. Nothing is left behind on failure.
  Err Commit();

  // True when the filesystem gave an anonymous temporary file.
  bool anonymous() const { return anonymous_; }

 private:
  // Makes the write buffer hold `capacity` bytes (and the slack); it must
  // be empty.
  void Allocate(std::size_t capacity);
  Err Flush();
  void Discard();

  int fd_ = -1;
  bool anonymous_ = false;
  bool failed_ = false;
  bool kernelCopy_ = true;
  std::string name_;
  std::string tempName_;  // the hidden named temporary, if one is used
  // Write buffer: capacity_ bytes of file data and kRoomSlack after them,
  // used_ of them filled.
  std::unique_ptr<uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// Writes a destination's file header, info header and the first `count`
// entries of `palette` (color values), without allocating; Err::CantWrite on
// the first failed write.
Err WriteHeaders(Destination& dst, const BITMAPFILEHEADER& fh,
                 const BITMAPINFOHEADER& ih, const uint32_t* palette,
                 uint32_t count);

}  // namespace pix
