#include "pixweld_reference.hpp"

#include <algorithm>
#include <cstddef>

#include "bmp.hpp"
#include "colors.hpp"

namespace pixref::weld {

using pix::Cell;

// Walks the row byte by byte as the plain unpack does; each paletted cell
// is converted to its color right after its byte is unpacked.
void UnpackMergedRow(const uint16_t* mergedIndex, uint32_t width, uint16_t bits,
                     const uint8_t* row, Cell* first, uint16_t destBits,
                     const uint32_t* merged) {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return;
  const uint32_t lineBytes = pix::LineBytes(width, bits);
  for (uint32_t i = 0; i < lineBytes; ++i) {
    const uint8_t v = row[i];
    Cell* cells = nullptr;
    unsigned count = 0;
    switch (bits) {
      case 1:
        cells = first + std::size_t{8} * i;
        count = 8;
        for (unsigned k = 0; k < 8; ++k) {
          cells[k] = mergedIndex[(v >> (7 - k)) & 1];
        }
        break;
      case 4:
        cells = first + std::size_t{2} * i;
        count = 2;
        cells[0] = mergedIndex[v >> 4];
        cells[1] = mergedIndex[v & 15];
        break;
      case 8:
        cells = first + i;
        count = 1;
        cells[0] = mergedIndex[v];
        break;
      default:  // 24 bits: one pixel per three bytes, byte 3 kept
        if (i % 3 == 0) {
          Cell& c = first[i / 3];
          c = (c & 0xFF000000u) | Cell{row[i]} | Cell{row[i + 1]} << 8 |
              Cell{row[i + 2]} << 16;
        }
        break;
    }
    if (destBits == 24) {
      // Merged indices are below 512, so the low 16 bits of a cell always
      // index `merged`; the cell's byte 3 stays 0.
      for (unsigned k = 0; k < count; ++k) {
        cells[k] = merged[cells[k] & 0xFFFF] & pix::kColorBytes;
      }
    }
  }
}

PlainRowBuilder::PlainRowBuilder(const PlainSource& first,
                                 const PlainSource& second,
                                 const uint32_t* merged, uint32_t width,
                                 uint16_t bits)
    : sources_{first, second}, merged_(merged), width_(width), bits_(bits) {
  const uint32_t lineBytes = pix::LineBytes(width, bits);
  stride_ = lineBytes + pix::LinePad(lineBytes);
  // The last byte of a 1-bit row reaches 7 cells past its width.
  cells_.assign(std::size_t{width} + 7, 0);
  row_.assign(stride_, 0);
}

void PlainRowBuilder::Put(unsigned source, const uint8_t* row) {
  const PlainSource& s = sources_[source];
  UnpackMergedRow(s.mergedIndex, s.width, s.bits, row,
                  cells_.data() + s.firstCell, bits_, merged_);
}

const uint8_t* PlainRowBuilder::Finish() {
  std::fill(row_.begin(), row_.end(), uint8_t{0});
  pix::PackRow(width_, bits_, cells_.data(), row_.data());
  return row_.data();
}

}  // namespace pixref::weld
