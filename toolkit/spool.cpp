// SPDX-License-Identifier: MIT
#include "spool.hpp"

#include "buffer.hpp"

namespace pix {

Err SpoolStream(const platform::File& stream, platform::File& spool) {
  spool.Close();
  Buffer buffer;
  if (buffer.Reserve(kSpoolChunk) != Err::Ok) return Err::NoMemory;
  if (platform::CreateUnnamed(platform::TemporaryDirectory(), spool) !=
      platform::Status::Ok) {
    return Err::CantWrite;
  }
  for (bool end = false; !end;) {
    // The buffer is filled before each write: a pipe hands its bytes over
    // in pieces of its own size (64 KB on Linux), and fewer, larger writes
    // cost less.
    std::size_t filled = 0;
    while (filled < kSpoolChunk) {
      const int64_t got = platform::ReadNext(stream, buffer.data() + filled,
                                             kSpoolChunk - filled);
      if (got < 0) {
        spool.Close();
        return Err::CantOpen;
      }
      if (got == 0) {
        end = true;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    if (filled > 0 && !platform::WriteAll(spool, buffer.data(), filled)) {
      spool.Close();
      return Err::CantWrite;
    }
  }
  return Err::Ok;
}

}  // namespace pix
