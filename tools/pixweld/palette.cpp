#include "palette.hpp"

#include <cstdlib>
#include <cstring>

#include "colors.hpp"

namespace pix::weld {

uint16_t PaletteMarge(WeldPalettes& pl) {
  pl.bmPL_D.fill(0);
  std::array<uint32_t, kMergedEntries> list{};
  const std::size_t m = std::size_t{pl.CRes_S_1} + pl.CRes_S_2;
  std::memcpy(list.data(), pl.bmPL_S_1.data(), pl.CRes_S_1 * sizeof(uint32_t));
  std::memcpy(list.data() + pl.CRes_S_1, pl.bmPL_S_2.data(),
              pl.CRes_S_2 * sizeof(uint32_t));
  std::qsort(list.data(), m, sizeof(uint32_t), CompareColorValues);

  // The list is sorted, so a value equal to the last one taken is a repeat.
  uint16_t n = 0;
  uint32_t last = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (i == 0 || list[i] != last) {
      last = list[i];
      pl.bmPL_D[n++] = last;
    }
  }
  pl.merged = n;

  MapToPalette(pl.bmPL_D.data(), n, pl.bmPL_S_1.data(), pl.CRes_S_1,
               pl.P_Entry_1.data());
  MapToPalette(pl.bmPL_D.data(), n, pl.bmPL_S_2.data(), pl.CRes_S_2,
               pl.P_Entry_2.data());
  if (pl.CRes_S_1 == 0 || pl.CRes_S_2 == 0) return 24;
  return DepthForColors(n);
}

// Walks the row byte by byte as the plain unpack does; each paletted cell
// is converted to its color right after its byte is unpacked.
void ExpandLineData(const uint16_t* P_Entry, const BITMAPINFOHEADER& ih,
                    const uint8_t* row, Cell* first, uint16_t destBits,
                    const uint32_t* bmPL_D) {
  const uint16_t bits = ih.biBitCount;
  if (!SupportedBits(bits)) return;
  const uint32_t L = LineBytes(static_cast<uint32_t>(ih.biWidth), bits);
  for (uint32_t i = 0; i < L; ++i) {
    const uint8_t v = row[i];
    Cell* cells = nullptr;
    unsigned count = 0;
    switch (bits) {
      case 1:
        cells = first + std::size_t{8} * i;
        count = 8;
        for (unsigned k = 0; k < 8; ++k) cells[k] = P_Entry[(v >> (7 - k)) & 1];
        break;
      case 4:
        cells = first + std::size_t{2} * i;
        count = 2;
        cells[0] = P_Entry[v >> 4];
        cells[1] = P_Entry[v & 15];
        break;
      case 8:
        cells = first + i;
        count = 1;
        cells[0] = P_Entry[v];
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
      // Map entries are merged indices below 512, so the low 16 bits of a
      // cell always index bmPL_D; the cell's byte 3 stays 0.
      for (unsigned k = 0; k < count; ++k) {
        cells[k] = bmPL_D[cells[k] & 0xFFFF] & kColorBytes;
      }
    }
  }
}

}  // namespace pix::weld
