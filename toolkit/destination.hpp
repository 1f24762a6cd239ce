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
#include <string>
#include <vector>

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

  // Appends `n` bytes. Err::CantWrite on the first failed write; later
  // calls keep failing.
  Err Write(const void* data, std::size_t n);

  // Writes what is buffered and puts the file in place under its name:
  // Err::DestinationExists when the name appeared meanwhile, Err::CantWrite
  // when a write, close or link fails. Nothing is left behind on failure.
  Err Commit();

  // True when the filesystem gave an anonymous temporary file.
  bool anonymous() const { return anonymous_; }

 private:
  Err Flush();
  void Discard();

  int fd_ = -1;
  bool anonymous_ = false;
  bool failed_ = false;
  std::string name_;
  std::string tempName_;  // the hidden named temporary, if one is used
  std::vector<uint8_t> buffer_;
};

}  // namespace pix
