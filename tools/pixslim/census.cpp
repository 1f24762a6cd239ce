#include "census.hpp"

#include <algorithm>
#include <bit>

#include "colors.hpp"

namespace pix::slim {

namespace {

// A census never holds more than this many colors: one past the most that
// a palette can take tells that the image needs 24 bits.
constexpr uint32_t kCensusLimit = 257;

// Bytes of a stored row that the routines walk.
uint32_t RowBytes(const BITMAPINFOHEADER& ih) {
  return LineBytes(static_cast<uint32_t>(ih.biWidth), ih.biBitCount);
}

// The blue, green and red bytes of the 24-bit pixel at `p` as a color.
uint32_t PixelColor(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

// Marks in PAL_USE the palette indices that one row byte `b` holds.
void MarkByte(Tables& t, uint16_t bits, uint8_t b) {
  switch (bits) {
    case 1:
      for (int shift = 7; shift >= 0; --shift) t.PAL_USE[(b >> shift) & 1] = 1;
      break;
    case 4:
      t.PAL_USE[b >> 4] = 1;
      t.PAL_USE[b & 15] = 1;
      break;
    case 8:
      t.PAL_USE[b] = 1;
      break;
    default:
      break;
  }
}

}  // namespace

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
  const uint16_t bits = ih.biBitCount;
  if (bits == 24) {
    pix::ExpandLineData(ih, row, cells);
    return;
  }
  if (bits != 1 && bits != 4 && bits != 8) return;
  const uint32_t bytes = RowBytes(ih);
  for (uint32_t k = 0; k < bytes; ++k) {
    const uint8_t b = row[k];
    if (t.byteSeen[b]) continue;
    t.byteSeen[b] = 1;
    MarkByte(t, bits, b);
  }
}

uint32_t MergeColor(Tables& t, const Cell* cells, const BITMAPINFOHEADER& ih,
                    uint32_t n) {
  if (n >= kCensusLimit) return n;
  const uint32_t width = static_cast<uint32_t>(ih.biWidth);
  // Neighbouring pixels often share a color; the one met last is always in
  // the census already. kNone is no 24-bit color, so it never matches.
  uint32_t last = ColorIndex::kNone;
  for (uint32_t i = 0; i < width; ++i) {
    const uint32_t color = cells[i] & kColorBytes;
    if (color == last) continue;
    last = color;
    if (!t.census.Insert(color, n)) continue;
    t.bmPL_D[n] = (t.bmPL_D[n] & ~kColorBytes) | color;
    if (++n == kCensusLimit) return n;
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

PalettedRowTable::PalettedRowTable(const Tables& t, uint16_t srcBits,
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
}

void PalettedRowTable::Convert(const uint8_t* src, uint32_t srcBytes,
                               uint8_t* dst, uint32_t destBytes) const {
  if (ratio_ == 1) {
    for (uint32_t j = 0; j < destBytes; ++j) {
      dst[j] = j < srcBytes ? chunk_[src[j]] : 0;
    }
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
