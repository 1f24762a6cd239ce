// SPDX-License-Identifier: MIT
// bmp2png: writes an uncompressed BMP image (1, 4, 8 or 24 bits) as a PNG
// picture, so that the tools' results show in any Markdown viewer.
//
//   bmp2png [--scale=N] SOURCE DEST
//
// --scale=N (1 to 16, default 1) repeats every pixel N times across and
// down. The picture is read row by row and written as it is read; an
// existing DEST is refused, and a DEST left unfinished is removed.
// Exit status: 0 done, 1 usage, 2 the source cannot be read, 3 the source
// is not an image this program converts, 4 DEST exists, 5 DEST cannot be
// written, 6 out of memory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "png.hpp"

namespace {

enum Status {
  kDone = 0,
  kUsage,
  kCantRead,
  kNotConvertible,
  kExists,
  kCantWrite,
  kNoMemory
};

// A file descriptor that is closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; false when the close reports a failed write.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads `size` bytes at `offset`; false when the file ends before them.
bool ReadAt(int fd, uint8_t* out, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// BMP records are little-endian whatever the host.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The PNG bytes go straight to the destination's descriptor.
class FdSink : public pixpng::ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool Write(const uint8_t* data, size_t size) override {
    while (size > 0) {
      const ssize_t n = write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

// What the headers say about the picture.
struct Picture {
  uint32_t width = 0, height = 0;
  bool top_down = false;  // rows stored top row first (negative height)
  uint16_t bits = 0;
  uint64_t rows_at = 0;          // file offset of the first stored row
  size_t stride = 0;             // bytes of a stored row, pad included
  uint32_t colors = 0;           // palette entries read
  uint8_t palette[256][3] = {};  // red, green, blue
};

int Fail(int status, const char* name, const char* reason) {
  std::fprintf(stderr, "bmp2png: %s: %s\n", name, reason);
  return status;
}

// Reads the headers and palette of `name` into `pic`; kDone or a status
// with its message printed.
int ReadHeaders(int fd, const char* name, Picture& pic) {
  uint8_t h[54];
  if (!ReadAt(fd, h, sizeof h, 0))
    return Fail(kNotConvertible, name, "too short for a BMP header");
  if (h[0] != 'B' || h[1] != 'M')
    return Fail(kNotConvertible, name, "does not begin with \"BM\"");
  const uint32_t info_size = Le32(h + 14);
  const auto width = static_cast<int32_t>(Le32(h + 18));
  const auto height = static_cast<int32_t>(Le32(h + 22));
  pic.bits = Le16(h + 28);
  if (info_size < 40)
    return Fail(kNotConvertible, name, "info header shorter than 40 bytes");
  if (Le32(h + 30) != 0) return Fail(kNotConvertible, name, "compressed");
  if (pic.bits != 1 && pic.bits != 4 && pic.bits != 8 && pic.bits != 24) {
    return Fail(kNotConvertible, name, "not 1, 4, 8 or 24 bits per pixel");
  }
  if (width <= 0 || height == 0 || height == INT32_MIN) {
    return Fail(kNotConvertible, name, "no pixels");
  }
  pic.width = static_cast<uint32_t>(width);
  pic.top_down = height < 0;
  pic.height = static_cast<uint32_t>(pic.top_down ? -height : height);
  pic.rows_at = Le32(h + 10);
  // Rows are padded to a multiple of 4 bytes.
  pic.stride = static_cast<size_t>(
      (static_cast<uint64_t>(pic.width) * pic.bits + 31) / 32 * 4);
  if (pic.bits == 24) return kDone;

  const uint32_t full = 1u << pic.bits;
  const uint32_t used = Le32(h + 46);
  pic.colors = used == 0 || used > full ? full : used;
  uint8_t entries[256 * 4];
  if (!ReadAt(fd, entries, 4 * pic.colors,
              14 + static_cast<uint64_t>(info_size))) {
    return Fail(kNotConvertible, name, "the palette is cut short");
  }
  for (uint32_t i = 0; i < pic.colors; ++i) {
    // Entries are stored blue, green, red, reserved.
    pic.palette[i][0] = entries[4 * i + 2];
    pic.palette[i][1] = entries[4 * i + 1];
    pic.palette[i][2] = entries[4 * i];
  }
  return kDone;
}

// Turns stored row `in` into `scale`-times-wide RGB pixels in `out`; false
// when an index has no palette entry.
bool ToRgb(const Picture& pic, const uint8_t* in, uint32_t scale,
           uint8_t* out) {
  for (uint32_t x = 0; x < pic.width; ++x) {
    uint8_t rgb[3];
    if (pic.bits == 24) {
      rgb[0] = in[3 * x + 2];
      rgb[1] = in[3 * x + 1];
      rgb[2] = in[3 * x];
    } else {
      // Pixels fill a byte from its most significant bits down.
      const uint32_t per_byte = 8 / pic.bits;
      const uint32_t shift = 8 - pic.bits * (x % per_byte + 1);
      const uint32_t index =
          (in[x / per_byte] >> shift) & ((1u << pic.bits) - 1);
      if (index >= pic.colors) return false;
      std::memcpy(rgb, pic.palette[index], 3);
    }
    for (uint32_t k = 0; k < scale; ++k, out += 3) std::memcpy(out, rgb, 3);
  }
  return true;
}

int Convert(const char* source, const char* dest, uint32_t scale) {
  Fd in(open(source, O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Fail(kCantRead, source, std::strerror(errno));
  Picture pic;
  if (const int status = ReadHeaders(in.get(), source, pic); status != kDone)
    return status;
  constexpr uint32_t kMaxSide = 0x7FFFFFFF;
  if (pic.width > kMaxSide / scale || pic.height > kMaxSide / scale) {
    return Fail(kNotConvertible, source, "too large for a PNG at this scale");
  }
  std::vector<uint8_t> stored(pic.stride);
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(pic.width) * scale);

  Fd out(open(dest, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.get() < 0) {
    return Fail(errno == EEXIST ? kExists : kCantWrite, dest,
                std::strerror(errno));
  }
  FdSink sink(out.get());
  pixpng::RgbWriter png(sink);
  int status = kDone;
  const char* reason = nullptr;
  if (!png.Start(pic.width * scale, pic.height * scale)) {
    status = kCantWrite;
  }
  for (uint32_t y = 0; status == kDone && y < pic.height; ++y) {
    const uint32_t file_row = pic.top_down ? y : pic.height - 1 - y;
    if (!ReadAt(in.get(), stored.data(), pic.stride,
                pic.rows_at + uint64_t{file_row} * pic.stride)) {
      status = kNotConvertible;
      reason = "ends before its rows do";
    } else if (!ToRgb(pic, stored.data(), scale, rgb.data())) {
      status = kNotConvertible;
      reason = "a pixel's index is beyond the palette";
    }
    for (uint32_t k = 0; status == kDone && k < scale; ++k) {
      if (!png.Row(rgb.data())) status = kCantWrite;
    }
  }
  if (!out.Close() && status == kDone) status = kCantWrite;
  if (status != kDone) {
    unlink(dest);
    return reason ? Fail(status, source, reason)
                  : Fail(status, dest, "write failed");
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t scale = 1;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]).starts_with("--scale=")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[1] + 8, &end, 10);
    if (*end != '\0' || n < 1 || n > 16) {
      std::fputs("bmp2png: --scale needs a number from 1 to 16\n", stderr);
      return kUsage;
    }
    scale = static_cast<uint32_t>(n);
    first = 2;
  }
  if (argc - first != 2) {
    std::fputs("usage: bmp2png [--scale=N] SOURCE.bmp DEST.png\n", stderr);
    return kUsage;
  }
  try {
    return Convert(argv[first], argv[first + 1], scale);
  } catch (const std::bad_alloc&) {
    std::fputs("bmp2png: out of memory\n", stderr);
    return kNoMemory;
  }
}
