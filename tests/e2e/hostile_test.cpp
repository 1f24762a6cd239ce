// SPDX-License-Identifier: MIT
// Hostile inputs for all four built tools: every malformed header field of
// interest, the pixel layouts the writing tools read (16- and 32-bit words
// with fixed or bit-field masks, rows stored top row first, run-length
// encoded rows, OS/2 core and short headers) with their usable and unusable
// variants, and every prefix of small images. Each run must end with the
// status and message that the refusal rules give for that file, or with a
// well-formed destination holding the source's pixels; never with a
// signal, a sanitizer report, a partial destination or a stray file. What
// each run must give comes from the model of the rules in this file, its
// own reading of every byte (run-length decoder included), never from the
// tools' code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bmpfile.hpp"
#include "e2e_tools.hpp"
#include "expected.hpp"
#include "hostile_run.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::TempDir;

const char* const kTools[] = {"pixpeek", "pixtrim", "pixweld", "pixslim"};

// A run that takes longer than this on a file of a few bytes is a fault in
// its own right; the watchdog ends it so that the suite itself cannot hang.
constexpr int kWatchdogMs = 10000;

// ---------------------------------------------------------------------------
// The file as a reader sees it: fields at their offsets, every byte past the
// end of the file read as 0.

// The `n`-byte (1 to 4) little-endian number at offset `at`.
uint32_t LoadLE(const Bytes& f, uint64_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) {
    v = v << 8 | (at + k < f.size() ? f[at + k] : 0u);
  }
  return v;
}

// Sets the `n`-byte little-endian number at offset `at` (inside `f`).
void Put(Bytes& f, uint64_t at, int n, uint32_t v) {
  for (int k = 0; k < n; ++k) f[at + k] = static_cast<uint8_t>(v >> 8 * k);
}

struct Fields {
  uint32_t type, bfSize, bfOffBits, biSize;
  int32_t width, height;
  uint32_t planes, bits, compression, sizeImage;
  int32_t xppm, yppm;
  uint32_t clrUsed, clrImportant;
};

// The header fields as pixpeek reads them: 40 bytes of info header,
// whatever biSize says.
Fields Read(const Bytes& f) {
  auto s32 = [&](uint64_t at) {
    return static_cast<int32_t>(LoadLE(f, at, 4));
  };
  return {LoadLE(f, 0, 2),  LoadLE(f, 2, 4),  LoadLE(f, 10, 4),
          LoadLE(f, 14, 4), s32(18),          s32(22),
          LoadLE(f, 26, 2), LoadLE(f, 28, 2), LoadLE(f, 30, 4),
          LoadLE(f, 34, 4), s32(38),          s32(42),
          LoadLE(f, 46, 4), LoadLE(f, 50, 4)};
}

// The header fields as the writing tools read them. A core header (biSize
// 12) holds only the 16-bit width, height, planes and bit count at 18 to
// 25; a short one (16 to 39 bytes) the whole fields of the 40-byte layout
// that end within it. Every field a header does not hold is 0.
Fields ReadForWriting(const Bytes& f) {
  Fields h = Read(f);
  if (h.biSize >= 40) return h;
  if (h.biSize == 12) {
    Fields core{};
    core.type = h.type;
    core.bfSize = h.bfSize;
    core.bfOffBits = h.bfOffBits;
    core.biSize = 12;
    core.width = static_cast<int32_t>(LoadLE(f, 18, 2));
    core.height = static_cast<int32_t>(LoadLE(f, 20, 2));
    core.planes = LoadLE(f, 22, 2);
    core.bits = LoadLE(f, 24, 2);
    return core;
  }
  // Whether the field `n` bytes wide at offset `at` of the info header
  // ends within it.
  auto held = [&](uint32_t at, uint32_t n) { return at + n <= h.biSize; };
  if (!held(4, 4)) h.width = 0;
  if (!held(8, 4)) h.height = 0;
  if (!held(12, 2)) h.planes = 0;
  if (!held(14, 2)) h.bits = 0;
  if (!held(16, 4)) h.compression = 0;
  if (!held(20, 4)) h.sizeImage = 0;
  if (!held(24, 4)) h.xppm = 0;
  if (!held(28, 4)) h.yppm = 0;
  if (!held(32, 4)) h.clrUsed = 0;
  if (!held(36, 4)) h.clrImportant = 0;
  return h;
}

// Palette entries of a bit count: 1 << bits kept to 16 bits, so none from
// 16 bits up.
uint32_t Colors(uint32_t bits) { return bits < 16 ? 1u << bits : 0; }

// Packed bytes of a row (whole bytes of pixels), and with its pad.
uint64_t LineBytes(uint64_t width, uint32_t bits) {
  return (width * bits + 7) / 8;
}
uint64_t Stride(uint64_t width, uint32_t bits) {
  return (LineBytes(width, bits) + 3) / 4 * 4;
}

// Where pixpeek's palette starts: right after the info header, never
// inside the 40 bytes that it reads as one.
uint64_t PaletteAt(const Fields& h) {
  return 14 + std::max<uint64_t>(h.biSize, 40);
}

// The bit counts that the writing tools process.
bool Supported(uint32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ||
         bits == 24 || bits == 32 || bits == 64;
}
bool IsWords(uint32_t bits) { return bits == 16 || bits == 32; }

// Rows of the picture, whichever way they are stored.
uint64_t Rows(const Fields& h) {
  return h.height < 0 ? uint64_t{0} - static_cast<int64_t>(h.height)
                      : static_cast<uint64_t>(h.height);
}

// True when the rows are run-length encoded (8- or 4-bit pixels).
bool IsRunLength(const Fields& h) {
  return h.compression == 1 || h.compression == 2;
}

// ---------------------------------------------------------------------------
// Pixels.

using Masks = std::array<uint32_t, 4>;  // red, green, blue, alpha

// How a picture's pixels are stored: the bit count and, for 16- and 32-bit
// words, the masks of their channels, fixed or given as bit fields.
struct Format {
  uint32_t bits = 0;
  bool bitFields = false;
  Masks masks{};
  bool operator==(const Format&) const = default;
};

// The format of a source that passed the compression check (or of a
// destination): bit fields for compression 3 and 6 of 16- and 32-bit
// words, the words at 54, 58, 62 and, where biSize is at least 56 or the
// compression 6, the alpha mask at 66; else the fixed masks of 5-5-5 and
// 8-8-8, no alpha.
Format FormatOf(const Bytes& f, const Fields& h) {
  Format fmt;
  fmt.bits = h.bits;
  if (h.bits == 16) fmt.masks = {0x7C00, 0x03E0, 0x001F, 0};
  if (h.bits == 32) fmt.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  if (IsWords(h.bits) && (h.compression == 3 || h.compression == 6)) {
    const bool alpha = h.biSize >= 56 || h.compression == 6;
    fmt.bitFields = true;
    fmt.masks = {LoadLE(f, 54, 4), LoadLE(f, 58, 4), LoadLE(f, 62, 4),
                 alpha ? LoadLE(f, 66, 4) : 0};
  }
  return fmt;
}

// True when every mask that is not 0 is one run of consecutive bits inside
// the pixel, and no two masks share a bit.
bool UsableMasks(const Format& fmt) {
  uint32_t taken = 0;
  for (const uint32_t m : fmt.masks) {
    if (m == 0) continue;
    // n ones from the mask's lowest bit up: the mask itself only when its
    // bits have no gap.
    const int n = std::popcount(m), low = std::countr_zero(m);
    const uint64_t run = ((uint64_t{1} << n) - 1) << low;
    if (run != m || low + n > static_cast<int>(fmt.bits) || (taken & m) != 0) {
      return false;
    }
    taken |= m;
  }
  return true;
}

// True for pixels that the tools carry byte for byte only: 64 bits, or a
// mask of more than 8 bits.
bool Wide(const Format& fmt) {
  if (fmt.bits == 64) return true;
  for (const uint32_t m : fmt.masks) {
    if (std::popcount(m) > 8) return true;
  }
  return false;
}

// The 8-bit value of the channel `mask` (a usable one) of pixel word `w`:
// v = the masked bits, n bits wide, gives the nearest 8-bit value
// (v * 255 + (2^n - 1) / 2) / (2^n - 1); a zero mask gives 0.
uint32_t Channel(uint32_t w, uint32_t mask) {
  if (mask == 0) return 0;
  const uint32_t top = (1u << std::popcount(mask)) - 1;
  const uint32_t v = (w & mask) >> std::countr_zero(mask);
  return (v * 255 + top / 2) / top;
}

// Bytes of the headers of a destination of `fmt`, palette included: the
// three mask words after a 40-byte header of bit fields, a 108-byte header
// where they have an alpha mask.
uint64_t HeadersOf(const Format& fmt) {
  const uint64_t tail = !fmt.bitFields ? 0 : fmt.masks[3] != 0 ? 68 : 12;
  return 54 + tail + 4 * Colors(fmt.bits);
}

// A picture as its file holds it.
struct Picture {
  Format format;
  std::vector<uint32_t> palette;  // color values: the entries' file bytes
  uint64_t width = 0, height = 0;
  // Top row first: palette indices, 0xRRGGBB for 24 bits, pixel words.
  std::vector<uint32_t> values;

  uint32_t Value(uint64_t x, uint64_t y) const { return values[y * width + x]; }
  // The color 0xAARRGGBB of a pixel: alpha 255 where there is no alpha.
  uint32_t Color(uint64_t x, uint64_t y) const {
    const uint32_t v = Value(x, y);
    if (format.bits < 16) return 0xFF000000u | (palette[v] & 0xFFFFFF);
    if (format.bits == 24) return 0xFF000000u | v;
    const Masks& m = format.masks;
    const uint32_t alpha = m[3] != 0 ? Channel(v, m[3]) : 255;
    return alpha << 24 | Channel(v, m[0]) << 16 | Channel(v, m[1]) << 8 |
           Channel(v, m[2]);
  }
};

// Decodes run-length data of `bits` (8 or 4) from offset `at` to the end of
// `f`, for a picture `width` x `height`, into `indices` (bottom row first,
// as the data goes) where given. The data is codes of byte pairs, moving a
// cursor (x, y) from the left of the bottom row: n > 0, b is a run of n
// pixels (b, or b's high and low nibble in turn); 0, 0 ends the row; 0, 1
// the picture; 0, 2, dx, dy moves the cursor; 0, n >= 3 is n literal
// pixels (bytes, or nibbles high first) padded to an even count of bytes.
// Only pixels inside the picture are stored, but every pixel moves the
// cursor. The picture is complete at its end code, at a move to a row at
// or past the height, and once a code stores the top row's last pixel.
// False when the data ends inside a code or between codes before that.
bool DecodeRunLength(const Bytes& f, uint64_t at, uint64_t width,
                     uint64_t height, uint32_t bits,
                     std::vector<uint32_t>* indices) {
  uint64_t x = 0, y = 0;
  bool complete = height == 0;
  auto holds = [&](uint64_t n) { return at + n <= f.size(); };
  auto pixel = [&](uint32_t index) {
    if (x < width && y < height) {
      if (indices) (*indices)[y * width + x] = index;
      if (y + 1 == height && x + 1 == width) complete = true;
    }
    ++x;
  };
  auto nibble = [&](uint32_t byte, uint32_t k) {
    return bits == 8 ? byte : k % 2 == 0 ? byte >> 4 : byte & 15;
  };
  while (!complete) {
    if (!holds(2)) return false;
    const uint32_t n = f[at], b = f[at + 1];
    at += 2;
    if (n > 0) {
      for (uint32_t k = 0; k < n; ++k) pixel(nibble(b, k));
    } else if (b == 0) {
      x = 0;
      ++y;
    } else if (b == 1) {
      complete = true;
    } else if (b == 2) {
      if (!holds(2)) return false;
      x += f[at];
      y += f[at + 1];
      at += 2;
    } else {
      const uint64_t bytes = bits == 8 ? b : (b + 1) / 2;
      if (!holds(bytes + bytes % 2)) return false;
      for (uint32_t k = 0; k < b; ++k) {
        pixel(nibble(f[at + (bits == 8 ? k : k / 2)], k));
      }
      at += bytes + bytes % 2;
    }
    if (y >= height) complete = true;
  }
  return true;
}

// The picture of a source `f` that passed every check, `h` its fields as
// the writing tools read them.
Picture Decode(const Bytes& f, const Fields& h) {
  Picture p;
  p.format = FormatOf(f, h);
  p.width = static_cast<uint32_t>(h.width);
  p.height = Rows(h);
  // The palette follows the info header; a core header's entries are 3
  // bytes (blue, green, red).
  const int entry = h.biSize == 12 ? 3 : 4;
  for (uint32_t i = 0; i < Colors(h.bits); ++i) {
    p.palette.push_back(LoadLE(f, 14 + uint64_t{h.biSize} + entry * i, entry));
  }
  if (p.width == 0) return p;
  p.values.resize(p.width * p.height);
  if (IsRunLength(h)) {
    std::vector<uint32_t> up(p.values.size(), 0);
    DecodeRunLength(f, h.bfOffBits, p.width, p.height, h.bits, &up);
    for (uint64_t y = 0; y < p.height; ++y) {
      std::copy_n(up.begin() + (p.height - 1 - y) * p.width, p.width,
                  p.values.begin() + y * p.width);
    }
    return p;
  }
  const uint64_t stride = Stride(p.width, h.bits);
  for (uint64_t y = 0; y < p.height; ++y) {
    const uint64_t stored = h.height < 0 ? y : p.height - 1 - y;
    const uint64_t row = h.bfOffBits + stored * stride;
    for (uint64_t x = 0; x < p.width; ++x) {
      uint32_t v = 0;
      if (h.bits >= 16) {
        v = LoadLE(f, row + x * h.bits / 8, static_cast<int>(h.bits / 8));
      } else {
        // A paletted pixel's bits end (8 - bits - bit % 8) places above
        // bit 0: the leftmost pixel lies in the high bits.
        const uint64_t bit = x * h.bits;
        v = LoadLE(f, row + bit / 8, 1) >> (8 - h.bits - bit % 8) &
            ((1u << h.bits) - 1);
      }
      p.values[y * p.width + x] = v;
    }
  }
  return p;
}

// What pixslim's analysis finds in a 16-, 24- or 32-bit picture.
struct Census {
  // Every alpha is 255 and the bits outside the masks are the same in
  // every pixel; without bit fields, a 32-bit one's fourth bytes are all 0
  // or all 255.
  bool convertible = true;
  std::vector<uint32_t> colors;  // distinct 0xRRGGBB, ascending, <= 257
  // Rows read, in the order taken, once the outcome is settled: a 24-bit
  // picture's 257th color; a 16- or 32-bit one's alpha or outside bits
  // that forbid converting, or a 16-bit one's 257th color.
  uint64_t settledAfter = 0;
};

// The census of `p`, its rows taken top row first or bottom row first.
Census TakeCensus(const Picture& p, bool topFirst) {
  Census c;
  c.settledAfter = p.height;
  if (p.width == 0 || p.height == 0) return c;
  const Masks& m = p.format.masks;
  const uint32_t outside = ~(m[0] | m[1] | m[2] | m[3]) &
                           (p.format.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu);
  const uint32_t first = p.Value(0, topFirst ? 0 : p.height - 1) & outside;
  // Fourth bytes of one value other than 0 and 255 hold something.
  const bool heldFourth = p.format.bits == 32 && !p.format.bitFields &&
                          first >> 24 != 0 && first >> 24 != 255;
  std::set<uint32_t> seen;
  for (uint64_t k = 0; k < p.height; ++k) {
    const uint64_t y = topFirst ? k : p.height - 1 - k;
    for (uint64_t x = 0; x < p.width; ++x) {
      const uint32_t color = p.Color(x, y);
      if (color >> 24 != 255 || heldFourth ||
          (IsWords(p.format.bits) && (p.Value(x, y) & outside) != first)) {
        c.convertible = false;
      }
      if (seen.size() <= 256) seen.insert(color & 0xFFFFFF);
    }
    const bool settled =
        p.format.bits == 24
            ? seen.size() > 256
            : !c.convertible || (p.format.bits == 16 && seen.size() > 256);
    if (settled && c.settledAfter == p.height) c.settledAfter = k + 1;
  }
  c.colors.assign(seen.begin(), seen.end());
  return c;
}

// Bit count of a palette holding `n` distinct colors.
uint32_t DepthForColors(uint64_t n) {
  return n == 0 ? 24 : n <= 2 ? 1 : n <= 16 ? 4 : n <= 256 ? 8 : 24;
}

// The layout of pixweld's destination from a picture joined to itself:
// 16- and 32-bit words keep it (both sides have the same layout); a
// paletted one takes the bit count of its palette's distinct whole color
// values; 24 bits stay.
Format WeldFormat(const Picture& src) {
  if (src.format.bits >= 16) return src.format;
  std::vector<uint32_t> pal = src.palette;
  std::sort(pal.begin(), pal.end());
  Format fmt;
  fmt.bits = DepthForColors(
      static_cast<uint64_t>(std::unique(pal.begin(), pal.end()) - pal.begin()));
  return fmt;
}

// ---------------------------------------------------------------------------
// What each tool must answer.

// The status and the error stream after the banner; pixslim's analysis
// line may hold up to `moreStars` stars more at `starsAt` (its analysis may
// end once the outcome is settled).
struct Expect {
  int status = 0;
  std::string err;
  uint64_t moreStars = 0;
  std::size_t starsAt = 0;

  bool Matches(const std::string& got) const {
    if (got.size() < err.size() || got.size() - err.size() > moreStars) {
      return false;
    }
    const std::size_t extra = got.size() - err.size();
    return got.compare(0, starsAt, err, 0, starsAt) == 0 &&
           got.find_first_not_of('*', starsAt) >= starsAt + extra &&
           got.compare(starsAt + extra, std::string::npos, err, starsAt) == 0;
  }
};

using pixtest::Msg;

// A refusal: its message with `names`, then the usage text where one
// follows.
Expect Refused(const std::string& tool, Msg msg,
               std::initializer_list<std::string_view> names = {}) {
  const pixtest::Answer a = pixtest::Refusal(tool, msg, names);
  return {a.status, a.err};
}

// The refusal of a file that a writing tool cannot process faithfully.
Expect Unsupported(const std::string& tool, const std::string& name,
                   const std::string& reason) {
  return Refused(tool, Msg::Unsupported, {name, reason});
}

// True for the values of biCompression the writing tools read: none, run
// lengths of 8-bit (1) or 4-bit (2) pixels, bit fields (3, 6) of 16- and
// 32-bit words; in a short OS/2 header 3 is Huffman coding. A core header
// holds none (read as 0).
bool ReadableCompression(const Fields& h) {
  const bool shortHeader = h.biSize >= 16 && h.biSize < 40;
  switch (h.compression) {
    case 0:
      return true;
    case 1:
      return h.bits == 8;
    case 2:
      return h.bits == 4;
    case 3:
      return IsWords(h.bits) && !shortHeader;
    case 6:
      return IsWords(h.bits);
    default:
      return false;
  }
}

// The checks of a writing tool on each source, in their order. pixweld
// runs each of the first three on source 1, then on source 2, before the
// next; the rest on source 1, then all of it on source 2.
enum class Check { Magic, InfoHeader, Compression, Rest };

// The refusal of source `f` named `name` by `check`; empty when it passes.
// `cropping` also refuses a width or height of 0.
std::optional<Expect> RefusalBy(Check check, const std::string& tool,
                                const Bytes& f, const std::string& name,
                                bool cropping) {
  const Fields h = ReadForWriting(f);
  if (check == Check::Magic) {
    if (h.type != 0x4D42) return Refused(tool, Msg::NotBmp, {name});
    return std::nullopt;
  }
  if (check == Check::InfoHeader) {
    // A core header, a short one or one of 40 bytes and more, all inside
    // the file: a file that ends inside a header of such a size is too
    // short.
    if (h.biSize < 16 && h.biSize != 12) {
      return Unsupported(
          tool, name, "info header of " + std::to_string(h.biSize) + " bytes");
    }
    if (14 + uint64_t{h.biSize} > f.size()) {
      return Refused(tool, Msg::TooShort, {name});
    }
    return std::nullopt;
  }
  if (check == Check::Compression) {
    if (!ReadableCompression(h)) return Refused(tool, Msg::Compressed, {name});
    return std::nullopt;
  }
  // OS/2 headers know no 16-, 32- and 64-bit pixels.
  if (!Supported(h.bits) || (h.biSize < 40 && h.bits >= 16 && h.bits != 24)) {
    return Unsupported(tool, name, std::to_string(h.bits) + " bits per pixel");
  }
  const Format fmt = FormatOf(f, h);
  if (!UsableMasks(fmt)) return Unsupported(tool, name, "bit fields");
  // Pixels of whole bytes make a row of 0 bytes from a width of 0; a
  // paletted row has no size then.
  if (h.width < 0 || (h.width == 0 && (h.bits < 16 || cropping))) {
    return Unsupported(tool, name, "width " + std::to_string(h.width));
  }
  // -2^31 has no magnitude in 32 bits; run-length data is stored bottom
  // row first only.
  if (h.height == INT32_MIN || (h.height == 0 && cropping) ||
      (h.height < 0 && IsRunLength(h))) {
    return Unsupported(tool, name, "height " + std::to_string(h.height));
  }
  const uint64_t w = static_cast<uint32_t>(h.width), rows = Rows(h);
  // The source and a destination that keeps its layout must both fit the
  // 32-bit sizes, wherever their rows begin.
  const uint64_t rowsAt = std::max<uint64_t>(h.bfOffBits, HeadersOf(fmt));
  if (w > (1u << 24) || rowsAt + Stride(w, h.bits) * rows > 0xFFFFFFFFull) {
    return Unsupported(tool, name, "too large");
  }
  // Run-length data must hold the whole picture; rows must be there but
  // for the last stored row's pad.
  if (IsRunLength(h)
          ? !DecodeRunLength(f, h.bfOffBits, w, rows, h.bits, nullptr)
          : rows > 0 && f.size() < h.bfOffBits +
                                       (rows - 1) * Stride(w, h.bits) +
                                       LineBytes(w, h.bits)) {
    return Refused(tool, Msg::TooShort, {name});
  }
  return std::nullopt;
}

// The first refusal of a writing tool for source `f`, from its magic to
// its truncation check; empty when the tool goes on with it.
std::optional<Expect> SourceRefusal(const std::string& tool, const Bytes& f,
                                    const std::string& name, bool cropping) {
  for (const Check check :
       {Check::Magic, Check::InfoHeader, Check::Compression, Check::Rest}) {
    if (auto r = RefusalBy(check, tool, f, name, cropping)) return r;
  }
  return std::nullopt;
}

// pixweld's first refusal of its sources `f1` and `f2`.
std::optional<Expect> WeldRefusal(const Bytes& f1, const std::string& name1,
                                  const Bytes& f2, const std::string& name2) {
  for (const Check check :
       {Check::Magic, Check::InfoHeader, Check::Compression}) {
    if (auto r = RefusalBy(check, "pixweld", f1, name1, false)) return r;
    if (auto r = RefusalBy(check, "pixweld", f2, name2, false)) return r;
  }
  if (auto r = RefusalBy(Check::Rest, "pixweld", f1, name1, false)) return r;
  return RefusalBy(Check::Rest, "pixweld", f2, name2, false);
}

// Stars of a pixslim pass over `rows` rows: one before each row r with
// r mod 50 = 1.
uint64_t Stars(uint64_t rows) { return rows >= 2 ? (rows - 2) / 50 + 1 : 0; }

// The fewest and the most rows that pixslim's analysis of `p` reads: all
// of a paletted picture; a 24-bit one's rows up to its 257th color; a 16-
// or 32-bit one's at least until its outcome is settled. Rows stored top
// row first may be analysed in either order.
std::pair<uint64_t, uint64_t> AnalysedRows(const Picture& p, bool topDown) {
  if (p.format.bits < 16) return {p.height, p.height};
  // Wide pixels are kept whatever they hold: no row is analysed.
  if (Wide(p.format)) return {0, 0};
  const uint64_t up = TakeCensus(p, false).settledAfter;
  const uint64_t down = topDown ? TakeCensus(p, true).settledAfter : up;
  if (p.format.bits == 24) return {std::min(up, down), std::max(up, down)};
  return {std::min(up, down), p.height};
}

// The answer of `tool` on `f` given as its source (as both sources of
// pixweld, side by side or stacked), `out` the destination.
Expect Expected(const std::string& tool, const Bytes& f, const std::string& in,
                const std::string& out, bool sideBySide = true) {
  if (tool == "pixpeek") {
    if (LoadLE(f, 0, 2) != 0x4D42) return Refused(tool, Msg::NotBmp, {in});
    return {};
  }
  if (auto refusal = tool == "pixweld"
                         ? WeldRefusal(f, in, f, in)
                         : SourceRefusal(tool, f, in, tool == "pixtrim")) {
    return *refusal;
  }
  const Fields h = ReadForWriting(f);
  const Picture p = Decode(f, h);
  if (tool == "pixtrim") {
    // Without range options the ranges are the whole picture, and a cut
    // must keep at least two columns and two rows.
    if (p.width == 1) return Refused(tool, Msg::XCutNone);
    if (p.height == 1) return Refused(tool, Msg::YCutNone);
    return {};
  }
  if (tool == "pixweld") {
    // Side by side the width doubles, stacked the height.
    const Format dest = WeldFormat(p);
    const uint64_t dw = sideBySide ? 2 * p.width : p.width;
    const uint64_t dh = sideBySide ? p.height : 2 * p.height;
    if (dw > (1u << 24) || dh > 0x7FFFFFFF ||
        HeadersOf(dest) + Stride(dw, dest.bits) * dh > 0xFFFFFFFFull) {
      return Unsupported(tool, out, "destination too large");
    }
    return {};
  }
  // pixslim: the progress display of both passes, the dot string at most
  // 63 dots long.
  const uint64_t dots = std::min<uint64_t>((p.height + 49) / 50, 63);
  const std::string bar = std::string(dots, '.') + std::string(dots, '\b');
  const auto [fewest, most] = AnalysedRows(p, h.height < 0);
  Expect e;
  e.err = "Analyze : " + in + " " + bar + std::string(Stars(fewest), '*');
  e.starsAt = e.err.size();
  e.moreStars = Stars(most) - Stars(fewest);
  e.err += "\nConvert : " + out + " " + bar +
           std::string(Stars(p.height), '*') + "\n";
  return e;
}

// pixpeek -a: the nine report lines, then the palette table (at most 256
// entries, zeros past the end of the file) or "No Paltte".
std::string PeekReport(const Bytes& f) {
  const Fields h = Read(f);
  auto s32 = [](uint32_t v) {
    return static_cast<long>(static_cast<int32_t>(v));
  };
  auto s16 = [](uint32_t v) {
    return static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(v)));
  };
  char line[128];
  std::string r;
  auto add = [&](const char* fmt, auto... v) {
    std::snprintf(line, sizeof line, fmt, v...);
    r += line;
  };
  add("File Size            = %ld Byte\n", s32(h.bfSize));
  add("Bmp Map Entry Offset = %08X h\n", h.bfOffBits);
  add("Bmp Info Header Size = %ld Byte\n", s32(h.biSize));
  add("Bmp Width Pixel      = %ld Pixel\n", long{h.width});
  add("Bmp Hight Pixel      = %ld Pixel\n", long{h.height});
  add("Bmp Plane            = %d\n", s16(h.planes));
  if (h.bits == 24) {
    add("Bmp Palette          = %d bit Full Color\n", 24);
  } else {
    add("Bmp Palette          = %d Color\n", s16(Colors(h.bits)));
  }
  add("Bmp Body Size        = %ld Byte\n", s32(h.sizeImage));
  add("BmpCompress          = %ld\n", s32(h.compression));
  if (h.bits == 24) return r + "No Paltte\n";
  r += "Palette Table\nPaltte No\tRed\tGreen\tBlue\n";
  for (uint32_t i = 0; i < std::min<uint32_t>(Colors(h.bits), 256); ++i) {
    const uint32_t c = LoadLE(f, PaletteAt(h) + 4 * i, 3);
    const uint32_t red = c >> 16, green = c >> 8 & 0xFF, blue = c & 0xFF;
    add("%03u\t\t%02X(%03u)\t%02X(%03u)\t%02X(%03u)\n", i, red, red, green,
        green, blue, blue);
  }
  return r;
}

// The counts and resolution a destination's info header must hold.
struct Counts {
  int32_t xppm = 0, yppm = 0;
  uint32_t clrUsed = 0, clrImportant = 0;
};

// What a destination must hold: its geometry; its layout, or at least its
// bit count; its palette; its header's counts; and at each pixel (x, y)
// the value (where the layout is kept) or the color of the source's pixel
// (x mod the source's width, y mod its height), which is the source itself
// or the source joined to itself.
struct DestWant {
  uint64_t width = 0, height = 0;
  std::optional<Format> format;
  std::optional<uint32_t> bits;
  std::optional<std::vector<uint32_t>> palette;
  bool sameValues = false;
  Counts counts;
  Picture source;
};

// The destination that `tool` must make from `f`, as for Expected.
DestWant WantedDestination(const std::string& tool, const Bytes& f,
                           bool sideBySide) {
  const Fields h = ReadForWriting(f);
  DestWant want;
  want.source = Decode(f, h);
  const Picture& src = want.source;
  const uint32_t bits = src.format.bits;
  want.width = src.width;
  want.height = src.height;
  if (tool == "pixtrim") {
    // The source's layout, whole palette and pixel bytes; the copied
    // header's counts capped at the palette, its resolution kept.
    want.format = src.format;
    want.palette = src.palette;
    want.sameValues = true;
    want.counts = {h.xppm, h.yppm, std::min(h.clrUsed, Colors(bits)),
                   std::min(h.clrImportant, Colors(bits))};
    return want;
  }
  if (tool == "pixweld") {
    (sideBySide ? want.width : want.height) *= 2;
    const Format dest = WeldFormat(src);
    // The same layout on both sides: every pixel's bytes, in source 1's
    // header form.
    if (bits >= 16 && bits != 24) {
      want.format = dest;
      want.sameValues = true;
    } else {
      want.bits = dest.bits;
    }
    return want;
  }
  // pixslim: a paletted source's colors, at whatever bit count.
  if (bits < 16) return want;
  // Wide pixels keep their layout and pixel bytes.
  if (Wide(src.format)) {
    want.format = src.format;
    want.sameValues = true;
    return want;
  }
  // A direct-color source converts (a 16- or 32-bit one only when every
  // alpha is 255 and the bits outside the masks never vary): to a palette
  // of its colors, sorted, at the smallest bit count, where it has at most
  // 256; a 24- or 32-bit one with more to 24 bits. Any other keeps its
  // layout and pixel bytes.
  const Census census = TakeCensus(src, false);
  const uint64_t n = census.colors.size();
  if (bits == 24 || (census.convertible && (n <= 256 || bits == 32))) {
    want.bits = DepthForColors(n);
    if (*want.bits != 24) {
      want.palette = census.colors;
      want.palette->resize(Colors(*want.bits), 0);
    }
  } else {
    want.format = src.format;
    want.sameValues = true;
  }
  return want;
}

// Problems of destination `d` against `want`: the header in one of its
// forms and consistent with the file's size, then the palette and every
// pixel.
std::string DestProblem(const Bytes& d, const DestWant& want) {
  const Fields g = Read(d);
  if (d.size() < 54 || g.type != 0x4D42 || !Supported(g.bits)) {
    return " not a bitmap of a supported bit count;";
  }
  std::string p;
  auto bad = [&p](const std::string& what, int64_t value) {
    p += " " + what + " " + std::to_string(value) + ";";
  };
  // The forms: 40 bytes, uncompressed, the palette of a paletted image
  // right behind; bit fields as three mask words behind 40 bytes, or with
  // an alpha mask a 108-byte header of four masks, "sRGB" and zeros.
  const Format fmt = FormatOf(d, g);
  const bool v4 = fmt.bitFields && fmt.masks[3] != 0;
  if (g.compression != (fmt.bitFields ? 3u : 0u))
    bad("biCompression", g.compression);
  if (g.biSize != (v4 ? 108u : 40u)) bad("biSize", g.biSize);
  if (!UsableMasks(fmt)) p += " unusable masks;";
  if (v4 && LoadLE(d, 70, 4) != 0x73524742) bad("bV4CSType", LoadLE(d, 70, 4));
  for (uint64_t at = 74; v4 && at < 122; ++at) {
    if (LoadLE(d, at, 1) != 0) {
      bad("a V4 field not 0 at", static_cast<int64_t>(at));
      break;
    }
  }
  if (g.bfOffBits != HeadersOf(fmt)) bad("bfOffBits", g.bfOffBits);
  if (g.planes != 1) bad("biPlanes", g.planes);
  if (int64_t{g.width} != static_cast<int64_t>(want.width) ||
      int64_t{g.height} != static_cast<int64_t>(want.height)) {
    p += " geometry " + std::to_string(g.width) + "x" +
         std::to_string(g.height) + ";";
  }
  const uint64_t bytes = Stride(want.width, g.bits) * want.height;
  if (g.sizeImage != bytes) bad("biSizeImage", g.sizeImage);
  if (g.bfSize != d.size() || d.size() != g.bfOffBits + bytes)
    p += " bfSize " + std::to_string(g.bfSize) + " for " +
         std::to_string(d.size()) + " bytes;";
  if (g.xppm != want.counts.xppm) bad("biXPelsPerMeter", g.xppm);
  if (g.yppm != want.counts.yppm) bad("biYPelsPerMeter", g.yppm);
  if (g.clrUsed != want.counts.clrUsed) bad("biClrUsed", g.clrUsed);
  if (g.clrImportant != want.counts.clrImportant)
    bad("biClrImportant", g.clrImportant);
  if (want.format && fmt != *want.format) {
    char buf[128];
    std::snprintf(buf, sizeof buf,
                  " layout %u bits, masks %08X %08X %08X %08X%s;", fmt.bits,
                  fmt.masks[0], fmt.masks[1], fmt.masks[2], fmt.masks[3],
                  fmt.bitFields ? " (bit fields)" : "");
    p += buf;
  }
  if (want.bits && g.bits != *want.bits) bad("bits", g.bits);
  if (!p.empty() || want.width == 0) return p;
  const Picture got = Decode(d, g);
  if (want.palette && got.palette != *want.palette) {
    const auto at = std::mismatch(got.palette.begin(), got.palette.end(),
                                  want.palette->begin());
    bad("palette differs from entry",
        static_cast<int64_t>(at.first - got.palette.begin()));
    return p;
  }
  const Picture& s = want.source;
  for (uint64_t y = 0; y < want.height; ++y) {
    for (uint64_t x = 0; x < want.width; ++x) {
      const uint64_t sx = x % s.width, sy = y % s.height;
      const uint32_t have = want.sameValues ? got.Value(x, y) : got.Color(x, y);
      const uint32_t need = want.sameValues ? s.Value(sx, sy) : s.Color(sx, sy);
      if (have != need) {
        char buf[96];
        std::snprintf(buf, sizeof buf, " pixel (%llu,%llu) is %08X, not %08X;",
                      static_cast<unsigned long long>(x),
                      static_cast<unsigned long long>(y), have, need);
        return buf;
      }
    }
  }
  return p;
}

// ---------------------------------------------------------------------------
// One case on one tool.

struct Case {
  std::string name;
  Bytes file;
};

// A valid companion for the second source of pixweld.
const Bytes& Companion() {
  static const Bytes good = pixtest::MakeF(5, 3, 8).Encode();
  return good;
}

// A command line for a failure message, file names without their
// directory.
std::string Quote(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) {
    s += ' ';
    s.append(a, a.rfind('/') + 1);
  }
  return s;
}

struct Counter {
  std::mutex m;
  std::map<std::string, long> runs;                     // runs per tool
  std::map<std::string, std::map<int, long>> statuses;  // per tool
};

// Runs `tool` on `c` (as in.bmp in `dir`, beside the companion good.bmp)
// and appends every deviation from the expected answer to `problems`.
// pixweld takes the file as both sources side by side and, when
// `thorough`, also stacked, and as the second source after a good first
// one where it is refused. `env` joins the tool's environment.
void CheckCase(const std::string& tool, const Case& c, const TempDir& dir,
               bool thorough, const std::vector<std::string>& env,
               Counter& counter, std::vector<std::string>& problems) {
  const std::string in = dir / "in.bmp", out = dir / "out.bmp",
                    good = dir / "good.bmp";
  pixtest::WriteFile(in, c.file);
  // The names as the tool is given them, which its messages show.
  const std::string inSeen = pixtest::ToolSees(in, dir.path()),
                    outSeen = pixtest::ToolSees(out, dir.path()),
                    goodSeen = pixtest::ToolSees(good, dir.path());

  // Each run: the arguments, the expected answer, and the destination
  // that a run must make.
  struct Plan {
    std::vector<std::string> args;
    Expect expect;
    std::optional<DestWant> dest;
  };
  std::vector<Plan> plans;
  auto addPlan = [&](std::vector<std::string> args, Expect e,
                     bool sideBySide = true) {
    std::optional<DestWant> dest;
    if (e.status == 0 && tool != "pixpeek")
      dest = WantedDestination(tool, c.file, sideBySide);
    plans.push_back({std::move(args), std::move(e), std::move(dest)});
  };
  if (tool == "pixpeek") {
    addPlan({"-a", in}, Expected(tool, c.file, inSeen, outSeen));
  } else if (tool == "pixtrim" || tool == "pixslim") {
    addPlan({in, out}, Expected(tool, c.file, inSeen, outSeen));
  } else {
    addPlan({"-r", in, in, out}, Expected(tool, c.file, inSeen, outSeen));
    if (thorough) {
      addPlan({"-u", in, in, out},
              Expected(tool, c.file, inSeen, outSeen, false), false);
      // As the second source, checked after a good first one.
      if (auto refusal = WeldRefusal(Companion(), goodSeen, c.file, inSeen))
        addPlan({"-r", good, in, out}, *refusal);
    }
  }

  for (const Plan& plan : plans) {
    const std::string what = c.name + ": " + tool + Quote(plan.args);
    pixtest::Faults faults;
    faults.killAfterMs = kWatchdogMs;
    faults.env = env;
    const auto run = pixtest::RunWithFaults(pixtest::ToolPath(tool), plan.args,
                                            dir.path(), faults);
    {
      std::lock_guard<std::mutex> lock(counter.m);
      ++counter.runs[tool];
      ++counter.statuses[tool][run.result.status];
    }
    const auto& r = run.result;
    std::string p;
    if (r.status >= 128) {
      p += run.killed && r.status == 128 + SIGKILL
               ? " still running after " + std::to_string(kWatchdogMs / 1000) +
                     " s;"
               : " ended by signal " + std::to_string(r.status - 128) + ";";
    }
    for (const char* report :
         {"runtime error", "AddressSanitizer", "LeakSanitizer"}) {
      if (r.err.find(report) != std::string::npos)
        p += std::string(" sanitizer: ") + report + ";";
    }
    if (r.status != plan.expect.status) {
      p += " status " + std::to_string(r.status) + ", expected " +
           std::to_string(plan.expect.status) + ";";
    }
    if (r.status < 128 && r.err.rfind(pixtest::Banner(tool), 0) != 0)
      p += " no banner;";
    if (r.status < 128 && !plan.expect.Matches(r.ErrAfterBanner())) {
      p += " stderr \"" + r.ErrAfterBanner().substr(0, 300) +
           "\", expected \"" + plan.expect.err.substr(0, 300) + "\"" +
           (plan.expect.moreStars
                ? " with up to " + std::to_string(plan.expect.moreStars) +
                      " more stars"
                : "") +
           ";";
    }
    if (tool == "pixpeek") {
      if (r.status == 0 && r.out != PeekReport(c.file))
        p += " report differs: \"" + r.out.substr(0, 600) + "\";";
      if (r.status != 0 && !r.out.empty()) p += " report after a failure;";
    }
    std::vector<std::string> expectList{"good.bmp", "in.bmp"};
    if (tool != "pixpeek" && r.status == 0) expectList.push_back("out.bmp");
    if (dir.List() != expectList) {
      std::string names;
      for (const auto& n : dir.List()) names += " " + n;
      p += " directory holds" + names + ";";
    }
    if (plan.dest && r.status == 0 && pixtest::Exists(out)) {
      p += DestProblem(pixtest::ReadFile(out), *plan.dest);
    }
    if (!p.empty()) problems.push_back(what + ":" + p);
    unlink(out.c_str());
  }
}

// The environment of the runs: they leave out the leak check at exit,
// which costs a sanitized tool as much as the rest of a run on a file this
// small (and thousands of runs are made here); the memory and
// undefined-behaviour checks stay, and the tools' own end-to-end tests keep
// the leak check. An explicit choice in ASAN_OPTIONS is kept.
std::vector<std::string> RunEnvironment() {
  std::vector<std::string> env;
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = asan ? asan : "";
  if (options.find("detect_leaks") == std::string::npos) {
    env.push_back("ASAN_OPTIONS=" + options + (options.empty() ? "" : ":") +
                  "detect_leaks=0");
  }
  return env;
}

// Runs every case on every built tool (`thorough`: see CheckCase), spread
// over a few workers, and reports each deviation as a failure naming its
// case; prints how many files and runs each tool got.
void RunTable(const std::vector<Case>& cases, const std::string& label,
              bool thorough) {
  const std::vector<std::string> env = RunEnvironment();
  const std::vector<std::string> tools(std::begin(kTools), std::end(kTools));
  struct Job {
    const std::string* tool;
    const Case* c;
  };
  std::vector<Job> jobs;
  for (const auto& t : tools)
    for (const auto& c : cases) jobs.push_back({&t, &c});

  Counter counter;
  std::vector<std::string> problems;
  std::mutex pm;
  std::atomic<size_t> next{0};
  const unsigned workers =
      std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < workers; ++k) {
    pool.emplace_back([&] {
      TempDir dir;
      pixtest::WriteFile(dir / "good.bmp", Companion());
      std::vector<std::string> mine;
      for (size_t i = next++; i < jobs.size(); i = next++) {
        CheckCase(*jobs[i].tool, *jobs[i].c, dir, thorough, env, counter, mine);
        unlink((dir / "in.bmp").c_str());
      }
      std::lock_guard<std::mutex> lock(pm);
      problems.insert(problems.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : pool) t.join();
  std::sort(problems.begin(), problems.end());
  for (const auto& p : problems) ADD_FAILURE() << p;
  for (const auto& t : tools) {
    std::cout << "[  FIGURES ] " << label << ": " << t << " " << cases.size()
              << " hostile files, " << counter.runs[t] << " runs, statuses";
    for (const auto& [status, n] : counter.statuses[t])
      std::cout << " " << status << ":" << n;
    std::cout << "\n";
  }
}

// ---------------------------------------------------------------------------
// The images the cases start from.

// The valid paletted or 24-bit image: 5 x 3, odd width, asymmetric.
Bytes Base(uint16_t bits) { return pixtest::MakeF(5, 3, bits).Encode(); }

// `f` with the 32-bit (16-bit) field at `at` set to `v`.
Bytes With32(Bytes f, size_t at, uint32_t v) {
  Put(f, at, 4, v);
  return f;
}
Bytes With16(Bytes f, size_t at, uint16_t v) {
  Put(f, at, 2, v);
  return f;
}

// The first `n` bytes of `f`.
Bytes Cut(const Bytes& f, size_t n) { return Bytes(f.begin(), f.begin() + n); }

// The lengths from `from` to `to` (both included) that a file is cut to:
// every one where the tools run natively. Where an emulator starts them,
// a fixed sample: the first `head` and the last `tail`, those within two
// bytes of each of `marks` (where a part of the file begins), and every
// `step`th between.
std::vector<size_t> CutLengths(size_t from, size_t to, size_t head, size_t tail,
                               size_t step,
                               std::initializer_list<size_t> marks = {}) {
  std::vector<size_t> lengths;
  for (size_t n = from; n <= to; ++n) {
    bool take = !pixtest::kEmulatedTools || n - from < head || to - n < tail ||
                (n - from) % step == 0;
    for (const size_t mark : marks) take |= n + 2 >= mark && n <= mark + 2;
    if (take) lengths.push_back(n);
  }
  return lengths;
}

using WordFn = std::function<uint32_t(uint32_t x, uint32_t y)>;

// An irregular but fixed 32-bit word for each place: pixels of many
// channel values, among them those where rounding and bit replication
// differ.
uint32_t Noise(uint32_t x, uint32_t y) {
  uint32_t v = (x + 1) * 0x9E3779B1u ^ (y + 7) * 0x85EBCA77u;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  return v ^ v >> 12;
}

// Noise kept to the bits `keep`, with the bits `set` set.
WordFn Noisy(uint32_t keep, uint32_t set = 0) {
  return [=](uint32_t x, uint32_t y) { return (Noise(x, y) & keep) | set; };
}

// A distinct word kept to `keep` (16 or 24 bits) for each place of a
// picture up to 300 wide: an odd multiple of the place's number.
WordFn Distinct(uint32_t keep) {
  return [=](uint32_t x, uint32_t y) {
    return ((y * 300 + x) * 0x9E3779B1u) & keep;
  };
}

constexpr Masks k555 = {0x7C00, 0x03E0, 0x001F, 0};
constexpr Masks k565 = {0xF800, 0x07E0, 0x001F, 0};
constexpr Masks k4444 = {0x0F00, 0x00F0, 0x000F, 0xF000};
constexpr Masks k888 = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
constexpr Masks k8888 = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

// A `width` x `height` image of 16- or 32-bit `word(x, y)` (y = 0 the top
// row) with an info header of `biSize` bytes (40 or more) and
// `compression`. Unless the header is a plain 40-byte one without bit
// fields, the four `masks` lie at 54 to 69: right after a 40-byte header,
// or in a longer header's mask fields, whose other fields are 0. The rows
// follow, bottom row first or, `topDown`, top row first.
Bytes WordImage(uint32_t width, uint32_t height, uint16_t bits, uint32_t biSize,
                uint32_t compression, const Masks& masks, const WordFn& word,
                bool topDown = false) {
  const bool maskWords = biSize != 40 || compression != 0;
  const uint32_t at = std::max<uint32_t>(14 + biSize, maskWords ? 70 : 54);
  const auto stride = static_cast<uint32_t>(Stride(width, bits));
  Bytes f(at + uint64_t{stride} * height, 0);
  Put(f, 0, 2, 0x4D42);
  Put(f, 2, 4, static_cast<uint32_t>(f.size()));
  Put(f, 10, 4, at);
  Put(f, 14, 4, biSize);
  Put(f, 18, 4, width);
  Put(f, 22, 4, topDown ? 0 - height : height);
  Put(f, 26, 2, 1);
  Put(f, 28, 2, bits);
  Put(f, 30, 4, compression);
  Put(f, 34, 4, stride * height);
  for (int k = 0; maskWords && k < 4; ++k) Put(f, 54 + 4 * k, 4, masks[k]);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t stored = topDown ? y : height - 1 - y;
    for (uint32_t x = 0; x < width; ++x) {
      Put(f, at + uint64_t{stored} * stride + x * bits / 8u, bits / 8,
          word(x, y));
    }
  }
  return f;
}

// A run-length encoded image `width` x `height` of `bits` (8 or 4) whose
// encoded data is `data`, behind a palette of distinct colors.
Bytes RunLength(uint16_t bits, const Bytes& data, uint32_t width = 5,
                uint32_t height = 3) {
  const uint32_t colors = 1u << bits, at = 54 + 4 * colors;
  Bytes f(at, 0);
  Put(f, 0, 2, 0x4D42);
  Put(f, 10, 4, at);
  Put(f, 14, 4, 40);
  Put(f, 18, 4, width);
  Put(f, 22, 4, height);
  Put(f, 26, 2, 1);
  Put(f, 28, 2, bits);
  Put(f, 30, 4, bits == 8 ? 1 : 2);
  Put(f, 34, 4, static_cast<uint32_t>(data.size()));
  for (uint32_t i = 0; i < colors; ++i)
    Put(f, 54 + 4 * i, 4, i | (255 - i) << 8 | (i * 37 & 255) << 16);
  f.insert(f.end(), data.begin(), data.end());
  Put(f, 2, 4, static_cast<uint32_t>(f.size()));
  return f;
}

// `f` (a 40-byte info header) with an info header of `size` bytes (16 to
// 39): the fields it cannot hold left out, palette and rows moved up.
Bytes ShortHeader(Bytes f, uint32_t size) {
  f.erase(f.begin() + 14 + size, f.begin() + 54);
  Put(f, 14, 4, size);
  Put(f, 10, 4, LoadLE(f, 10, 4) - (40 - size));
  Put(f, 2, 4, static_cast<uint32_t>(f.size()));
  return f;
}

Bytes Core(uint16_t bits) {
  return pixtest::EncodeCore(pixtest::MakeF(5, 3, bits));
}
Bytes TopDown(uint16_t bits) {
  return pixtest::TopDown(pixtest::MakeF(5, 3, bits)).Encode();
}
Bytes Rle(uint16_t bits) {
  return pixtest::RunLengthEncoded(pixtest::MakeF(5, 3, bits)).Encode();
}

// "8-bit" and the like, for case names.
std::string Bits(uint16_t bits) { return std::to_string(bits) + "-bit"; }

// The valid images whose header fields are varied.
std::vector<Case> Seeds() {
  return {
      {"1-bit", Base(1)},
      {"4-bit", Base(4)},
      {"8-bit", Base(8)},
      {"24-bit", Base(24)},
      {"16-bit 5-6-5", WordImage(5, 3, 16, 40, 3, k565, Noisy(0xFFFF))},
      {"32-bit V5 with alpha", WordImage(5, 3, 32, 124, 3, k8888, Noisy(~0u))},
      {"RLE8", Rle(8)},
      {"RLE4", Rle(4)},
      {"2-bit", Base(2)}};
}

// ---------------------------------------------------------------------------
// The cases.

// The malformed header fields, each on images of several layouts.
std::vector<Case> FieldCases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, Bytes f) {
    cases.push_back({std::move(name), std::move(f)});
  };
  const std::vector<Case> seeds = Seeds();

  // Every bit count from 0 to 32, and 64, over the rows of 8-, 24- and
  // 32-bit images, and over 16-bit bit fields, where all but 16 and 32 are
  // a compression the tools do not read.
  const std::vector<Case> rows = {
      {"8-bit", Base(8)},
      {"24-bit", Base(24)},
      {"32-bit", WordImage(5, 3, 32, 40, 0, {}, Noisy(~0u))},
      {"16-bit 5-6-5", seeds[4].file}};
  for (const Case& from : rows) {
    for (uint16_t k = 0; k <= 33; ++k) {
      const uint16_t b = k == 33 ? 64 : k;
      add(from.name + " 5x3 with biBitCount " + std::to_string(b),
          With16(from.file, 28, b));
    }
  }
  // biSize: only the field changed, and a header truly that long (the
  // palette and rows moved behind it).
  for (uint16_t from : {8, 24}) {
    for (uint32_t s : {0u, 11u, 12u, 13u, 15u, 16u, 20u, 39u, 40u, 52u, 56u,
                       64u, 108u, 124u, 4096u, 0xFFFFFFF8u}) {
      add(Bits(from) + " biSize " + std::to_string(s),
          With32(Base(from), 14, s));
    }
    for (uint32_t s : {52u, 56u, 64u, 108u, 124u}) {
      Bytes f = Base(from);
      f.insert(f.begin() + 54, s - 40, 0xA5);
      f = With32(f, 14, s);
      f = With32(f, 10, static_cast<uint32_t>(Read(f).bfOffBits + s - 40));
      f = With32(f, 2, static_cast<uint32_t>(f.size()));
      add(Bits(from) + " real " + std::to_string(s) + "-byte header", f);
    }
  }
  // Width and height, each of the extreme values, in every pairing; and
  // the negative heights of rows stored top row first, down to -2^31.
  const int32_t kDims[] = {0, 1, -1, INT32_MAX, INT32_MIN};
  for (const Case& from : seeds) {
    for (int32_t w : kDims) {
      for (int32_t h : kDims) {
        add(from.name + " width " + std::to_string(w) + " height " +
                std::to_string(h),
            With32(With32(from.file, 18, static_cast<uint32_t>(w)), 22,
                   static_cast<uint32_t>(h)));
      }
    }
    for (int32_t h : {-2, -3, -4, -INT32_MAX}) {
      add(from.name + " height " + std::to_string(h),
          With32(from.file, 22, static_cast<uint32_t>(h)));
    }
  }
  // bfOffBits: 0, inside the headers, the palette or the mask words, at
  // and past the end of the file.
  for (const Case& from : seeds) {
    const auto size = static_cast<uint32_t>(from.file.size());
    for (uint32_t off : {0u, 10u, 14u, 53u, 58u, size - 13, size - 1, size,
                         size + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      add(from.name + " bfOffBits " + std::to_string(off),
          With32(from.file, 10, off));
    }
  }
  // Compression values: read where they fit the bit count, refused where
  // they do not, reported by pixpeek.
  for (const Case& from : seeds) {
    for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 65536u, 0xFFFFFFFFu}) {
      if (c == Read(from.file).compression) continue;
      add(from.name + " biCompression " + std::to_string(c),
          With32(from.file, 30, c));
    }
  }
  // Two faults in one file: the earlier check refuses it.
  const Bytes b8 = Base(8);
  const auto huge = (1u << 24) + 1;
  add("not a bitmap, info header past the end",
      With16(With32(b8, 14, 4096), 0, 0));
  add("13-byte info header, compression 4", With32(With32(b8, 14, 13), 30, 4));
  add("compression 4, 2 bits", With16(With32(b8, 30, 4), 28, 2));
  add("compression 1, 2 bits", With16(With32(b8, 30, 1), 28, 2));
  add("2 bits, width -1", With32(With16(b8, 28, 2), 18, UINT32_MAX));
  add("overlapping masks, width -1",
      With32(WordImage(5, 3, 16, 40, 3, {0xFC00, 0x7E0, 0x1F, 0}, Noisy(~0u)),
             18, UINT32_MAX));
  add("width -1, height -2^31",
      With32(With32(b8, 18, UINT32_MAX), 22, 1u << 31));
  add("height -2^31, too large", With32(With32(b8, 22, 1u << 31), 18, huge));
  add("too large, too short", With32(Cut(b8, 1090), 18, huge));
  add("RLE8 top-down, too short", With32(Cut(Rle(8), 1090), 22, 0u - 3));
  // Palettes past the end of the file.
  for (uint16_t from : {1, 4, 8}) {
    const Bytes base = Base(from);
    const uint32_t size = static_cast<uint32_t>(base.size());
    // The info header claims to end k bytes before the end of the file, so
    // the palette behind it lies (almost) wholly past the end.
    for (uint32_t k : {0u, 1u, 4u, 7u}) {
      add(Bits(from) + " palette " + std::to_string(k) +
              " bytes before the end",
          With32(base, 14, size - 14 - k));
    }
    // No palette in the file: the rows follow the headers.
    Bytes bare = base;
    bare.erase(bare.begin() + 54, bare.begin() + Read(base).bfOffBits);
    add(Bits(from) + " rows right behind the headers", With32(bare, 10, 54));
    // No rows, and the file cut inside its palette.
    Bytes empty(base.begin(), base.begin() + 54 + 2 * Colors(from));
    add(Bits(from) + " height 0, cut inside the palette", With32(empty, 22, 0));
  }
  return cases;
}

// 16- and 32-bit words, with fixed masks and bit fields, usable and not,
// and rows stored top row first.
std::vector<Case> LayoutCases() {
  std::vector<Case> cases = {
      {"16-bit 5-5-5", WordImage(5, 3, 16, 40, 0, {}, Noisy(0x7FFF))},
      {"16-bit 5-5-5, top bit varying",
       WordImage(5, 3, 16, 40, 0, {}, Noisy(0xFFFF))},
      {"16-bit 5-5-5 bit fields, top bit set",
       WordImage(5, 3, 16, 40, 3, k555, Noisy(0x7FFF, 0x8000))},
      {"16-bit 5-6-5 bit fields", WordImage(5, 3, 16, 40, 3, k565, Noisy(~0u))},
      {"16-bit 4-4-4-4 V4, alpha varying",
       WordImage(5, 3, 16, 108, 3, k4444, Noisy(~0u))},
      {"16-bit 4-4-4-4 V4, opaque",
       WordImage(5, 3, 16, 108, 3, k4444, Noisy(0x0FFF, 0xF000))},
      {"16-bit V4 of 5-6-5 masks without bit fields",
       WordImage(5, 3, 16, 108, 0, k565, Noisy(0x7FFF))},
      {"32-bit, fourth byte varying",
       WordImage(5, 3, 32, 40, 0, {}, Noisy(~0u))},
      {"32-bit, fourth byte 0",
       WordImage(5, 3, 32, 40, 0, {}, Noisy(0xFFFFFF))},
      {"32-bit V5 of 8-8-8-8 masks without bit fields",
       WordImage(5, 3, 32, 124, 0, k8888, Noisy(~0u))},
      {"32-bit 8-8-8 bit fields",
       WordImage(5, 3, 32, 40, 3, k888, Noisy(0xFFFFFF))},
      {"32-bit V5 with alpha, opaque",
       WordImage(5, 3, 32, 124, 3, k8888, Noisy(0xFFFFFF, 0xFF000000))},
      {"32-bit V4 with alpha of 7 bits",
       WordImage(5, 3, 32, 108, 3, {0xFF0000, 0xFF00, 0xFF, 0x7F000000},
                 Noisy(~0u))},
      {"32-bit compression 6, alpha in the low byte, opaque",
       WordImage(5, 3, 32, 40, 6, {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
                 Noisy(0xFFFFFF00, 0xFF))},
      {"16-bit 0 wide", WordImage(0, 3, 16, 40, 3, k565, Noisy(~0u))},
      {"32-bit V5 0 wide", WordImage(0, 4, 32, 124, 3, k8888, Noisy(~0u))},
      {"16-bit 5-6-5 of 900 colors",
       WordImage(300, 3, 16, 40, 3, k565, Distinct(0xFFFF))},
      {"32-bit 8-8-8 of 900 colors",
       WordImage(300, 3, 32, 40, 3, k888, Distinct(0xFFFFFF))},
      {"32-bit V5 of 900 colors, alpha varying in the top row",
       WordImage(300, 3, 32, 124, 3, k8888,
                 [](uint32_t x, uint32_t y) {
                   return Distinct(0xFFFFFF)(x, y) |
                          (y == 0 && x == 7 ? 0x7F000000u : 0xFF000000u);
                 })},
      {"24-bit of 900 colors",
       pixtest::MakeImage(300, 3, 24, {}, Distinct(0xFFFFFF)).Encode()},
      {"64-bit", pixtest::MakeImage(5, 3, 64, {}, Noise).Encode()},
      {"64-bit top-down",
       pixtest::TopDown(pixtest::MakeImage(5, 3, 64, {}, Noise)).Encode()},
      {"32-bit 10-10-10-2 V4",
       WordImage(5, 3, 32, 108, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
                 Noisy(~0u))},
      {"32-bit, fourth byte 128",
       WordImage(5, 3, 32, 40, 0, {}, Noisy(0xFFFFFF, 0x80000000))},
      {"32-bit, fourth byte 255",
       WordImage(5, 3, 32, 40, 0, {}, Noisy(0xFFFFFF, 0xFF000000))},
  };
  auto add = [&](std::string name, Bytes f) {
    cases.push_back({std::move(name), std::move(f)});
  };
  // A palette some writers add as a hint, which a 16-bit source does not
  // have: biClrUsed 16 and 64 bytes before the rows.
  Bytes hint = WordImage(5, 3, 16, 40, 0, {}, Noisy(0x7FFF));
  hint.insert(hint.begin() + 54, 64, 0x5A);
  Put(hint, 10, 4, 54 + 64);
  Put(hint, 46, 4, 16);
  Put(hint, 2, 4, static_cast<uint32_t>(hint.size()));
  add("16-bit, a palette hint before the rows", hint);
  // Mask words past the end of the file read as 0: the red one alone is
  // in it (usable, or with a gap).
  for (const uint16_t red : {0xF800, 0xF00F}) {
    Bytes cut = Cut(WordImage(0, 3, 16, 40, 3, k565, Noisy(~0u)), 56);
    Put(cut, 54, 2, red);
    Put(cut, 10, 4, 56);
    add("16-bit 0 wide, only a red mask " + std::to_string(red) +
            " in the file",
        cut);
  }

  // Mask sets on 40-byte headers of bit fields, the bits outside the masks
  // 0 or varying.
  struct MaskSet {
    const char* what;
    uint16_t bits;
    Masks masks;
  };
  const MaskSet kMaskSets[] = {
      {"red with a gap", 16, {0xF400, 0x03E0, 0x001F, 0}},
      {"red of 9 bits", 32, {0x0FF80000, 0xFF00, 0xFF, 0}},
      {"red of 16 bits", 16, {0xFFFF, 0, 0, 0}},
      {"red of 32 bits", 32, {0xFFFFFFFF, 0, 0, 0}},
      {"red overlapping green", 16, {0xFC00, 0x07E0, 0x001F, 0}},
      {"green equal to blue", 32, {0xFF0000, 0xFF, 0xFF, 0}},
      {"red outside the pixel", 16, {0x001F0000, 0x03E0, 0x001F, 0}},
      {"red across the pixel's top", 16, {0x00018000, 0x03E0, 0x001F, 0}},
      {"every mask 0", 16, {0, 0, 0, 0}},
      {"green 0", 16, {0xF800, 0, 0x001F, 0}},
      {"masks of 1 bit", 32, {0x80000000, 0x00010000, 0x1, 0}},
      {"masks of 3, 1 and 6 bits", 32, {0x70000000, 0x00080000, 0x3F0, 0}},
      {"blue, green, red from the top bit down", 16, {0x7, 0x78, 0xF800, 0}},
  };
  for (const MaskSet& m : kMaskSets) {
    const uint32_t inside = m.masks[0] | m.masks[1] | m.masks[2];
    add(Bits(m.bits) + " masks: " + m.what,
        WordImage(5, 3, m.bits, 40, 3, m.masks, Noisy(inside)));
    add(Bits(m.bits) + " masks: " + m.what + ", other bits varying",
        WordImage(5, 3, m.bits, 40, 3, m.masks, Noisy(~0u)));
  }
  // Where the alpha mask is read: biSize 56 and up, or compression 6. A
  // usable alpha mask, and one that overlaps blue.
  for (uint32_t size : {40u, 52u, 56u, 108u, 124u}) {
    for (uint32_t compression : {3u, 6u}) {
      for (uint32_t alpha : {0xFF000000u, 0x000000FFu}) {
        char name[96];
        std::snprintf(name, sizeof name,
                      "32-bit biSize %u compression %u alpha word %08X", size,
                      compression, alpha);
        add(name, WordImage(5, 3, 32, size, compression,
                            {0xFF0000, 0xFF00, 0xFF, alpha},
                            Noisy(0xFFFFFF, 0xFF000000)));
      }
    }
  }
  add("16-bit V4 alpha outside the pixel",
      WordImage(5, 3, 16, 108, 3, {0xF00, 0xF0, 0xF, 0xF0000}, Noisy(~0u)));
  add("16-bit compression 6 alpha overlapping red",
      WordImage(5, 3, 16, 40, 6, {0x7C00, 0x3E0, 0x1F, 0xC000}, Noisy(~0u)));
  // Rows stored top row first, of every bit count.
  for (uint16_t bits : {1, 4, 8, 24})
    add(Bits(bits) + " top-down", TopDown(bits));
  add("16-bit 5-6-5 top-down",
      WordImage(5, 3, 16, 40, 3, k565, Noisy(~0u), true));
  add("16-bit 4-4-4-4 top-down, opaque",
      WordImage(5, 3, 16, 108, 3, k4444, Noisy(0xFFF, 0xF000), true));
  add("32-bit top-down, fourth byte varying",
      WordImage(5, 3, 32, 40, 0, {}, Noisy(~0u), true));
  add("32-bit V5 top-down with alpha",
      WordImage(5, 3, 32, 124, 3, k8888, Noisy(~0u), true));
  add("16-bit 5-6-5 top-down of 900 colors",
      WordImage(300, 3, 16, 40, 3, k565, Distinct(0xFFFF), true));
  add("24-bit top-down of 900 colors",
      pixtest::TopDown(pixtest::MakeImage(300, 3, 24, {}, Distinct(0xFFFFFF)))
          .Encode());
  return cases;
}

// OS/2 headers: the 12-byte core header of each bit count, and short
// headers of 16 to 39 bytes, whose fields cut by the header's end count as
// 0.
std::vector<Case> Os2Cases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, Bytes f) {
    cases.push_back({std::move(name), std::move(f)});
  };
  for (uint16_t bits : {1, 4, 8, 24, 16, 32}) {
    add(Bits(bits) + " core header", Core(bits));
  }
  for (uint16_t bits : {0, 2, 15}) {
    add("core header, " + Bits(bits), With16(Core(8), 24, bits));
  }
  // A core header's 16-bit width and height.
  for (uint16_t bits : {8, 24}) {
    for (uint16_t w : {0, 1, 0xFFFF}) {
      for (uint16_t h : {0, 1, 0xFFFF}) {
        add(Bits(bits) + " core header " + std::to_string(w) + "x" +
                std::to_string(h),
            With16(With16(Core(bits), 18, w), 20, h));
      }
    }
  }
  add("8-bit core header, rows at 0", With32(Core(8), 10, 0));
  add("8-bit core header, planes 0", With16(Core(8), 22, 0));

  for (uint32_t size : {16u, 18u, 20u, 24u, 32u, 36u, 39u}) {
    add("8-bit " + std::to_string(size) + "-byte header",
        ShortHeader(Base(8), size));
  }
  for (uint16_t bits : {1, 4, 24}) {
    for (uint32_t size : {16u, 24u}) {
      add(Bits(bits) + " " + std::to_string(size) + "-byte header",
          ShortHeader(Base(bits), size));
    }
  }
  // A held compression field is checked as in a 40-byte header, except
  // that 3 and 4 are OS/2's Huffman and RLE24; a cut one is 0.
  struct Short {
    std::string what;
    Bytes file;
  };
  const std::vector<Short> kinds = {
      {"8-bit", Base(8)},
      {"4-bit", Base(4)},
      {"16-bit", WordImage(5, 3, 16, 40, 0, {}, Noisy(0x7FFF))},
      {"32-bit", WordImage(5, 3, 32, 40, 0, {}, Noisy(0xFFFFFF))},
      {"RLE8", Rle(8)}};
  for (const Short& k : kinds) {
    for (uint32_t size : {18u, 20u, 36u}) {
      for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 6u}) {
        add(k.what + " " + std::to_string(size) + "-byte header, compression " +
                std::to_string(c),
            ShortHeader(With32(k.file, 30, c), size));
      }
    }
  }
  return cases;
}

// The encoded data of run-length images 5 x 3: every code at and past
// every edge of the picture.
std::vector<Case> RunLengthCases() {
  Bytes literal255 = {0, 255};
  for (int k = 0; k < 255; ++k) literal255.push_back(static_cast<uint8_t>(k));
  literal255.insert(literal255.end(), {0, 0, 0, 5, 1, 0, 1});
  Bytes nibbles255 = {0, 255};
  for (int k = 0; k < 128; ++k) nibbles255.push_back(static_cast<uint8_t>(k));
  nibbles255.insert(nibbles255.end(), {0, 0, 0, 1});
  Bytes nibbles253 = {0, 253};
  for (int k = 0; k < 127; ++k) nibbles253.push_back(static_cast<uint8_t>(k));
  nibbles253.insert(nibbles253.end(), {0, 0, 0, 0, 5, 0x12});

  struct Stream {
    uint16_t bits;
    const char* what;
    Bytes data;
  };
  const std::vector<Stream> kStreams = {
      {8,
       "runs to the right edge, the last pixel ends it",
       {5, 1, 0, 0, 5, 2, 0, 0, 5, 3}},
      {8,
       "a run past the right edge, then one wholly past it",
       {7, 1, 2, 2, 0, 0, 5, 2, 0, 0, 9, 3, 0xFF}},
      {8, "runs from the last column on", {0, 2, 4, 0, 3, 9, 0, 0, 0, 2,
                                           4, 0, 1, 8, 0, 0, 0, 2, 4, 1}},
      {8, "a run of 255", {255, 4, 0, 0, 5, 5, 0, 0, 2, 6, 0, 1}},
      {8,
       "literals with and without a pad byte",
       {0, 3, 7, 8, 9, 0, 2, 7, 0,  0,  0,  5,  1, 2,
        3, 4, 5, 0, 0, 0, 0, 4, 10, 11, 12, 13, 1, 14}},
      {8,
       "a literal past the right edge",
       {0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 1}},
      {8,
       "a literal wholly past the right edge",
       {0, 2, 5, 0, 0, 3, 7, 8, 9, 0, 0, 0, 5, 1, 0, 0, 5, 2, 0, 1}},
      {8, "a literal of 255", literal255},
      {8,
       "a literal that ends the picture, its pad last",
       {0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0}},
      {8,
       "a delta to the right edge",
       {0, 2, 5, 0, 3, 9, 0, 0, 5, 1, 0, 0, 5, 2, 0, 1}},
      {8,
       "a delta far past the right edge and up",
       {2, 1, 0, 2, 255, 1, 4, 2, 0, 0, 5, 3}},
      {8,
       "a delta into the top row, a run to its last pixel",
       {0, 2, 2, 2, 3, 5}},
      {8, "a delta onto the height", {5, 1, 0, 2, 0, 2, 0, 2, 0, 1, 0xFF}},
      {8, "a delta far past the top", {1, 1, 0, 2, 0, 255}},
      {8, "deltas of nothing", {0, 2, 0, 0, 5, 1, 0, 0, 0, 2, 0, 0, 0, 1}},
      {8, "an end of bitmap at once", {0, 1}},
      {8, "ends of row past the top", {5, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
      {8, "an end of row on the top row", {0, 0, 0, 0, 2, 1, 0, 0, 0xFF}},
      {8, "data that ends between codes", {5, 1, 0, 0}},
      {8, "no data", {}},
      {4,
       "the worked rows",
       {3, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 5, 0xAB}},
      {4,
       "literals of 4 and 3 pixels, no pad",
       {0, 4, 0x12, 0x34, 1, 0x50, 0, 0, 0, 3, 0x67, 0x80, 2, 0x9A, 0, 0, 9,
        0xCD}},
      {4,
       "a literal past the right edge",
       {0, 7, 0x12, 0x34, 0x56, 0x70, 0, 0, 0, 0, 0, 1}},
      {4,
       "a literal past the right edge that ends the picture",
       {0, 0, 0, 0, 0, 7, 0x12, 0x34, 0x56, 0x70}},
      {4,
       "a literal that ends the picture, its pad last",
       {0, 0, 0, 0, 0, 6, 0x12, 0x34, 0x56, 0}},
      {4, "a literal of 255", nibbles255},
      {4, "a literal of 253 and its pad", nibbles253},
      {4, "a run of 255", {255, 0x12, 0, 0, 0, 1}},
      {4,
       "a delta past the right edge and up",
       {0, 2, 6, 1, 3, 0xEF, 0, 0, 0, 2, 4, 0, 1, 0xF0}},
      {4, "a delta onto the height", {0, 2, 1, 3}},
      {4, "an end of bitmap at once", {0, 1}},
  };
  std::vector<Case> cases;
  for (const Stream& s : kStreams) {
    cases.push_back({"RLE" + std::to_string(s.bits) + " " + s.what,
                     RunLength(s.bits, s.data)});
  }
  cases.push_back(
      {"RLE4 1 wide, runs and literals past the edge",
       RunLength(4, {3, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0, 1, 0x60}, 1, 3)});
  // Codes read from the palette on: bfOffBits 54.
  cases.push_back(
      {"RLE8 codes from the palette on", With32(RunLength(8, {0, 1}), 10, 54)});
  cases.push_back({"RLE8 of the F", Rle(8)});
  cases.push_back({"RLE4 of the F", Rle(4)});
  // Runs of up to 255 and literal stretches across 300 columns.
  const auto stripes = pixtest::MakeImage(
      300, 4, 8, {0x10, 0x20, 0x30, 0x40, 0x50},
      [](uint32_t x, uint32_t y) { return x < 270 ? y % 2 : (x + y) % 5; });
  cases.push_back(
      {"RLE8 long runs", pixtest::RunLengthEncoded(stripes).Encode()});
  cases.push_back({"RLE8 biSizeImage 0", With32(Rle(8), 34, 0)});
  return cases;
}

TEST(Hostile, ModelKeepsTheStatedValues) {
  // The nearest 8-bit values, which bit replication (24, 198, 44) misses.
  EXPECT_EQ(Channel(3, 0x1F), 25u);
  EXPECT_EQ(Channel(24, 0x1F), 197u);
  EXPECT_EQ(Channel(11 << 5, 0x07E0), 45u);
  EXPECT_EQ(Channel(0xC8000000, 0xFF000000), 0xC8u);
  // The worked rows 5 pixels wide, each the whole picture.
  struct Row {
    uint32_t bits;
    Bytes data;
    std::vector<uint32_t> pixels;
  };
  for (const Row& r : {Row{4, {0x03, 0x12, 0, 1}, {1, 2, 1, 0, 0}},
                       Row{4, {0, 5, 0x12, 0x34, 0x50, 0}, {1, 2, 3, 4, 5}},
                       Row{8, {0, 3, 7, 8, 9, 0, 2, 7}, {7, 8, 9, 7, 7}}}) {
    std::vector<uint32_t> got(5, 0);
    EXPECT_TRUE(DecodeRunLength(r.data, 0, 5, 1, r.bits, &got));
    EXPECT_EQ(got, r.pixels);
    EXPECT_FALSE(DecodeRunLength(Cut(r.data, r.data.size() - 1), 0, 5, 1,
                                 r.bits, nullptr));
  }
}

TEST(Hostile, HeaderFields) { RunTable(FieldCases(), "header fields", true); }

TEST(Hostile, PixelLayouts) { RunTable(LayoutCases(), "pixel layouts", true); }

TEST(Hostile, Os2Headers) { RunTable(Os2Cases(), "OS/2 headers", true); }

TEST(Hostile, RunLengthCodes) {
  RunTable(RunLengthCases(), "run-length codes", true);
}

// Every run-length fixture cut at every byte of its encoded data (a sample
// of them where an emulator starts the tools: CutLengths).
TEST(Hostile, RunLengthDataCutAtEveryByte) {
  std::vector<Case> cases;
  for (const Case& c : RunLengthCases()) {
    for (const size_t n :
         CutLengths(Read(c.file).bfOffBits, c.file.size() - 1, 6, 3, 7)) {
      cases.push_back({c.name + ", cut to " + std::to_string(n) + " of " +
                           std::to_string(c.file.size()) + " bytes",
                       Cut(c.file, n)});
    }
  }
  RunTable(cases, "run-length data cut short", false);
}

// pixweld checks the magic, the info header and the compression of source
// 1, then source 2, before the next of them; then the rest of source 1,
// then of source 2.
TEST(Hostile, WeldChecksBothSourcesStageByStage) {
  const Bytes good = Base(8);
  const std::vector<Case> files = {
      {"not a bitmap", With16(good, 0, 0x4D41)},
      {"13-byte info header", With32(good, 14, 13)},
      {"compression 4", With32(good, 30, 4)},
      {"3 bits", With16(good, 28, 3)},
      {"masks overlapping",
       WordImage(5, 3, 16, 40, 3, {0xFC00, 0x07E0, 0x001F, 0}, Noisy(~0u))},
      {"width -5", With32(good, 18, static_cast<uint32_t>(-5))},
      {"height -2^31", With32(good, 22, 0x80000000u)},
      {"too large", With32(good, 18, (1u << 24) + 1)},
      {"too short", Cut(good, good.size() - 8)},
      {"run-length data too short", Cut(Rle(8), Rle(8).size() - 2)},
      {"good", good}};
  TempDir dir;
  const std::string one = dir / "1.bmp", two = dir / "2.bmp",
                    out = dir / "out.bmp";
  for (const Case& a : files) {
    for (const Case& b : files) {
      pixtest::WriteFile(one, a.file);
      pixtest::WriteFile(two, b.file);
      const Expect e = WeldRefusal(a.file, pixtest::ToolSees(one, dir.path()),
                                   b.file, pixtest::ToolSees(two, dir.path()))
                           .value_or(Expect{});
      const auto r =
          pixtest::RunTool("pixweld", {"-r", one, two, out}, dir.path());
      EXPECT_EQ(r.status, e.status) << a.name << " with " << b.name;
      EXPECT_TRUE(e.Matches(r.ErrAfterBanner()))
          << a.name << " with " << b.name << ": \"" << r.ErrAfterBanner()
          << "\", expected \"" << e.err << "\"";
      EXPECT_EQ(pixtest::Exists(out), e.status == 0);
      unlink(out.c_str());
    }
  }
}

// The images whose every prefix is a case.
struct Whole {
  const char* name;
  Bytes (*make)();
};
const Whole kWholes[] = {
    {"Bits1", [] { return Base(1); }},
    {"Bits4", [] { return Base(4); }},
    {"Bits8", [] { return Base(8); }},
    {"Bits24", [] { return Base(24); }},
    {"Bits16BitFields",
     [] { return WordImage(5, 3, 16, 40, 3, k565, Noisy(~0u)); }},
    {"Bits16OverlappingMasks",
     [] {
       return WordImage(5, 3, 16, 40, 3, {0xFC00, 0x07E0, 0x001F, 0},
                        Noisy(~0u));
     }},
    {"Bits32V5Alpha",
     [] { return WordImage(5, 3, 32, 124, 3, k8888, Noisy(~0u)); }},
    {"TopDown24", [] { return TopDown(24); }},
    {"TopDown32",
     [] { return WordImage(5, 3, 32, 40, 0, {}, Noisy(~0u), true); }},
    {"Rle8", [] { return Rle(8); }},
    {"Rle4", [] { return Rle(4); }},
    {"Core4", [] { return Core(4); }},
    {"Core24", [] { return Core(24); }},
    {"Short20Bits4", [] { return ShortHeader(Base(4), 20); }},
};

class HostilePrefixes : public testing::TestWithParam<size_t> {};

// The file cut after every byte, from empty to whole (a sample of them
// where an emulator starts the tools: CutLengths).
TEST_P(HostilePrefixes, EveryPrefix) {
  const Whole& image = kWholes[GetParam()];
  const Bytes whole = image.make();
  std::vector<Case> cases;
  // The headers, the palette's (or masks') start and the rows' start.
  const Fields h = Read(whole);
  for (const size_t n : CutLengths(0, whole.size(), 16, 8, 9,
                                   {14 + size_t{h.biSize}, h.bfOffBits})) {
    cases.push_back({std::string(image.name) + " cut to " + std::to_string(n) +
                         " of " + std::to_string(whole.size()) + " bytes",
                     Cut(whole, n)});
  }
  RunTable(cases, std::string("prefixes of ") + image.name, false);
}

INSTANTIATE_TEST_SUITE_P(Images, HostilePrefixes,
                         testing::Range(size_t{0}, std::size(kWholes)),
                         [](const auto& info) {
                           return std::string(kWholes[info.param].name);
                         });

}  // namespace
