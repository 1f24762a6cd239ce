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
  // What each read gives is written at once, as `cat` does: a writer at the
  // other end of a pipe fills it again meanwhile, where waiting for a full
  // buffer would make it wait for each write in turn (twice the time).
  for (;;) {
    const int64_t got = platform::ReadNext(stream, buffer.data(), kSpoolChunk);
    if (got == 0) break;
    if (got < 0) {
      spool.Close();
      return Err::CantOpen;
    }
    if (!platform::WriteAll(spool, buffer.data(),
                            static_cast<std::size_t>(got))) {
      spool.Close();
      return Err::CantWrite;
    }
  }
  return Err::Ok;
}

}  // namespace pix
