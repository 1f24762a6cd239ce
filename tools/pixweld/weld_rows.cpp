#include "weld_rows.hpp"

#include <bit>
#include <cstring>

namespace pix::weld {

namespace {

// Palette index of pixel k (0 = leftmost) of byte v in a row of `bits`.
unsigned PixelOf(unsigned v, unsigned k, uint16_t bits) {
  switch (bits) {
    case 1:
      return (v >> (7 - k)) & 1u;
    case 4:
      return k == 0 ? v >> 4 : v & 15u;
    default:
      return v;
  }
}

// Copies the N-byte table entry of each row byte to consecutive places:
// N is a constant, so each copy compiles to a few moves.
template <std::size_t N, typename T>
void Expand(const T* table, const uint8_t* row, uint32_t n, T* out) {
  for (uint32_t j = 0; j < n; ++j) {
    std::memcpy(out + N * j, table + N * row[j], N * sizeof(T));
  }
}

// The byte map `table` extended to byte pairs: entry p holds the mapped
// pair of the two bytes that a little-endian 16-bit load reads as p. One
// lookup then maps two bytes, and the 128 KB table stays in cache.
std::vector<uint16_t> PairTable(const uint8_t* table) {
  std::vector<uint16_t> pairs(1u << 16);
  for (uint32_t p = 0; p < pairs.size(); ++p) {
    pairs[p] = static_cast<uint16_t>(table[p & 0xFF] | table[p >> 8] << 8);
  }
  return pairs;
}

// The eight bytes at `p` mapped through `pairs`, two at a time, as one
// number whose little-endian store puts each mapped pair where its pair was.
// Four 16-bit loads take fewer instructions than one 64-bit load cut up.
inline uint64_t MapEight(const uint16_t* pairs, const uint8_t* p) {
  uint16_t a, b, c, d;
  std::memcpy(&a, p, 2);
  std::memcpy(&b, p + 2, 2);
  std::memcpy(&c, p + 4, 2);
  std::memcpy(&d, p + 6, 2);
  return uint64_t{pairs[a]} | uint64_t{pairs[b]} << 16 |
         uint64_t{pairs[c]} << 32 | uint64_t{pairs[d]} << 48;
}

// Maps each of the `n` bytes at `row` through the 256-byte `table` into
// `out`. On a little-endian host sixteen bytes a step go through `pairs`:
// two independent chains of lookups in flight, two 64-bit stores.
void MapBytes(const uint8_t* table, const uint16_t* pairs, const uint8_t* row,
              uint32_t n, uint8_t* out) {
  uint32_t j = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; j + 16 <= n; j += 16) {
      const uint64_t a = MapEight(pairs, row + j);
      const uint64_t b = MapEight(pairs, row + j + 8);
      std::memcpy(out + j, &a, 8);
      std::memcpy(out + j + 8, &b, 8);
    }
    if (j + 8 <= n) {
      const uint64_t a = MapEight(pairs, row + j);
      std::memcpy(out + j, &a, 8);
      j += 8;
    }
  }
  for (; j < n; ++j) out[j] = table[row[j]];
}

}  // namespace

RowBuilder::RowBuilder(const BITMAPINFOHEADER& ih1, const BITMAPINFOHEADER& ih2,
                       const WeldPalettes& pl, Attach attach, uint32_t width,
                       uint16_t bits, bool plain)
    : bmPL_D_(pl.bmPL_D.data()) {
  ihD_.biWidth = static_cast<int32_t>(width);
  ihD_.biBitCount = bits;
  lineBytes_ = LineBytes(width, bits);
  stride_ = lineBytes_ + LinePad(lineBytes_);
  const bool sideBySide = attach == kRight || attach == kLeft;
  sideBySide_ = sideBySide;
  src_[0].ih = ih1;
  src_[0].map = pl.P_Entry_1.data();
  src_[1].ih = ih2;
  src_[1].map = pl.P_Entry_2.data();
  for (Unpacker& u : src_) {
    u.width = static_cast<uint32_t>(u.ih.biWidth);
    u.bits = u.ih.biBitCount;
    u.lineBytes = LineBytes(u.width, u.bits);
    u.perByte = u.bits == 24 ? 0 : 8u / u.bits;
  }
  if (attach == kRight) src_[1].first = src_[0].width;
  if (attach == kLeft) src_[0].first = src_[1].width;

  if (plain) {
    path_ = Path::Plain;
  } else if (bits == 8 || bits == 24) {
    path_ = Path::Emit;
    bytesPerPixel_ = bits / 8u;
  } else {
    path_ = Path::Packed;
    // A source of the destination's bit count fills exactly the cells that
    // its bytes pack into. Side by side, both rows must qualify, since the
    // cell line would otherwise miss the translated one.
    const bool both = src_[0].bits == bits && src_[1].bits == bits;
    for (Unpacker& u : src_) u.bytePath = sideBySide ? both : u.bits == bits;
  }
  for (Unpacker& u : src_) Prepare(u, pl);
  // Two sources with one byte map (as two images with one palette have)
  // share one pair table.
  for (unsigned k = 0; k < 2; ++k) {
    Unpacker& u = src_[k];
    if (!u.byteMap) continue;
    const Unpacker& before = src_[0];
    if (k == 1 && before.byteMap &&
        std::memcmp(before.byteMap, u.byteMap, 256) == 0) {
      u.pairs = before.pairs;
      continue;
    }
    pairTables_[k] = PairTable(u.byteMap);
    u.pairs = pairTables_[k].data();
  }
  // Rows that go straight from source bytes to destination bytes need no
  // cell line, the largest piece of memory otherwise (4 bytes a pixel).
  if (!direct()) cells_.assign(std::size_t{width} + 7, 0);
  out_.assign(stride_ + kSpill, 0);
  row_ = out_.data();
}

bool RowBuilder::direct() const {
  return path_ == Path::Emit ||
         (path_ == Path::Packed && src_[0].bytePath && src_[1].bytePath);
}

void RowBuilder::BuildAt(uint8_t* out) { row_ = out; }

bool RowBuilder::Verbatim(unsigned source) const {
  const Unpacker& u = src_[source];
  return direct() && !sideBySide_ && u.bits == ihD_.biBitCount && u.identity &&
         stride_ == lineBytes_;
}

void RowBuilder::Prepare(Unpacker& u, const WeldPalettes& pl) {
  if (path_ == Path::Plain) return;
  if (u.bits == 24) {
    u.identity = true;  // a 24-bit row is copied into a 24-bit one
    return;
  }
  const uint16_t bits = ihD_.biBitCount;
  if (path_ == Path::Emit) {
    const std::size_t chunk = std::size_t{u.perByte} * bytesPerPixel_;
    u.emit.assign(256 * chunk, 0);
    for (unsigned v = 0; v < 256; ++v) {
      for (unsigned k = 0; k < u.perByte; ++k) {
        const uint16_t index = u.map[PixelOf(v, k, u.bits)];
        uint8_t* p = &u.emit[v * chunk + k * bytesPerPixel_];
        if (bits == 8) {
          p[0] = static_cast<uint8_t>(index);  // the pack keeps byte 0
        } else {
          const uint32_t color = pl.bmPL_D[index];
          p[0] = static_cast<uint8_t>(color);
          p[1] = static_cast<uint8_t>(color >> 8);
          p[2] = static_cast<uint8_t>(color >> 16);
        }
      }
    }
    if (chunk == 1) {
      u.byteMap = u.emit.data();
      u.identity = true;
      for (unsigned v = 0; v < 256; ++v) {
        u.identity = u.identity && u.emit[v] == v;
      }
    }
  } else if (u.bytePath) {
    u.identity = true;
    for (unsigned v = 0; v < 256; ++v) {
      unsigned out = 0;
      // The pack keeps the low `bits` bits of each cell, leftmost pixel in
      // the most significant place.
      for (unsigned k = 0; k < u.perByte; ++k) {
        out = out << bits | (u.map[PixelOf(v, k, u.bits)] & ((1u << bits) - 1));
      }
      u.translate[v] = static_cast<uint8_t>(out);
      u.identity = u.identity && out == v;
    }
    if (!u.identity) u.byteMap = u.translate.data();
  } else {
    u.cells.assign(256 * std::size_t{u.perByte}, 0);
    for (unsigned v = 0; v < 256; ++v) {
      for (unsigned k = 0; k < u.perByte; ++k) {
        u.cells[v * u.perByte + k] = u.map[PixelOf(v, k, u.bits)];
      }
    }
  }
}

void RowBuilder::Put(unsigned source, const uint8_t* row) {
  const Unpacker& u = src_[source];
  switch (path_) {
    case Path::Plain:
      ExpandLineData(u.map, u.ih, row, cells_.data() + u.first, ihD_.biBitCount,
                     bmPL_D_);
      break;
    case Path::Emit:
      Emit(u, row);
      break;
    case Path::Packed:
      if (u.bytePath) {
        Translate(u, row);
        rowTranslated_ = true;
        cellsBehind_ = true;
      } else {
        if (cellsBehind_) {
          // Stacked rows only: the cells that the last translated row
          // would have left are the ones its bytes unpack to, since every
          // cell it wrote holds an index below 2^bits.
          UnpackRow(static_cast<uint32_t>(ihD_.biWidth), ihD_.biBitCount,
                    out_.data(), cells_.data());
          cellsBehind_ = false;
        }
        UnpackCells(u, row);
        rowTranslated_ = false;
      }
      break;
  }
}

const uint8_t* RowBuilder::Finish() {
  if (path_ == Path::Plain || (path_ == Path::Packed && !rowTranslated_)) {
    PackRow(static_cast<uint32_t>(ihD_.biWidth), ihD_.biBitCount, cells_.data(),
            row_);
  }
  std::memset(row_ + lineBytes_, 0, stride_ - lineBytes_);
  return row_;
}

// The pixels that a source's last byte adds past its width land either
// where the right-hand row is written next or past the destination width,
// in the spill room; Finish then zeroes the pad bytes.
void RowBuilder::Emit(const Unpacker& u, const uint8_t* row) {
  uint8_t* out = row_ + std::size_t{u.first} * bytesPerPixel_;
  if (u.bits == 24) {
    std::memcpy(out, row, u.lineBytes);
    return;
  }
  const uint8_t* t = u.emit.data();
  switch (u.perByte * bytesPerPixel_) {
    case 1:
      MapBytes(t, u.pairs, row, u.lineBytes, out);
      break;
    case 2:
      Expand<2>(t, row, u.lineBytes, out);
      break;
    case 3:
      Expand<3>(t, row, u.lineBytes, out);
      break;
    case 6:
      Expand<6>(t, row, u.lineBytes, out);
      break;
    case 8:
      Expand<8>(t, row, u.lineBytes, out);
      break;
    default:  // 24: a 1-bit source into a 24-bit destination
      Expand<24>(t, row, u.lineBytes, out);
      break;
  }
}

void RowBuilder::Translate(const Unpacker& u, const uint8_t* row) {
  uint8_t* out = row_;
  const uint64_t bitOffset = uint64_t{u.first} * ihD_.biBitCount;
  const std::size_t at = static_cast<std::size_t>(bitOffset / 8);
  const unsigned shift = static_cast<unsigned>(bitOffset % 8);
  if (shift == 0) {
    if (u.identity) {
      std::memcpy(out + at, row, u.lineBytes);
    } else {
      MapBytes(u.translate.data(), u.pairs, row, u.lineBytes, out + at);
    }
    return;
  }
  // A right-hand row starting inside a byte: it replaces the bits that the
  // left row's last byte holds past its width, and its own bits past the
  // destination's last byte are dropped. The bits after it stay 0, as the
  // cells that no row writes do.
  out[at] &= static_cast<uint8_t>(0xFF00u >> shift);
  std::memset(out + at + 1, 0, lineBytes_ - at - 1);
  for (uint32_t j = 0; j < u.lineBytes; ++j) {
    const unsigned t = u.translate[row[j]];
    out[at + j] |= static_cast<uint8_t>(t >> shift);
    if (at + j + 1 < lineBytes_) {
      out[at + j + 1] |= static_cast<uint8_t>(t << (8 - shift));
    }
  }
}

void RowBuilder::UnpackCells(const Unpacker& u, const uint8_t* row) {
  Cell* first = cells_.data() + u.first;
  const Cell* t = u.cells.data();
  switch (u.perByte) {
    case 8:
      Expand<8>(t, row, u.lineBytes, first);
      break;
    case 2:
      Expand<2>(t, row, u.lineBytes, first);
      break;
    default:
      for (uint32_t j = 0; j < u.lineBytes; ++j) first[j] = t[row[j]];
      break;
  }
}

}  // namespace pix::weld
