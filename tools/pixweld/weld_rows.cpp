// SPDX-License-Identifier: MIT
#include "weld_rows.hpp"

#include <algorithm>
#include <cstring>

#include "bytes.hpp"

namespace pix::weld {

namespace {

// Palette index of pixel k (0 = leftmost, below PixelsPerByte) of byte v
// in a row of `bits`. Pixels of 16, 24 and 32 bits are no indices: a byte
// holds none of them, so no k is below their PixelsPerByte.
unsigned PixelOf(unsigned v, unsigned k, BitCount bits) {
  switch (bits) {
    case BitCount::One:
      return (v >> (7 - k)) & 1u;
    case BitCount::Two:
      return (v >> (6 - 2 * k)) & 3u;
    case BitCount::Four:
      return k == 0 ? v >> 4 : v & 15u;
    case BitCount::Eight:
      return v;
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      break;
  }
  return 0;
}

// Copies the N-element table entry of each of the `n` row bytes to
// consecutive places: N is a constant, so each copy compiles to a few moves.
template <std::size_t N, typename T>
void Expand(const T* table, const uint8_t* row, uint32_t n, T* out) {
  for (uint32_t j = 0; j < n; ++j) {
    std::memcpy(out + N * j, table + N * row[j], N * sizeof(T));
  }
}

// The blue, green and red, then 255, of each of the `n` 24-bit pixels.
void Widen(const uint8_t* row, uint32_t n, uint8_t* out) {
  uint32_t j = 0;
  // Four pixels are three whole words: each pixel's bytes are the high
  // bytes of one word and the low bytes of the next, joined by shifts.
  for (; j + 4 <= n; j += 4) {
    const uint8_t* p = row + 3 * std::size_t{j};
    const uint32_t a = Load32(p), b = Load32(p + 4), c = Load32(p + 8);
    constexpr uint64_t kOpaque = 0xFF000000FF000000u;
    uint8_t* o = out + 4 * std::size_t{j};
    Store64(o, (a | uint64_t{a >> 24 | b << 8} << 32) | kOpaque);
    Store64(o + 8,
            (uint64_t{b >> 16 | c << 16} | uint64_t{c >> 8} << 32) | kOpaque);
  }
  for (; j < n; ++j) {
    const uint8_t* p = row + 3 * std::size_t{j};
    Store32(out + 4 * std::size_t{j}, uint32_t{p[0]} | uint32_t{p[1]} << 8 |
                                          uint32_t{p[2]} << 16 | 0xFF000000u);
  }
}

// The first three bytes of each of the `n` 4-byte pixels, back to back.
void Narrow(const uint8_t* row, uint32_t n, uint8_t* out) {
  uint32_t j = 0;
  // Four pixels give three whole words, each the kept bytes of one pixel
  // and the low bytes of the next, joined by shifts.
  for (; j + 4 <= n; j += 4) {
    const uint8_t* p = row + 4 * std::size_t{j};
    const uint32_t a = Load32(p), b = Load32(p + 4), c = Load32(p + 8),
                   d = Load32(p + 12);
    uint8_t* o = out + 3 * std::size_t{j};
    Store64(o, (a & 0x00FFFFFFu) | uint64_t{b & 0x00FFFFFFu} << 24 |
                   uint64_t{c & 0xFFFFu} << 48);
    Store32(o + 8, (c >> 16 & 0xFFu) | d << 8);
  }
  for (; j < n; ++j) {
    std::memcpy(out + 3 * std::size_t{j}, row + 4 * std::size_t{j}, 3);
  }
}

// Stores color(w) of each of the `n` pixel words of In bytes as Out bytes:
// all four bytes of the color value are stored, so a 3-byte color's fourth
// byte lands where the next pixel (or, after the last, the row's pad or
// spill room) goes.
template <unsigned In, unsigned Out, typename ColorOfWord>
void ConvertWords(const uint8_t* row, uint32_t n, uint8_t* out,
                  ColorOfWord color) {
  for (uint32_t j = 0; j < n; ++j) {
    const uint8_t* p = row + std::size_t{In} * j;
    const uint32_t w = In == 2 ? uint32_t{Load16(p)} : Load32(p);
    Store32(out + std::size_t{Out} * j, color(w));
  }
}

}  // namespace

RowBuilder::RowBuilder(std::span<const WeldInput> inputs, bool sideBySide,
                       uint32_t width, const PixelFormat& format)
    : sideBySide_(sideBySide),
      width_(width),
      bits_(format.bits),
      lineBytes_(LineBytes(width, format.bits)) {
  Build(inputs, format);
}

void RowBuilder::Build(std::span<const WeldInput> inputs,
                       const PixelFormat& format) {
  const BitCount bits = format.bits;
  stride_ = lineBytes_ + LinePad(lineBytes_);
  sources_.resize(inputs.size());
  // A source of a 1- or 4-bit destination's bit count reaches exactly the
  // pixel places that its bytes pack into, so its bytes can be mapped. Side
  // by side, all sources must be such, since a cell line would otherwise
  // miss the rows that were mapped.
  const bool packed = PixelsPerByte(bits) > 1;
  bool allOfDestinationBits = true;
  for (const WeldInput& in : inputs) {
    allOfDestinationBits = allOfDestinationBits && in.format.bits == bits;
  }
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const WeldInput& in = inputs[k];
    SourceRows& s = sources_[k];
    s.bits = in.format.bits;
    s.width = in.width;
    s.lineBytes = LineBytes(s.width, s.bits);
    s.pixelsPerByte = PixelsPerByte(s.bits);
    s.firstPixel = in.firstPixel;
    const uint64_t bitOffset = uint64_t{s.firstPixel} * BitsOf(bits);
    s.at = static_cast<std::size_t>(bitOffset / 8);
    s.shift = static_cast<unsigned>(bitOffset % 8);
    switch (LayoutOf(in.format)) {
      case PixelLayout::MaskedWords:
        BuildWords(s, in.format.masks, format, in.fourthBytes);
        break;
      case PixelLayout::WideWords:
        // Only a destination of the same layout has such sources.
        s.way = Way::Copy;
        break;
      case PixelLayout::BlueGreenRed:
        // Only a 24- or 32-bit destination has 24-bit sources.
        s.way = bits == BitCount::TwentyFour ? Way::Copy : Way::Widen;
        break;
      case PixelLayout::Indexed:
        if (packed && !(sideBySide_ ? allOfDestinationBits : s.bits == bits)) {
          BuildCells(s, *in.palette);
        } else {
          BuildBytes(s, *in.palette);
        }
        break;
    }
  }
  BuildPairTables();
  // Rows that go straight from source bytes to destination bytes need no
  // cell line, the largest piece of memory otherwise (4 bytes a pixel).
  direct_ = true;
  for (const SourceRows& s : sources_) {
    direct_ = direct_ && s.way != Way::Cells;
  }
  if (!direct_) cells_.assign(std::size_t{width_} + 7, 0);
  out_.assign(stride_ + kSpill, 0);
  row_ = out_.data();
}

// Sources with one byte map (as images with one palette have) share one
// pair table.
void RowBuilder::BuildPairTables() {
  std::vector<std::size_t> owners;  // the sources whose table was made
  // The sources whose expansion was made, which those of the same table
  // share.
  std::vector<std::size_t> expanding;
  for (SourceRows& s : sources_) {
    if (s.way == Way::Expand) {
      for (const std::size_t k : expanding) {
        const SourceRows& other = sources_[k];
        if (other.bits == s.bits && other.chunk == s.chunk &&
            other.bytes == s.bytes) {
          s.expand = other.expand;
          break;
        }
      }
      if (s.expand == nullptr) {
        expanders_.push_back(std::make_unique<IndexColors>());
        expanders_.back()->Build(BitsOf(s.bits), s.bytes.data(), s.chunk);
        s.expand = expanders_.back().get();
        expanding.push_back(static_cast<std::size_t>(&s - sources_.data()));
      }
    }
    if (s.way != Way::Map) continue;
    for (const std::size_t k : owners) {
      if (sources_[k].bytes == s.bytes) {
        s.pairs = sources_[k].pairs;
        break;
      }
    }
    if (s.pairs != nullptr || pairTables_.size() == kPairTables) continue;
    pairTables_.push_back(std::make_unique<PairTable>());
    pairTables_.back()->Build(s.bytes.data());
    s.pairs = pairTables_.back().get();
    owners.push_back(static_cast<std::size_t>(&s - sources_.data()));
  }
}

bool RowBuilder::Verbatim(unsigned source) const {
  return direct_ && !sideBySide_ && sources_[source].way == Way::Copy &&
         stride_ == lineBytes_;
}

// The destination bytes of each byte value: a 1- or 4-bit destination
// packs the merged indices as the source packs its own (the leftmost pixel
// in the most significant bits); an 8-bit one takes one index a byte, a
// 24-bit one the blue, green and red of the index's merged color, a 32-bit
// one those and an alpha of 255.
void RowBuilder::BuildBytes(SourceRows& s, const SourcePalette& palette) {
  const uint16_t* index = palette.mergedIndex.data();
  const unsigned destBits = BitsOf(bits_);
  if (PixelsPerByte(bits_) > 1) {
    // Merged indices of a 1- or 4-bit destination fit its bit count; the
    // mask keeps each pixel inside its own bits all the same.
    const unsigned mask = (1u << destBits) - 1;
    s.chunk = 1;
    s.bytes.assign(256, 0);
    for (unsigned v = 0; v < 256; ++v) {
      unsigned out = 0;
      for (unsigned k = 0; k < s.pixelsPerByte; ++k) {
        out = out << destBits | (index[PixelOf(v, k, s.bits)] & mask);
      }
      s.bytes[v] = static_cast<uint8_t>(out);
    }
  } else {
    const unsigned pixelBytes = destBits / 8u;
    s.chunk = s.pixelsPerByte * pixelBytes;
    s.bytes.assign(256 * std::size_t{s.chunk}, 0);
    for (unsigned v = 0; v < 256; ++v) {
      for (unsigned k = 0; k < s.pixelsPerByte; ++k) {
        const unsigned entry = PixelOf(v, k, s.bits);
        StoreIndexPixel(index[entry], palette.colors[entry],
                        &s.bytes[v * s.chunk + k * pixelBytes]);
      }
    }
  }
  if (s.chunk != 1) {
    s.way = Way::Expand;
  } else if (s.shift != 0) {
    s.way = Way::MapShifted;
  } else {
    bool identity = true;
    for (unsigned v = 0; v < 256; ++v) identity = identity && s.bytes[v] == v;
    s.way = identity ? Way::Copy : Way::Map;
  }
}

void RowBuilder::StoreIndexPixel(uint16_t index, uint32_t color,
                                 uint8_t* p) const {
  switch (bits_) {
    case BitCount::Eight:
      // Merged indices of an 8-bit destination are below 256.
      p[0] = static_cast<uint8_t>(index);
      return;
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
      p[0] = static_cast<uint8_t>(color);
      p[1] = static_cast<uint8_t>(color >> 8);
      p[2] = static_cast<uint8_t>(color >> 16);
      if (bits_ == BitCount::ThirtyTwo) p[3] = 0xFF;
      return;
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
      // Several pixels to a byte: BuildBytes packs them itself.
    case BitCount::Sixteen:
    case BitCount::SixtyFour:
      // DestinationFormat gives a paletted source no 16- or 64-bit
      // destination.
      return;
  }
}

void RowBuilder::BuildCells(SourceRows& s, const SourcePalette& palette) {
  s.way = Way::Cells;
  s.cells.assign(256 * std::size_t{s.pixelsPerByte}, 0);
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned k = 0; k < s.pixelsPerByte; ++k) {
      s.cells[v * s.pixelsPerByte + k] =
          palette.mergedIndex[PixelOf(v, k, s.bits)];
    }
  }
}

void RowBuilder::BuildWords(SourceRows& s, const ChannelMasks& masks,
                            const PixelFormat& format, bool fourthBytes) {
  if ((format.bits == s.bits && format.masks == masks) || fourthBytes) {
    // The destination's own layout (or a conversion that would change no
    // bit), or fourth bytes kept in a destination of 32 bits that holds
    // them where the source does: the pixel bytes as they are.
    s.way = Way::Copy;
    return;
  }
  s.way = Way::Words;
  s.colors = MaskedColors(masks);
  // 8-bit channels keep their values, so where they already lie at the
  // color value's places the color is the word itself, less the bits
  // outside the masks, with an alpha of 255 where it has none.
  s.byteChannels = s.bits == BitCount::ThirtyTwo && masks.red == 0x00FF0000u &&
                   masks.green == 0x0000FF00u && masks.blue == 0x000000FFu &&
                   (masks.alpha == 0 || masks.alpha == 0xFF000000u);
  s.keep = masks.alpha == 0 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  s.set = masks.alpha == 0 ? 0xFF000000u : 0;
}

void RowBuilder::Put(unsigned source, const uint8_t* row) {
  const SourceRows& s = sources_[source];
  switch (s.way) {
    case Way::Cells:
      PutCells(s, row);
      return;
    case Way::MapShifted:
      PutShifted(s, row);
      break;
    case Way::Words:
      PutWords(s, row);
      break;
    case Way::Widen:
      Widen(row, s.width, row_ + s.at);
      break;
    case Way::Copy:
    case Way::Map:
    case Way::Expand:
      PutBytes(s, row);
      break;
  }
  // The row's bytes are final. A row of cells after it (stacked) first
  // takes over the pixel places that this one reached.
  cellsBehind_ = true;
  packPending_ = false;
}

const uint8_t* RowBuilder::Finish() {
  if (packPending_) PackRow(width_, bits_, cells_.data(), row_);
  if (lineBytes_ > 0) row_[lineBytes_ - 1] &= keep_;
  std::memset(row_ + lineBytes_, 0, stride_ - lineBytes_);
  return row_;
}

// The pixels that a source's last byte adds past its width land either
// where the right-hand row is written next or past the destination width,
// in the spill room; Finish then zeroes the pad bytes.
void RowBuilder::PutBytes(const SourceRows& s, const uint8_t* row) {
  uint8_t* out = row_ + s.at;
  switch (s.way) {
    case Way::Copy:
      std::memcpy(out, row, s.lineBytes);
      return;
    case Way::Map:
      if (s.pairs != nullptr) {
        s.pairs->Map(row, s.lineBytes, out);
      } else {
        const uint8_t* t = s.bytes.data();
        for (uint32_t j = 0; j < s.lineBytes; ++j) out[j] = t[row[j]];
      }
      return;
    case Way::Expand:
      // Destination bytes of one source byte: pixels per byte (8, 4, 2, 1)
      // times destination pixel bytes (1 for 8 bits, 3, 4).
      s.expand->Expand(row, s.lineBytes, out);
      return;
    case Way::MapShifted:
    case Way::Cells:
    case Way::Widen:
    case Way::Words:
      // Put gives these ways their own steps.
      return;
  }
}

// Only a 24- or 32-bit destination has sources converted from pixel words.
void RowBuilder::PutWords(const SourceRows& s, const uint8_t* row) {
  uint8_t* out = row_ + s.at;
  const MaskedColors& colors = s.colors;
  const uint32_t keep = s.keep, set = s.set;
  auto scaled = [&colors](uint32_t w) { return colors.ColorOf(w); };
  auto bytes = [keep, set](uint32_t w) { return (w & keep) | set; };
  const bool narrow = bits_ == BitCount::TwentyFour;
  if (s.bits == BitCount::Sixteen) {
    if (narrow) {
      ConvertWords<2, 3>(row, s.width, out, scaled);
    } else {
      ConvertWords<2, 4>(row, s.width, out, scaled);
    }
  } else if (s.byteChannels) {
    if (narrow) {
      // No alpha in the destination: the color is the word's low bytes.
      Narrow(row, s.width, out);
    } else {
      ConvertWords<4, 4>(row, s.width, out, bytes);
    }
  } else if (narrow) {
    ConvertWords<4, 3>(row, s.width, out, scaled);
  } else {
    ConvertWords<4, 4>(row, s.width, out, scaled);
  }
}

// A right-hand row starting inside a byte: it replaces the bits that the
// left row's last byte holds past its width, and its own bits past the
// destination's last byte are dropped. The bits after it stay 0, as pixel
// places that no row reaches do.
void RowBuilder::PutShifted(const SourceRows& s, const uint8_t* row) {
  uint8_t* out = row_;
  const std::size_t at = s.at;
  const unsigned shift = s.shift;
  out[at] &= static_cast<uint8_t>(0xFF00u >> shift);
  // The bytes its own bits reach: those of the rows to its right come
  // later.
  std::memset(out + at + 1, 0,
              std::min<std::size_t>(lineBytes_ - at - 1, s.lineBytes));
  for (uint32_t j = 0; j < s.lineBytes; ++j) {
    const unsigned t = s.bytes[row[j]];
    out[at + j] |= static_cast<uint8_t>(t >> shift);
    if (at + j + 1 < lineBytes_) {
      out[at + j + 1] |= static_cast<uint8_t>(t << (8 - shift));
    }
  }
}

void RowBuilder::PutCells(const SourceRows& s, const uint8_t* row) {
  if (cellsBehind_) {
    // Stacked rows only: the last row was written as bytes, and it reached
    // every pixel place of the row. Those places hold the cells that its
    // bytes unpack to, since each of its pixels is a merged index that fits
    // the destination's bit count.
    UnpackRow(width_, bits_, out_.data(), cells_.data());
    cellsBehind_ = false;
  }
  Cell* first = cells_.data() + s.firstPixel;
  const Cell* t = s.cells.data();
  switch (s.bits) {
    case BitCount::One:
      Expand<8>(t, row, s.lineBytes, first);
      break;
    case BitCount::Two:
      Expand<4>(t, row, s.lineBytes, first);
      break;
    case BitCount::Four:
      Expand<2>(t, row, s.lineBytes, first);
      break;
    case BitCount::Eight:
      for (uint32_t j = 0; j < s.lineBytes; ++j) first[j] = t[row[j]];
      break;
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      // Only paletted sources are built in the cell line (BuildCells).
      break;
  }
  packPending_ = true;
}

namespace {

// The rows of one run on their way: source rows read in place, destination
// rows built in the write buffer where they are direct, else in the
// builder and written from there.
struct RowTraffic {
  std::span<RowReader* const> sources;
  // The filler's stored row, for the entries of a layout past the sources.
  const uint8_t* fill;
  RowBuilder& rows;
  Destination& dst;
  const bool direct = rows.direct();
  // The source whose rows were being read when a step failed.
  std::size_t failed = 0;

  // Builds and writes one destination row from the next row of each
  // source in `order`. A failed read gives the reader's error (`failed`
  // names the source), Err::CantWrite when the destination fails.
  Err Row(std::span<const uint32_t> order) {
    if (direct) {
      uint8_t* out = dst.Room(rows.stride());
      if (out == nullptr) return Err::CantWrite;
      rows.BuildAt(out);
    }
    for (const uint32_t k : order) {
      const uint8_t* next = fill;
      if (k < sources.size()) {
        if (const Err err = sources[k]->NextRow(next); err != Err::Ok) {
          failed = k;
          return err;
        }
      }
      rows.Put(k, next);
    }
    // A row built in place is written already.
    const uint8_t* done = rows.Finish();
    if (!direct && dst.Write(done, rows.stride()) != Err::Ok) {
      return Err::CantWrite;
    }
    return Err::Ok;
  }

  // All rows of each source in `order` in turn; rows that are the
  // destination's byte for byte are copied as they are stored.
  Err WriteStacked(std::span<const uint32_t> order) {
    for (const uint32_t k : order) {
      if (rows.Verbatim(k)) {
        const Err err =
            dst.CopyRows(*sources[k], sources[k]->geometry().height());
        if (err == Err::Ok) continue;
        // Any failure but the destination's is the source's.
        if (err != Err::CantWrite) failed = k;
        return err;
      }
      for (uint32_t r = 0; r < sources[k]->geometry().height(); ++r) {
        if (const Err err = Row(order.subspan(&k - order.data(), 1));
            err != Err::Ok) {
          return err;
        }
      }
    }
    return Err::Ok;
  }

  // Bands of `columns` sources side by side, `height` rows each: one row of
  // every source of the band, from left to right, per destination row.
  Err WriteBands(std::span<const uint32_t> order, uint32_t columns,
                 uint32_t height) {
    for (std::size_t band = 0; band < order.size(); band += columns) {
      const auto row = order.subspan(band, columns);
      for (uint32_t r = 0; r < height; ++r) {
        if (const Err err = Row(row); err != Err::Ok) return err;
      }
    }
    return Err::Ok;
  }
};

}  // namespace

Err WeldLaidRows(const WeldLayout& layout, std::span<RowReader* const> sources,
                 RowBuilder& rows, Destination& dst, std::size_t& failed) {
  // Rows 0 pixels wide (16-, 24- and 32-bit sources only) have no bytes to
  // read or write, however many there are.
  if (rows.stride() == 0) return Err::Ok;
  for (RowReader* s : sources) s->SeekRow(0, s->geometry().height());
  RowTraffic traffic{sources, layout.fill, rows, dst};
  const Err err =
      layout.stacked
          ? traffic.WriteStacked(layout.order)
          : traffic.WriteBands(layout.order, layout.columns, layout.height);
  failed = traffic.failed;
  return err;
}

}  // namespace pix::weld
