// SPDX-License-Identifier: MIT
#include "census.hpp"

#include <algorithm>

#include "bytes.hpp"
#include "fourth_bytes.hpp"
#include "source_geometry.hpp"

namespace pix::slim {

namespace {

// Rows of at least this many bytes are marked through a table of the byte
// values they hold, which costs a fixed 1 KB of clearing and folding per
// row: paid for many times over by rows this wide.
constexpr uint32_t kWideRow = 1024;

}  // namespace

void IndexCensus::MarkByte(BitCount bits, uint8_t b) {
  switch (bits) {
    case BitCount::One:
      for (int shift = 7; shift >= 0; --shift) Mark((b >> shift) & 1);
      break;
    case BitCount::Two:
      for (int shift = 6; shift >= 0; shift -= 2) Mark((b >> shift) & 3);
      break;
    case BitCount::Four:
      Mark(b >> 4);
      Mark(b & 15);
      break;
    case BitCount::Eight:
      Mark(b);
      break;
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      // MarkRow takes no such rows.
      break;
  }
}

void IndexCensus::MarkRow(BitCount bits, const uint8_t* row, uint32_t bytes) {
  if (LayoutOf(bits) != PixelLayout::Indexed) return;
  if (valueDone_.way() != VectorWay::Portable) {
    // Vectors test a row's bytes against the values met so far many at a
    // time; only a value met for the first time stops the search, at most
    // 256 times in all.
    for (std::size_t k = valueDone_.FindMissing(row, 0, bytes); k < bytes;
         k = valueDone_.FindMissing(row, k + 1, bytes)) {
      valueDone_.Add(row[k]);
      MarkByte(bits, row[k]);
    }
    return;
  }
  if (bytes < kWideRow) {
    for (uint32_t k = 0; k < bytes; ++k) {
      const uint8_t b = row[k];
      if (valueDone_.Has(b)) continue;
      valueDone_.Add(b);
      MarkByte(bits, b);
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
    const uint64_t w = Load64(row + k);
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
    if (valueDone_.Has(static_cast<uint8_t>(v))) continue;
    valueDone_.Add(static_cast<uint8_t>(v));
    MarkByte(bits, static_cast<uint8_t>(v));
  }
}

void IndexCensus::MarkPixels(BitCount bits, const uint8_t* row,
                             uint32_t pixels) {
  if (LayoutOf(bits) != PixelLayout::Indexed) return;
  const uint32_t bitsPerPixel = BitsOf(bits);
  const uint64_t used = uint64_t{pixels} * bitsPerPixel;
  const auto whole = static_cast<uint32_t>(used / 8);
  MarkRow(bits, row, whole);
  // The pixels of a byte that they fill only in part are marked one by one,
  // leftmost in the highest bits; the byte's value is not one met, as its
  // other positions mark nothing.
  const uint32_t mask = (1u << bitsPerPixel) - 1;
  for (uint32_t k = 0; k < used % 8 / bitsPerPixel; ++k) {
    Mark(row[whole] >> (8 - bitsPerPixel * (k + 1)) & mask);
  }
}

void ColorCensus::AddRow(const uint8_t* row, uint32_t width) {
  uint32_t n = count_;
  if (n >= kLimit || width == 0) return;
  if (known_.way() != VectorWay::Portable) {
    AddRuns(row, width);
    return;
  }
  // Neighbouring pixels often share a color, and the one met last is
  // always in the census already: once a pixel repeats the one before, the
  // rest of its run is passed over at once. kNone is no color, so the first
  // pixel never matches it.
  uint32_t last = ColorPositions::kNone;
  auto add = [&](uint32_t c) {
    last = c;
    if (!positions_.Insert(c, n)) return false;
    colors_[n] = c;
    return ++n == kLimit;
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
    if (add(c)) break;
  }
  if (n < kLimit && x < width) {
    const uint32_t c = PixelColor(row + 3 * std::size_t{x});
    if (c != last) add(c);
  }
  count_ = n;
}

void ColorCensus::AddRuns(const uint8_t* row, uint32_t width) {
  uint32_t n = count_;
  // Only a pixel that begins a run can hold a color not met before, so the
  // census takes the colors of the runs in their order; the groups of them
  // that the cache holds already it passes over.
  StretchRuns runs;
  const uint32_t* starts = runs.starts.data();
  for (uint32_t from = 0, pixels = 0; from < width; from += pixels) {
    // From + pixels never passes the width, so no count wraps round.
    pixels = std::min(StretchRuns::kPixels, width - from);
    const uint32_t k =
        known_.FindRuns(row + 3 * std::size_t{from}, pixels, runs);
    const bool room = known_.ForEachMissed(starts, k, nullptr, [&](uint32_t j) {
      known_.Put(starts[j], 0);
      if (!positions_.Insert(starts[j], n)) return true;
      colors_[n] = starts[j];
      return ++n < kLimit;
    });
    if (!room) break;
  }
  count_ = n;
}

void WordCensus::Start(const PixelFormat& format, bool opaque) {
  const ChannelMasks& m = format.masks;
  // In 64 bits, so that a 32-bit pixel's ones do not overflow.
  const auto pixelBits =
      static_cast<uint32_t>((uint64_t{1} << BitsOf(format.bits)) - 1);
  rule_ = WordRule{};
  rule_.bits = format.bits;
  rule_.channels = m.red | m.green | m.blue;
  outside_ = pixelBits & ~(rule_.channels | m.alpha);
  rule_.fixed = outside_ | (opaque ? 0 : m.alpha);
  rule_.value = opaque ? 0 : m.alpha;
  emptyFourth_ = format.bits == BitCount::ThirtyTwo && !format.bitFields;
  if (opaque && emptyFourth_) {
    // --opaque: what the fourth bytes hold is an alpha read as 255, so
    // they bind nothing.
    outside_ &= 0x00FFFFFFu;
    rule_.fixed &= 0x00FFFFFFu;
    emptyFourth_ = false;
  }
  started_ = false;
  convertible_ = true;
  count_ = 0;
  positions_.Clear();
  known_.Clear();
}

void WordCensus::AddRow(const uint8_t* row, uint32_t width) {
  if (!convertible_ || width == 0) return;
  switch (rule_.bits) {
    case BitCount::Sixteen:
      AddWords<2>(row, width);
      break;
    case BitCount::ThirtyTwo:
      if (started_ && count_ < kLimit && rule_.channels == kColorBytes &&
          known_.way() != VectorWay::Portable && AddKeyRuns(row, width)) {
        break;
      }
      AddWords<4>(row, width);
      break;
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
    case BitCount::Eight:
    case BitCount::TwentyFour:
    case BitCount::SixtyFour:
      // Start takes pixel words of 16 and 32 bits only.
      break;
  }
}

bool WordCensus::AddKeyRuns(const uint8_t* row, uint32_t width) {
  // As in ColorCensus::AddRuns, the keys of the runs in their order; a row
  // left to AddWords is walked again from its first pixel, which finds the
  // keys of the stretches before as held already, in the same order.
  uint32_t n = count_;
  StretchRuns runs;
  const uint32_t* starts = runs.starts.data();
  bool whole = true;
  for (uint32_t from = 0, pixels = 0; whole && from < width; from += pixels) {
    // From + pixels never passes the width, so no count wraps round.
    pixels = std::min(StretchRuns::kPixels, width - from);
    const uint32_t k = known_.FindWordRuns(row + 4 * std::size_t{from}, pixels,
                                           rule_.fixed, rule_.value, runs);
    if (k == ColorCache::kBroken) {
      whole = false;
      break;
    }
    whole = known_.ForEachMissed(starts, k, nullptr, [&](uint32_t j) {
      known_.Put(starts[j], 0);
      if (!positions_.Insert(starts[j], n)) return true;
      keys_[n] = starts[j];
      return ++n < kLimit;
    });
  }
  count_ = n;
  return whole;
}

template <unsigned kBytes>
void WordCensus::AddWords(const uint8_t* row, uint32_t width) {
  if (!started_) {
    rule_.value |= PixelWord<kBytes>(row) & outside_;
    started_ = true;
    // Fourth bytes of one value hold nothing only where it is 0 or 255.
    if (emptyFourth_ && !EmptyFourthByte(rule_.value >> 24)) {
      convertible_ = false;
      return;
    }
  }
  uint32_t n = count_;
  uint32_t x = 0;
  if (n < kLimit) {
    // A pixel that repeats the one before is in the census already and
    // passed the rule, and so is a stretch of 16 bytes of such pixels. The
    // complement of the first word never matches it, nor does a stretch
    // that holds the first pixel.
    constexpr uint32_t kRun = kWordsInSixteenBytes<kBytes>;
    uint32_t last = ~PixelWord<kBytes>(row);
    uint64_t repeated = RepeatedWord<kBytes>(last);
    for (; x < width; ++x) {
      const uint8_t* p = row + kBytes * std::size_t{x};
      if (width - x >= kRun && SixteenBytesRepeat(p, repeated)) {
        x += kRun - 1;
        continue;
      }
      const uint32_t w = PixelWord<kBytes>(p);
      if (w == last) continue;
      last = w;
      repeated = RepeatedWord<kBytes>(w);
      if (!rule_.Convertible(w)) {
        convertible_ = false;
        break;
      }
      if (positions_.Insert(w & rule_.channels, n)) {
        keys_[n] = w & rule_.channels;
        if (++n == kLimit) {
          ++x;
          break;
        }
      }
    }
    count_ = n;
  }
  if (!convertible_ || x == width || kBytes == 2) return;
  // Past the census only the rule counts: a 32-bit source that keeps it
  // becomes 24-bit. The differences are gathered without a branch.
  uint32_t differ = 0;
  for (; x < width; ++x) {
    const uint32_t w = PixelWord<kBytes>(row + kBytes * std::size_t{x});
    differ |= (w & rule_.fixed) ^ rule_.value;
  }
  if (differ != 0) convertible_ = false;
}

}  // namespace pix::slim
