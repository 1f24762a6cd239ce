// SPDX-License-Identifier: MIT
// Files of stored rows for the tests of how rows move: sources whose every
// byte (pad and trailing bits included) is random, opened as a writing tool
// opens them, the bytes of a finished destination, and a file size limit
// for failing writes.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "bmpfile.hpp"
#include "destination.hpp"
#include "source.hpp"

namespace pixtest {

// A fresh-header image of `width` x `height` at `bits` whose stored rows are
// random bytes, pad bytes included, so that a way of moving rows that drops,
// zeroes or shifts a byte shows. The palette is `palette` (zero entries
// after it), or random values when it is empty. `lostTail` bytes are cut off
// the end of the file (at most the last row's pad keeps it whole).
inline Bytes RandomRows(std::mt19937& rng, uint32_t width, uint32_t height,
                        uint16_t bits, std::size_t lostTail = 0,
                        const std::vector<uint32_t>& palette = {}) {
  TestImage img = MakeImage(width, height, bits, palette,
                            [](uint32_t, uint32_t) { return 0u; });
  if (palette.empty()) {
    for (auto& c : img.palette) c = static_cast<uint32_t>(rng());
  }
  for (Bytes& row : img.rows) {
    for (auto& b : row) b = static_cast<uint8_t>(rng());
  }
  Bytes file = img.Encode();
  file.resize(file.size() - lostTail);
  return file;
}

// Opens `path` as a writing tool does, up to the row reader; false when
// any step refuses it.
inline bool OpenRows(pix::Source& src, const std::string& path) {
  return pix::OpenSources({{src, path}}, pix::SourceUse::Convert).err ==
         pix::Err::Ok;
}

// Commits `dst` and returns the bytes of the file it became (empty when the
// commit fails).
inline Bytes Finished(pix::Destination& dst, const std::string& path) {
  if (dst.Commit() != pix::Err::Ok) return {};
  return ReadFile(path);
}

#if !defined(_WIN32)
// Lowers this process's file size limit to `bytes` while it lives; a write
// past it then fails with EFBIG instead of raising SIGXFSZ. POSIX only:
// Windows has no such limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : handler_(signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  sighandler_t handler_;
  rlimit old_{};
};
#endif

}  // namespace pixtest
