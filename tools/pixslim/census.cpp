#include "census.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colors.hpp"

namespace pix::slim {

namespace {

// A census never holds more than this many colors: one past the most that
// a palette can take tells that the image needs 24 bits.
constexpr uint32_t kCensusLimit = 257;

// Rows of at least this many bytes are marked through a table of the byte
// values they hold, which costs a fixed 1 KB of clearing and folding per
// row: paid for many times over by rows this wide.
constexpr uint32_t kWideRow = 1024;

// Bytes of a stored row that the routines walk.
uint32_t RowBytes(const BITMAPINFOHEADER& ih) {
  return LineBytes(static_cast<uint32_t>(ih.biWidth), ih.biBitCount);
}

// The blue, green and red bytes of the 24-bit pixel at `p` as a color.
uint32_t PixelColor(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

// The color of a 24-bit pixel at `p` that another pixel follows: read as
// one 4-byte word, whose byte in memory after the pixel is masked off.
uint32_t WordColor(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word & kColorBytes;
  } else {
    return PixelColor(p);
  }
}

// The color of pixel x of a 24-bit row of `width` pixels.
uint32_t RowColor(const uint8_t* row, uint32_t x, uint32_t width) {
  const uint8_t* p = row + 3 * std::size_t{x};
  return x + 1 < width ? WordColor(p) : PixelColor(p);
}

// Position, in memory order, of the first byte that is not 0 in `diff`, the
// difference of two words read from memory (not 0 itself). On either byte
// order the lowest-addressed byte is the first that counts.
uint32_t FirstDiffering(uint64_t diff) {
  const int bit = std::endian::native == std::endian::little
                      ? std::countr_zero(diff)
                      : std::countl_zero(diff);
  return static_cast<uint32_t>(bit / 8);
}

// The 8-byte word at `p`, read whatever its alignment.
uint64_t Load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Sets the bytes dst[from..to) to `v` with as few stores as it takes: the
// first and last word of the stretch overlap where it is no whole number
// of words, so no byte outside it is touched.
void FillRun(uint8_t* dst, uint32_t from, uint32_t to, uint8_t v) {
  const uint32_t len = to - from;
  uint8_t* p = dst + from;
  if (len >= 8) {
    // Every byte of the word holds v.
    const uint64_t v8 = uint64_t{v} * 0x0101010101010101u;
    uint32_t k = 0;
    for (; len - k > 16; k += 16) {
      std::memcpy(p + k, &v8, 8);
      std::memcpy(p + k + 8, &v8, 8);
    }
    if (len - k > 8) std::memcpy(p + k, &v8, 8);
    std::memcpy(p + len - 8, &v8, 8);
  } else if (len >= 4) {
    const uint32_t v4 = uint32_t{v} * 0x01010101u;
    std::memcpy(p, &v4, 4);
    std::memcpy(p + len - 4, &v4, 4);
  } else {
    for (uint32_t k = 0; k < len; ++k) p[k] = v;
  }
}

// The census over the colors color(0..width-1): adds those not in it yet to
// bmPL_D in that order; stops at once when the count reaches the limit.
template <typename ColorAt>
uint32_t Merge(Tables& t, uint32_t width, uint32_t n, ColorAt color) {
  if (n >= kCensusLimit) return n;
  // Neighbouring pixels often share a color; the one met last is always in
  // the census already. kNone is no 24-bit color, so it never matches.
  uint32_t last = ColorIndex::kNone;
  for (uint32_t i = 0; i < width; ++i) {
    const uint32_t c = color(i);
    if (c == last) continue;
    last = c;
    if (!t.census.Insert(c, n)) continue;
    t.bmPL_D[n] = (t.bmPL_D[n] & ~kColorBytes) | c;
    if (++n == kCensusLimit) return n;
  }
  return n;
}

// Sets the PAL_USE flag of palette index `i`, counting it once.
void Mark(Tables& t, uint32_t i) {
  t.used += t.PAL_USE[i] == 0 ? 1 : 0;
  t.PAL_USE[i] = 1;
}

// Marks in PAL_USE the palette indices that one row byte `b` holds.
void MarkByte(Tables& t, uint16_t bits, uint8_t b) {
  switch (bits) {
    case 1:
      for (int shift = 7; shift >= 0; --shift) Mark(t, (b >> shift) & 1);
      break;
    case 4:
      Mark(t, b >> 4);
      Mark(t, b & 15);
      break;
    case 8:
      Mark(t, b);
      break;
    default:
      break;
  }
}

}  // namespace

uint32_t RunEndWords(const uint8_t* row, uint32_t x, uint32_t width) {
  // A row byte equal to the byte three before it repeats the previous
  // pixel's byte, so the run ends in the pixel that holds the first byte
  // differing from its counterpart. Two words are tested together.
  std::size_t b = 3 * std::size_t{x};
  const std::size_t end = 3 * std::size_t{width};
  while (end - b >= 16) {
    const uint64_t low = Load64(row + b) ^ Load64(row + b - 3);
    const uint64_t high = Load64(row + b + 8) ^ Load64(row + b + 5);
    if ((low | high) != 0) {
      const std::size_t at =
          low != 0 ? b + FirstDiffering(low) : b + 8 + FirstDiffering(high);
      return static_cast<uint32_t>(at / 3);
    }
    b += 16;
  }
  if (end - b >= 8) {
    const uint64_t diff = Load64(row + b) ^ Load64(row + b - 3);
    if (diff != 0) return static_cast<uint32_t>((b + FirstDiffering(diff)) / 3);
    b += 8;
  }
  while (b < end && row[b] == row[b - 3]) ++b;
  return static_cast<uint32_t>(b / 3);
}

uint32_t RunEnd(const uint8_t* row, uint32_t x, uint32_t width) {
#if defined(__SSE2__)
  // Sixteen bytes per compare: the mask has bit i set where byte b + i
  // equals byte b + i - 3, so the lowest bit of its complement is the first
  // byte that differs (and the complement is not 0 there, as __builtin_ctz
  // needs).
  std::size_t b = 3 * std::size_t{x};
  const std::size_t end = 3 * std::size_t{width};
  if (end - b >= 16) {
    const std::size_t last = end - 16;
    do {
      const __m128i here =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b));
      const __m128i before =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b - 3));
      const auto differ = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(here, before)) ^ 0xFFFF);
      if (differ != 0) {
        return static_cast<uint32_t>((b + __builtin_ctz(differ)) / 3);
      }
      b += 16;
    } while (b <= last);
  }
  // Every byte before b repeats its counterpart; the word search goes on
  // from the pixel that holds byte b.
  return RunEndWords(row, static_cast<uint32_t>(b / 3), width);
#else
  return RunEndWords(row, x, width);
#endif
}

void ColorIndex::Clear() {
  keys_.fill(kNone);
  positions_.fill(0);
}

// Fibonacci hashing: the multiplication spreads the 24 key bits over the
// top bits of the product, which pick the slot.
uint32_t ColorIndex::SlotOf(uint32_t key) {
  constexpr int kSlotBits = std::countr_zero(kSlots);
  return (key * 0x9E3779B1u) >> (32 - kSlotBits);
}

uint32_t ColorIndex::Find(uint32_t color) const {
  const uint32_t key = color & kColorBytes;
  // The table is never more than half full, so a free slot ends every probe.
  for (uint32_t s = SlotOf(key);; s = (s + 1) & (kSlots - 1)) {
    if (keys_[s] == key) return positions_[s];
    if (keys_[s] == kNone) return kNone;
  }
}

bool ColorIndex::Insert(uint32_t color, uint32_t position) {
  const uint32_t key = color & kColorBytes;
  uint32_t used = 0;
  for (uint32_t s = SlotOf(key);; s = (s + 1) & (kSlots - 1), ++used) {
    if (keys_[s] == key) return false;
    if (keys_[s] == kNone) {
      keys_[s] = key;
      positions_[s] = static_cast<uint16_t>(position);
      return true;
    }
    if (used == kSlots) return false;
  }
}

void ExpandLineData(Tables& t, const BITMAPINFOHEADER& ih, const uint8_t* row,
                    Cell* cells) {
  if (ih.biBitCount == 24) {
    UnpackRow(static_cast<uint32_t>(ih.biWidth), ih.biBitCount, row, cells);
  } else {
    MarkRow(t, ih, row);
  }
}

void MarkRow(Tables& t, const BITMAPINFOHEADER& ih, const uint8_t* row) {
  const uint16_t bits = ih.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8) return;
  const uint32_t bytes = RowBytes(ih);
  if (bytes < kWideRow) {
    for (uint32_t k = 0; k < bytes; ++k) {
      const uint8_t b = row[k];
      if (t.byteSeen[b]) continue;
      t.byteSeen[b] = 1;
      MarkByte(t, bits, b);
    }
    return;
  }
  // A wide row first collects its byte values without a branch; four
  // tables, used in turn, keep stores of equal bytes (the common case) from
  // queueing on one address. Then each value met for the first time marks
  // its indices.
  std::array<std::array<uint8_t, 256>, 4> hit{};
  uint32_t k = 0;
  // Eight bytes come with one load; which byte of the word is which does
  // not matter, as every one of them is marked.
  for (; bytes - k >= 8; k += 8) {
    uint64_t w;
    std::memcpy(&w, row + k, sizeof w);
    hit[0][w & 0xFF] = 1;
    hit[1][(w >> 8) & 0xFF] = 1;
    hit[2][(w >> 16) & 0xFF] = 1;
    hit[3][(w >> 24) & 0xFF] = 1;
    hit[0][(w >> 32) & 0xFF] = 1;
    hit[1][(w >> 40) & 0xFF] = 1;
    hit[2][(w >> 48) & 0xFF] = 1;
    hit[3][w >> 56] = 1;
  }
  for (; k < bytes; ++k) hit[0][row[k]] = 1;
  for (uint32_t v = 0; v < 256; ++v) {
    if ((hit[0][v] | hit[1][v] | hit[2][v] | hit[3][v]) == 0) continue;
    if (t.byteSeen[v]) continue;
    t.byteSeen[v] = 1;
    MarkByte(t, bits, static_cast<uint8_t>(v));
  }
}

uint32_t MergeColor(Tables& t, const Cell* cells, const BITMAPINFOHEADER& ih,
                    uint32_t n) {
  return Merge(t, static_cast<uint32_t>(ih.biWidth), n,
               [cells](uint32_t i) { return cells[i] & kColorBytes; });
}

uint32_t CensusRow(Tables& t, const uint8_t* row, uint32_t width, uint32_t n) {
  if (n >= kCensusLimit || width == 0) return n;
  // As Merge, and once a pixel repeats the one before, the rest of the run
  // is passed over at once: those pixels would all be skipped one by one.
  uint32_t last = ColorIndex::kNone;
  auto add = [&](uint32_t c) {
    last = c;
    if (!t.census.Insert(c, n)) return false;
    t.bmPL_D[n] = (t.bmPL_D[n] & ~kColorBytes) | c;
    return ++n == kCensusLimit;
  };
  // Every pixel but the last is read as a word (WordColor).
  uint32_t x = 0;
  while (x + 1 < width) {
    const uint32_t c = WordColor(row + 3 * std::size_t{x});
    if (c == last) {
      x = RunEnd(row, x + 1, width);
      continue;
    }
    ++x;
    if (add(c)) return n;
  }
  if (x < width) {
    const uint32_t c = PixelColor(row + 3 * std::size_t{x});
    if (c != last) add(c);
  }
  return n;
}

uint32_t MergePalette(Tables& t, const BITMAPINFOHEADER& ih) {
  const uint32_t count = std::min<uint32_t>(ColorCount(ih.biBitCount), 256);
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (t.PAL_USE[i] == 0) continue;
    t.bmPL_D[n] = (t.bmPL_D[n] & ~kColorBytes) | (t.bmPL_S[i] & kColorBytes);
    ++n;
  }
  return n;
}

bool MapsOntoItself(const Tables& t, uint16_t bits) {
  const uint32_t count = std::min<uint32_t>(ColorCount(bits), 256);
  for (uint32_t i = 0; i < count; ++i) {
    if (t.PAL_USE[i] != 0 && t.P_Entry[i] != i) return false;
  }
  return true;
}

void IndexColors(Tables& t, uint32_t n) {
  t.palette.Clear();
  const uint32_t count = std::min<uint32_t>(n, ColorIndex::kCapacity);
  // Inserting in ascending order keeps the first of equal colors.
  for (uint32_t j = 0; j < count; ++j) t.palette.Insert(t.bmPL_D[j], j);
}

void ConvLineData(const Tables& t, const BITMAPINFOHEADER& ih,
                  const uint8_t* row, Cell* cells, uint32_t n,
                  uint16_t destBits) {
  const uint32_t bytes = RowBytes(ih);
  switch (ih.biBitCount) {
    case 1:
      for (uint32_t k = 0; k < bytes; ++k) {
        for (uint32_t b = 0; b < 8; ++b) {
          cells[8 * k + b] = t.P_Entry[(row[k] >> (7 - b)) & 1];
        }
      }
      break;
    case 4:
      for (uint32_t k = 0; k < bytes; ++k) {
        cells[2 * k] = t.P_Entry[row[k] >> 4];
        cells[2 * k + 1] = t.P_Entry[row[k] & 15];
      }
      break;
    case 8:
      for (uint32_t k = 0; k < bytes; ++k) cells[k] = t.P_Entry[row[k]];
      break;
    case 24: {
      const bool search = destBits != 24 && n != 0;
      // Neighbouring pixels often share a color: the last lookup is reused.
      uint32_t lastColor = ColorIndex::kNone;
      uint32_t lastPos = ColorIndex::kNone;
      for (uint32_t k = 0; k < bytes / 3; ++k) {
        const uint32_t color = PixelColor(row + 3 * k);
        Cell cell = (cells[k] & ~kColorBytes) | color;
        if (search) {
          if (color != lastColor) {
            lastColor = color;
            lastPos = t.palette.Find(color);
          }
          if (lastPos != ColorIndex::kNone) cell = lastPos;
        }
        cells[k] = cell;
      }
      break;
    }
    default:
      break;
  }
}

void ConvColorRow(const Tables& t, const uint8_t* row, uint32_t width,
                  uint32_t n, uint16_t destBits, uint8_t* dst) {
  if (width == 0) return;
  // The cell value of pixel x: the position of its color, or the color
  // itself where none matches; only its low bits reach the destination.
  uint32_t lastColor = ColorIndex::kNone;
  uint32_t lastValue = 0;
  auto valueOf = [&](uint32_t color) {
    if (color != lastColor) {
      lastColor = color;
      const uint32_t pos = n != 0 ? t.palette.Find(color) : ColorIndex::kNone;
      lastValue = pos != ColorIndex::kNone ? pos : color;
    }
    return lastValue;
  };
  auto value = [&](uint32_t x) { return valueOf(RowColor(row, x, width)); };
  // Each destination byte is written only after the source bytes of its
  // pixels have been read, and lies before every later pixel's bytes, so
  // `dst` may be `row`. Positions beyond the width come from cells that no
  // row writes: 0.
  switch (destBits) {
    case 8: {
      // As the census: a repeated pixel fills the rest of its run at once;
      // every pixel but the last is read as a word.
      uint32_t x = 0;
      while (x + 1 < width) {
        const uint32_t color = WordColor(row + 3 * std::size_t{x});
        if (color == lastColor) {
          const uint32_t runEnd = RunEnd(row, x + 1, width);
          FillRun(dst, x, runEnd, static_cast<uint8_t>(lastValue));
          x = runEnd;
          continue;
        }
        dst[x++] = static_cast<uint8_t>(valueOf(color));
      }
      if (x < width) {
        dst[x] =
            static_cast<uint8_t>(valueOf(PixelColor(row + 3 * std::size_t{x})));
      }
      break;
    }
    case 4: {
      const uint32_t bytes = LineBytes(width, 4);
      for (uint32_t j = 0; j < bytes; ++j) {
        const uint32_t left = value(2 * j);
        const uint32_t right = 2 * j + 1 < width ? value(2 * j + 1) : 0;
        // The narrowing drops what the shift moves past the high nibble.
        dst[j] = static_cast<uint8_t>(left << 4 | (right & 15));
      }
      break;
    }
    case 1: {
      const uint32_t bytes = LineBytes(width, 1);
      for (uint32_t j = 0; j < bytes; ++j) {
        uint32_t v = 0;
        for (uint32_t x = 8 * j; x < 8 * j + 8; ++x) {
          v = v << 1 | (x < width ? value(x) & 1 : 0);
        }
        dst[j] = static_cast<uint8_t>(v);
      }
      break;
    }
    default:
      break;
  }
}

void PalettedRowTable::Build(const Tables& t, uint16_t srcBits,
                             uint16_t destBits) {
  ratio_ = srcBits / destBits;
  chunkBits_ = 8 / ratio_;
  const uint32_t srcMask = (1u << srcBits) - 1;
  const uint32_t destMask = (1u << destBits) - 1;
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t chunk = 0;
    for (int shift = 8 - srcBits; shift >= 0; shift -= srcBits) {
      const uint32_t index = (v >> shift) & srcMask;
      chunk = chunk << destBits | (t.P_Entry[index] & destMask);
    }
    chunk_[v] = static_cast<uint8_t>(chunk);
  }
  if (ratio_ != 1) return;
  for (uint32_t v = 0; v < pairs_.size(); ++v) {
    pairs_[v] = static_cast<uint16_t>(chunk_[v & 0xFF] | chunk_[v >> 8] << 8);
  }
}

void PalettedRowTable::Convert(const uint8_t* src, uint32_t srcBytes,
                               uint8_t* dst, uint32_t destBytes) const {
  if (ratio_ == 1) {
    const uint32_t both = std::min(srcBytes, destBytes);
    uint32_t j = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // On a little-endian host the 16-bit lanes of a word read from the
      // row are its byte pairs in file order, first byte lowest, and the
      // word written puts each lane's two bytes back in that order.
      for (; both - j >= 8; j += 8) {
        uint64_t in;
        std::memcpy(&in, src + j, sizeof in);
        const uint64_t out = uint64_t{pairs_[in & 0xFFFF]} |
                             uint64_t{pairs_[(in >> 16) & 0xFFFF]} << 16 |
                             uint64_t{pairs_[(in >> 32) & 0xFFFF]} << 32 |
                             uint64_t{pairs_[in >> 48]} << 48;
        std::memcpy(dst + j, &out, sizeof out);
      }
    }
    for (; j < both; ++j) dst[j] = chunk_[src[j]];
    for (; j < destBytes; ++j) dst[j] = 0;
    return;
  }
  // Destination byte j gathers source bytes j*ratio onwards; those lie at
  // or after j, so converting in place never reads a byte already written.
  // Source bytes past the row stand for cells that no row writes: 0.
  for (uint32_t j = 0; j < destBytes; ++j) {
    uint32_t v = 0;
    for (uint32_t i = j * ratio_; i < (j + 1) * ratio_; ++i) {
      v = v << chunkBits_ | (i < srcBytes ? chunk_[src[i]] : 0u);
    }
    dst[j] = static_cast<uint8_t>(v);
  }
}

}  // namespace pix::slim
