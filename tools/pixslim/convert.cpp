// SPDX-License-Identifier: MIT
#include "convert.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "bmp.hpp"

namespace pix::slim {

namespace {

// Sets the bytes dst[from..to) to `v` with as few stores as it takes: the
// first and last word of the stretch overlap where it is no whole number
// of words, so no byte outside it is touched. Every byte of a stored word
// is v, so the words' byte order does not matter.
void FillRun(uint8_t* dst, uint32_t from, uint32_t to, uint8_t v) {
  const uint32_t len = to - from;
  uint8_t* p = dst + from;
  if (len >= 8) {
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

// Writes the `n` destination bytes that the source bytes from `src` on
// give, `kRatio` of them each, through the byte table `bits`
// (IndexRowConverter's): the entries' bits 0 to 7 packed first entry
// highest. Returns the entries ORed together, so that a flag above them
// shows.
template <uint32_t kRatio>
uint32_t GatherBytes(const uint16_t* bits, const uint8_t* src, uint32_t n,
                     uint8_t* dst) {
  constexpr uint32_t kShift = 8 / kRatio;
  uint32_t flags = 0;
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < kRatio; ++k) {
      const uint32_t entry = bits[src[j * kRatio + k]];
      flags |= entry;
      v = v << kShift | entry;
    }
    dst[j] = static_cast<uint8_t>(v);
  }
  return flags;
}

// True when one of the pixels of `kBits` (1 or 4) in the `n` bytes at `p`
// has every bit set. Eight bytes at a time: w & w >> 1 & w >> 2 & w >> 3
// has bit i set where the four bits from i on are all set, so the lowest
// bit of each 4-bit pixel tells of that pixel; pixels never span two bytes,
// so the bytes' order in the word does not matter.
template <BitCount kBits>
bool HoldsAllOnesPixel(const uint8_t* p, uint32_t n) {
  static_assert(kBits == BitCount::One || kBits == BitCount::Two ||
                kBits == BitCount::Four);
  auto fold = [](uint64_t w) -> uint64_t {
    if constexpr (kBits == BitCount::Four) {
      return w & w >> 1 & w >> 2 & w >> 3 & 0x1111111111111111u;
    } else if constexpr (kBits == BitCount::Two) {
      // The same for pairs: the low bit of a pair that has both set.
      return w & w >> 1 & 0x5555555555555555u;
    } else {
      return w;
    }
  };
  uint64_t found = 0;
  uint32_t k = 0;
  for (; n - k >= 8; k += 8) found |= fold(Load64(p + k));
  uint64_t tail = 0;
  for (uint32_t i = 0; k + i < n; ++i) tail |= uint64_t{p[k + i]} << 8 * i;
  return (found | fold(tail)) != 0;
}

// The same for palette indices of `bits`; 8-bit pixels are bytes of 0xFF,
// which memchr finds fastest. Bytes of 16-, 24- and 32-bit pixels hold no
// index.
bool HoldsAllOnesPixel(const uint8_t* p, uint32_t n, BitCount bits) {
  switch (bits) {
    case BitCount::Eight:
      return std::memchr(p, 0xFF, n) != nullptr;
    case BitCount::Four:
      return HoldsAllOnesPixel<BitCount::Four>(p, n);
    case BitCount::Two:
      return HoldsAllOnesPixel<BitCount::Two>(p, n);
    case BitCount::One:
      return HoldsAllOnesPixel<BitCount::One>(p, n);
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      break;
  }
  return false;
}

// The values of the pixels of one row, kept by the row's conversion: the
// position of a pixel's color, or 0 where none matches, which marks the
// row as holding a color that the palette lacks. Neighbouring pixels often
// share a color, so the last lookup is kept.
class PixelValues {
 public:
  explicit PixelValues(const ColorPositions& positions)
      : positions_(positions) {}

  uint32_t Of(uint32_t color) {
    if (color != lastColor_) {
      lastColor_ = color;
      const uint32_t pos = positions_.Find(color);
      missed_ |= pos == ColorPositions::kNone;
      lastValue_ = pos != ColorPositions::kNone ? pos : 0;
    }
    return lastValue_;
  }
  // The value of pixel x of a 24-bit row of `width` pixels.
  uint32_t At(const uint8_t* row, uint32_t x, uint32_t width) {
    return Of(RowColor(row, x, width));
  }
  // True when `color` is the color looked up last, whose value is last().
  bool Repeats(uint32_t color) const { return color == lastColor_; }
  uint32_t last() const { return lastValue_; }
  // True once a color was not found.
  bool missed() const { return missed_; }

 private:
  const ColorPositions& positions_;
  // kNone is no color, so the first pixel never matches it.
  uint32_t lastColor_ = ColorPositions::kNone;
  uint32_t lastValue_ = 0;
  bool missed_ = false;
};

// The destination bytes of a row of 8 bits per pixel: a pixel that repeats
// the one before fills the rest of its run at once; every pixel but the
// last is read as a word.
bool PackEightBits(const ColorPositions& positions, const uint8_t* row,
                   uint32_t width, uint8_t* dst) {
  PixelValues values(positions);
  uint32_t x = 0;
  while (x + 1 < width) {
    const uint32_t color = WordColor(row + 3 * std::size_t{x});
    if (values.Repeats(color)) {
      const uint32_t runEnd = RunEnd(row, x + 1, width);
      FillRun(dst, x, runEnd, static_cast<uint8_t>(values.last()));
      x = runEnd;
      continue;
    }
    dst[x++] = static_cast<uint8_t>(values.Of(color));
  }
  if (x < width) {
    dst[x] =
        static_cast<uint8_t>(values.Of(PixelColor(row + 3 * std::size_t{x})));
  }
  return !values.missed();
}

// The value of each of the `n` (at most StretchRuns::kPixels) stored
// 24-bit pixels at `pixels`, in a vector way, to out[0] onwards: the colors
// of their runs are looked up in `cache`, a group of them that it does not
// hold through `values`, and each pixel takes its run's value. `out` may be
// `pixels` itself.
void RunValues(const ColorCache& cache, PixelValues& values,
               const uint8_t* pixels, uint32_t n, StretchRuns& runs,
               uint8_t* out) {
  const uint32_t k = cache.FindRuns(pixels, n, runs);
  const uint32_t* starts = runs.starts.data();
  uint8_t* v = runs.runValues();
  cache.ForEachMissed(starts, k, v, [&](uint32_t j) {
    v[j] = static_cast<uint8_t>(values.Of(starts[j]));
    return true;
  });
  cache.Spread(runs, n, out);
}

// PackEightBits in a vector way, a stretch at a time. A stretch's source
// bytes are all read before its destination bytes are written, which lie
// before the source bytes of every stretch after it.
bool PackEightBitsByRuns(const ColorCache& cache,
                         const ColorPositions& positions, const uint8_t* row,
                         uint32_t width, uint8_t* dst) {
  PixelValues values(positions);
  StretchRuns runs;
  for (uint32_t from = 0, n = 0; from < width; from += n) {
    // From + n never passes the width, so no count wraps round.
    n = std::min(StretchRuns::kPixels, width - from);
    RunValues(cache, values, row + 3 * std::size_t{from}, n, runs, dst + from);
  }
  return !values.missed();
}

// Packs the `n` values of a stretch (each below 2^bits) into destination
// bytes of `bits` (1, 2 or 4) bits a pixel at `out`, the leftmost pixel in
// the most significant bits; the bits after the last value are 0.
inline void PackStretch(const uint8_t* values, uint32_t n, uint32_t bits,
                        uint8_t* out) {
  const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
  for (uint32_t j = 0; j < (n + perByte - 1) / perByte; ++j) {
    uint32_t v = 0;
    for (uint32_t k = perByte * j; k < perByte * (j + 1); ++k) {
      v = v << bits | (k < n ? values[k] & mask : 0);
    }
    out[j] = static_cast<uint8_t>(v);
  }
}

// PackSmallPixels in a vector way: the values of a stretch as
// PackEightBitsByRuns finds them, then packed. A stretch is a whole number
// of destination bytes.
template <BitCount kCount>
bool PackSmallPixelsByRuns(const ColorCache& cache,
                           const ColorPositions& positions, const uint8_t* row,
                           uint32_t width, uint8_t* dst) {
  constexpr uint32_t kBits = BitsOf(kCount);
  constexpr uint32_t kPerByte = 8 / kBits;
  PixelValues values(positions);
  StretchRuns runs;
  std::array<uint8_t, StretchRuns::kPixels> stretch;
  for (uint32_t from = 0, n = 0; from < width; from += n) {
    // From + n never passes the width, so no count wraps round.
    n = std::min(StretchRuns::kPixels, width - from);
    RunValues(cache, values, row + 3 * std::size_t{from}, n, runs,
              stretch.data());
    PackStretch(stretch.data(), n, kBits, dst + from / kPerByte);
  }
  return !values.missed();
}

// The destination bytes of a row of kBits (1 or 4) bits per pixel, the
// leftmost pixel in the most significant bits; the bits after the last
// pixel are 0.
template <BitCount kCount>
bool PackSmallPixels(const ColorPositions& positions, const uint8_t* row,
                     uint32_t width, uint8_t* dst) {
  constexpr uint32_t kBits = BitsOf(kCount);
  constexpr uint32_t kPerByte = 8 / kBits, kMask = (1u << kBits) - 1;
  PixelValues values(positions);
  const uint32_t bytes = LineBytes(width, kCount);
  for (uint32_t j = 0; j < bytes; ++j) {
    uint32_t v = 0;
    for (uint32_t x = kPerByte * j; x < kPerByte * (j + 1); ++x) {
      v = v << kBits | (x < width ? values.At(row, x, width) & kMask : 0);
    }
    dst[j] = static_cast<uint8_t>(v);
  }
  return !values.missed();
}

// The values of the pixels of one row of `kBytes`-byte words, kept by the
// row's conversion: the position of a word's channel bits, or 0 where the
// word breaks the rule or none matches, which marks the row as holding a
// pixel that the analysis did not count. Neighbouring pixels often share a
// word, so the last lookup is kept.
template <unsigned kBytes>
class WordValues {
 public:
  WordValues(const WordRule& rule, const WordPositions& positions,
             const uint8_t* row)
      : rule_(rule),
        positions_(positions),
        // The complement of the first word never matches it, nor does a
        // stretch that holds the first pixel.
        lastWord_(~PixelWord<kBytes>(row)),
        repeated_(RepeatedWord<kBytes>(lastWord_)),
        row_(row) {}

  // True when the kWordsInSixteenBytes pixels from x on all repeat the word
  // looked up last, whose value is last().
  bool RunAt(uint32_t x) const {
    return SixteenBytesRepeat(row_ + kBytes * std::size_t{x}, repeated_);
  }
  uint32_t last() const { return lastValue_; }

  // The value of pixel x.
  uint32_t At(uint32_t x) {
    const uint32_t w = PixelWord<kBytes>(row_ + kBytes * std::size_t{x});
    if (w != lastWord_) {
      lastWord_ = w;
      repeated_ = RepeatedWord<kBytes>(w);
      const uint32_t pos = rule_.Convertible(w)
                               ? positions_.Find(w & rule_.channels)
                               : WordPositions::kNone;
      missed_ |= pos == WordPositions::kNone;
      lastValue_ = pos != WordPositions::kNone ? pos : 0;
    }
    return lastValue_;
  }
  bool missed() const { return missed_; }

 private:
  const WordRule& rule_;
  const WordPositions& positions_;
  uint32_t lastWord_;
  uint64_t repeated_;
  uint32_t lastValue_ = 0;
  const uint8_t* row_;
  bool missed_ = false;
};

// The destination bytes of a row of `kBytes`-byte words at `destBits` (1,
// 4 or 8); the bits after the last pixel are 0.
template <unsigned kBytes>
bool PackWords(const WordRule& rule, const WordPositions& positions,
               const uint8_t* row, uint32_t width, BitCount destBits,
               uint8_t* dst) {
  WordValues<kBytes> values(rule, positions, row);
  switch (destBits) {
    case BitCount::Eight: {
      // A stretch of 16 bytes that repeats the last word takes its value
      // at once.
      constexpr uint32_t kRun = kWordsInSixteenBytes<kBytes>;
      for (uint32_t x = 0; x < width;) {
        if (width - x >= kRun && values.RunAt(x)) {
          std::memset(dst + x, static_cast<int>(values.last()), kRun);
          x += kRun;
          continue;
        }
        dst[x] = static_cast<uint8_t>(values.At(x));
        ++x;
      }
      break;
    }
    case BitCount::Four:
      for (uint32_t j = 0; j < LineBytes(width, BitCount::Four); ++j) {
        const uint32_t left = values.At(2 * j);
        const uint32_t right = 2 * j + 1 < width ? values.At(2 * j + 1) : 0;
        dst[j] = static_cast<uint8_t>(left << 4 | right);
      }
      break;
    case BitCount::One:
      for (uint32_t j = 0; j < LineBytes(width, BitCount::One); ++j) {
        uint32_t v = 0;
        for (uint32_t x = 8 * j; x < 8 * j + 8; ++x) {
          v = v << 1 | (x < width ? values.At(x) & 1 : 0);
        }
        dst[j] = static_cast<uint8_t>(v);
      }
      break;
    case BitCount::Two:
      // No destination of 2 bits is made.
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      // No palette: nothing to look up.
      break;
  }
  return !values.missed();
}

// The value of each of the `n` (at most StretchRuns::kPixels) 32-bit words
// at `words` that keep `rule`, whose channels are their low three bytes, in
// a vector way, to out[0] onwards, as RunValues finds those of pixels: a
// key that `cache` lacks is looked up in `positions` (0 and `missed` set
// where it is not there). False, with nothing written, where a word breaks
// the rule.
bool KeyValues(const ColorCache& cache, const WordRule& rule,
               const WordPositions& positions, const uint8_t* words, uint32_t n,
               StretchRuns& runs, uint8_t* out, bool& missed) {
  const uint32_t k = cache.FindWordRuns(words, n, rule.fixed, rule.value, runs);
  if (k == ColorCache::kBroken) return false;
  const uint32_t* starts = runs.starts.data();
  uint8_t* v = runs.runValues();
  cache.ForEachMissed(starts, k, v, [&](uint32_t j) {
    const uint32_t pos = positions.Find(starts[j]);
    missed = missed || pos == WordPositions::kNone;
    v[j] = static_cast<uint8_t>(pos != WordPositions::kNone ? pos : 0);
    return true;
  });
  cache.Spread(runs, n, out);
  return true;
}

// PackWords of 32-bit words in a vector way, a stretch at a time, through
// KeyValues: 1 when every word found its place, 0 when one did not, -1 when
// a word breaks the rule, where the row is left to PackWords (the bytes
// written are of no use). A stretch is a whole number of destination bytes.
int PackWordsByRuns(const ColorCache& cache, const WordRule& rule,
                    const WordPositions& positions, const uint8_t* row,
                    uint32_t width, BitCount destBits, uint8_t* dst) {
  const uint32_t bits = BitsOf(destBits);
  const uint32_t perByte = 8 / bits;
  bool missed = false;
  StretchRuns runs;
  std::array<uint8_t, StretchRuns::kPixels> stretch;
  for (uint32_t from = 0, n = 0; from < width; from += n) {
    // From + n never passes the width, so no count wraps round.
    n = std::min(StretchRuns::kPixels, width - from);
    // 8-bit values go straight to the row, smaller ones are packed.
    const bool packed = destBits != BitCount::Eight;
    if (!KeyValues(cache, rule, positions, row + 4 * std::size_t{from}, n, runs,
                   packed ? stretch.data() : dst + from, missed)) {
      return -1;
    }
    if (packed) PackStretch(stretch.data(), n, bits, dst + from / perByte);
  }
  return missed ? 0 : 1;
}

// Stores the blue, green and red bytes of `color` at `p`.
void StoreColor(uint8_t* p, uint32_t color) {
  p[0] = static_cast<uint8_t>(color);
  p[1] = static_cast<uint8_t>(color >> 8);
  p[2] = static_cast<uint8_t>(color >> 16);
}

}  // namespace

namespace {

// The indices of source byte `v`, `from` bits each and the first in the high
// bits, mapped through `indexMap` to `to` bits each in the same order. An
// index `counted` has not marked becomes `uncountedValue` and sets
// `uncounted` to 1.
uint32_t PackByte(uint32_t v, unsigned from, unsigned to,
                  const uint16_t* indexMap, const IndexCensus* counted,
                  uint32_t uncountedValue, uint32_t& uncounted) {
  const uint32_t srcMask = (1u << from) - 1;
  const uint32_t destMask = (1u << to) - 1;
  uint32_t bits = 0;
  for (int shift = 8 - static_cast<int>(from); shift >= 0;
       shift -= static_cast<int>(from)) {
    const uint32_t index = (v >> shift) & srcMask;
    const bool known = counted == nullptr || counted->Marked(index);
    uncounted |= known ? 0 : 1;
    bits = bits << to | (known ? indexMap[index] & destMask : uncountedValue);
  }
  return bits;
}

}  // namespace

Err IndexRowConverter::Reserve() {
  try {
    if (!pairs_) pairs_ = std::make_unique<PairTable>();
  } catch (const std::bad_alloc&) {
    return Err::NoMemory;
  }
  return Err::Ok;
}

void IndexRowConverter::Build(const uint16_t* indexMap, BitCount srcBits,
                              BitCount destBits, const IndexCensus* counted) {
  const unsigned from = BitsOf(srcBits);
  const unsigned to = BitsOf(destBits);
  ratio_ = from / to;
  bitsPerSourceByte_ = 8 / ratio_;
  srcBitsPerPixel_ = from;
  destBits_ = destBits;
  counting_ = counted != nullptr;
  // A byte map has no room for a flag: there the index not counted
  // becomes all ones, which the converted row then shows.
  const uint32_t uncountedValue = ratio_ == 1 ? (1u << to) - 1 : 0;
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t uncounted = 0;
    const uint32_t bits =
        PackByte(v, from, to, indexMap, counted, uncountedValue, uncounted);
    byteBits_[v] = static_cast<uint16_t>(bits | uncounted << 8);
  }
  if (ratio_ == 1) {
    std::array<uint8_t, 256> map{};
    for (uint32_t v = 0; v < 256; ++v) {
      map[v] = static_cast<uint8_t>(byteBits_[v]);
    }
    pairs_->Build(map.data());
  }
}

bool IndexRowConverter::Convert(const uint8_t* src, uint32_t srcBytes,
                                uint8_t* dst, uint32_t destBytes) const {
  if (ratio_ == 1) {
    pairs_->Map(src, destBytes, dst);
    return !counting_ || !HoldsAllOnesPixel(dst, destBytes, destBits_);
  }
  // Destination byte j gathers source bytes j*ratio onwards; those lie at
  // or after j, so converting in place never reads a byte already written.
  // The flag in bit 8 of an entry is shifted past the destination byte by
  // the entries after it, or cut off with the byte, so it only needs
  // gathering. The destination bytes whose source bytes all lie in the row
  // go through a loop of their ratio, the last one, which may lack some,
  // through the general loop.
  const uint32_t whole = std::min(destBytes, srcBytes / ratio_);
  uint32_t flags = 0;
  switch (ratio_) {
    case 2:
      flags = GatherBytes<2>(byteBits_.data(), src, whole, dst);
      break;
    case 4:
      flags = GatherBytes<4>(byteBits_.data(), src, whole, dst);
      break;
    default:
      flags = GatherBytes<8>(byteBits_.data(), src, whole, dst);
      break;
  }
  for (uint32_t j = whole; j < destBytes; ++j) {
    uint32_t v = 0;
    for (uint32_t i = j * ratio_; i < (j + 1) * ratio_; ++i) {
      const uint32_t entry = i < srcBytes ? byteBits_[src[i]] : 0u;
      flags |= entry;
      v = v << bitsPerSourceByte_ | entry;
    }
    dst[j] = static_cast<uint8_t>(v);
  }
  return (flags & 0x100) == 0;
}

bool IndexRowConverter::ConvertPixels(const uint8_t* src, uint32_t pixels,
                                      uint8_t* dst, uint32_t destBytes) const {
  const uint64_t used = uint64_t{pixels} * srcBitsPerPixel_;
  const auto whole = static_cast<uint32_t>(used / 8);
  const auto left = static_cast<uint32_t>(used % 8 / srcBitsPerPixel_);
  if (left == 0) return Convert(src, whole, dst, destBytes);
  // The byte that the pixels fill in part, read before a conversion in
  // place can write over it. Its other positions take the value of its
  // first pixel, so that its table entry reports what its pixels hold and
  // nothing else; their destination bits are cut off.
  const uint8_t last = src[whole];
  const uint32_t mask = (1u << srcBitsPerPixel_) - 1;
  uint32_t filled = 0;
  for (uint32_t k = 0; k < 8u / srcBitsPerPixel_; ++k) {
    const uint32_t at = k < left ? k : 0;
    filled = filled << srcBitsPerPixel_ |
             (last >> (8 - srcBitsPerPixel_ * (at + 1)) & mask);
  }
  // The whole bytes: with a byte map each is its own destination byte;
  // gathered, the positions from the part-filled byte on come out 0.
  const bool counted =
      Convert(src, whole, dst, ratio_ == 1 ? whole : destBytes);
  const uint32_t entry = byteBits_[filled];
  const uint32_t keep = left * BitsOf(destBits_);
  const uint32_t bits =
      entry >> (bitsPerSourceByte_ - keep) & ((1u << keep) - 1);
  // The byte's pixels lie in destination byte whole / ratio_, after the
  // bits of the whole / ratio_ * ratio_ source bytes before them there.
  uint8_t& out = dst[whole / ratio_];
  if (ratio_ == 1) out = 0;
  out |= static_cast<uint8_t>(
      bits << (8 - keep - whole % ratio_ * bitsPerSourceByte_));
  return counted && (entry & 0x100) == 0;
}

void ColorRowConverter::Build(const uint32_t* palette, uint32_t n) {
  positions_.Clear();
  // Inserting in palette order keeps the first of equal colors.
  const uint32_t count = std::min(n, ColorPositions::kCapacity);
  for (uint32_t j = 0; j < count; ++j) positions_.Insert(palette[j], j);
  if (cache_.way() != VectorWay::Portable) cache_.Fill(palette, count);
}

bool ColorRowConverter::Convert(const uint8_t* row, uint32_t width,
                                BitCount destBits, uint8_t* dst) const {
  if (width == 0) return true;
  // Each destination byte is written only after the source bytes of its
  // pixels have been read, and lies before every later pixel's bytes, so
  // `dst` may be `row`.
  if (cache_.way() != VectorWay::Portable) {
    switch (destBits) {
      case BitCount::Eight:
        return PackEightBitsByRuns(cache_, positions_, row, width, dst);
      case BitCount::Four:
        return PackSmallPixelsByRuns<BitCount::Four>(cache_, positions_, row,
                                                     width, dst);
      case BitCount::One:
        return PackSmallPixelsByRuns<BitCount::One>(cache_, positions_, row,
                                                    width, dst);
      case BitCount::Two:
      case BitCount::Sixteen:
      case BitCount::TwentyFour:
      case BitCount::ThirtyTwo:
      case BitCount::SixtyFour:
        // Nothing to look up, as below.
        break;
    }
  }
  switch (destBits) {
    case BitCount::Eight:
      return PackEightBits(positions_, row, width, dst);
    case BitCount::Four:
      return PackSmallPixels<BitCount::Four>(positions_, row, width, dst);
    case BitCount::One:
      return PackSmallPixels<BitCount::One>(positions_, row, width, dst);
    case BitCount::Two:
      // No destination of 2 bits is made.
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      // No palette: nothing to look up.
      break;
  }
  return true;
}

void WordRowConverter::Build(const WordRule& rule, const uint32_t* keys,
                             const uint32_t* positions, uint32_t n) {
  rule_ = rule;
  positions_.Clear();
  const uint32_t count = std::min(n, WordPositions::kCapacity);
  for (uint32_t j = 0; j < count; ++j) positions_.Insert(keys[j], positions[j]);
  cached_ = rule.bits == BitCount::ThirtyTwo && rule.channels == kColorBytes &&
            cache_.way() != VectorWay::Portable;
  if (cached_) cache_.Fill(keys, positions, count);
}

bool WordRowConverter::Convert(const uint8_t* row, uint32_t width,
                               BitCount destBits, uint8_t* dst) const {
  if (width == 0) return true;
  switch (rule_.bits) {
    case BitCount::Sixteen:
      return PackWords<2>(rule_, positions_, row, width, destBits, dst);
    case BitCount::ThirtyTwo:
      if (cached_ &&
          (destBits == BitCount::Eight || destBits == BitCount::Four ||
           destBits == BitCount::One)) {
        const int found = PackWordsByRuns(cache_, rule_, positions_, row, width,
                                          destBits, dst);
        if (found >= 0) return found == 1;
      }
      return PackWords<4>(rule_, positions_, row, width, destBits, dst);
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
    case BitCount::Eight:
    case BitCount::TwentyFour:
    case BitCount::SixtyFour:
      // Build takes the rule of 16- and 32-bit pixel words only.
      break;
  }
  return true;
}

void IndexWidener::Build(const uint16_t* indexMap, const uint32_t* palette,
                         BitCount srcBits, BitCount destBits,
                         const IndexCensus* counted) {
  srcBitsPerPixel_ = BitsOf(srcBits);
  const unsigned perByte = PixelsPerByte(srcBits);
  const unsigned destBitsPerPixel = BitsOf(destBits);
  // More destination bits than source bits: a source byte's pixels fill
  // whole destination bytes.
  chunk_ = perByte * destBitsPerPixel / 8;
  for (unsigned i = 0; i < 256; ++i) {
    uncountedIndex_[i] = counted != nullptr && !counted->Marked(i);
  }
  for (unsigned v = 0; v < 256; ++v) {
    uint8_t* out = &bytes_[v * chunk_];
    std::memset(out, 0, chunk_);
    bool uncounted = false;
    for (unsigned k = 0; k < perByte; ++k) {
      const unsigned shift = 8 - srcBitsPerPixel_ * (k + 1);
      const unsigned index = (v >> shift) & ((1u << srcBitsPerPixel_) - 1);
      uncounted = uncounted || uncountedIndex_[index];
      const uint16_t mapped = indexMap[index];
      if (destBits == BitCount::TwentyFour) {
        const uint32_t color = palette[mapped];
        out[3 * k] = static_cast<uint8_t>(color);
        out[3 * k + 1] = static_cast<uint8_t>(color >> 8);
        out[3 * k + 2] = static_cast<uint8_t>(color >> 16);
      } else {
        // Pixel k's bits, leftmost pixel highest.
        const unsigned bit = destBitsPerPixel * k;
        out[bit / 8] |=
            static_cast<uint8_t>((mapped & ((1u << destBitsPerPixel) - 1))
                                 << (8 - destBitsPerPixel - bit % 8));
      }
    }
    uncountedByte_[v] = uncounted;
  }
}

bool IndexWidener::Convert(const uint8_t* src, uint32_t pixels, uint8_t* dst,
                           uint32_t destBytes) const {
  const uint32_t perByte = 8 / srcBitsPerPixel_;
  const uint32_t whole = pixels / perByte;
  bool counted = true;
  for (uint32_t j = 0; j < whole; ++j) {
    std::memcpy(dst + std::size_t{chunk_} * j, &bytes_[src[j] * chunk_],
                chunk_);
    counted = counted && !uncountedByte_[src[j]];
  }
  // A last byte that the positions end inside: only they are pixels, the
  // rest of it becomes 0.
  if (const uint32_t left = pixels % perByte; left > 0) {
    const unsigned kept = srcBitsPerPixel_ * left;
    const auto v = static_cast<uint8_t>(src[whole] & (0xFF00u >> kept));
    std::memcpy(dst + std::size_t{chunk_} * whole, &bytes_[v * chunk_], chunk_);
    for (uint32_t k = 0; k < left; ++k) {
      const unsigned shift = 8 - srcBitsPerPixel_ * (k + 1);
      counted = counted &&
                !uncountedIndex_[(v >> shift) & ((1u << srcBitsPerPixel_) - 1)];
    }
  }
  const std::size_t written =
      std::size_t{chunk_} * ((pixels + perByte - 1) / perByte);
  if (written < destBytes) std::memset(dst + written, 0, destBytes - written);
  return counted;
}

void WordExpander::Build(const PixelFormat& format, const WordRule& rule) {
  rule_ = rule;
  const ChannelMasks& m = format.masks;
  const ChannelMasks fixed = FixedMasks(BitCount::ThirtyTwo);
  halfWords_ = format.bits == BitCount::Sixteen;
  lowBytes_ = !halfWords_ && m.red == fixed.red && m.green == fixed.green &&
              m.blue == fixed.blue;
  colors_ = MaskedColors(m);
}

bool WordExpander::Convert(const uint8_t* row, uint32_t width,
                           uint8_t* dst) const {
  if (width == 0) return true;
  // Whether the words keep the rule is gathered without a branch.
  uint32_t differ = 0;
  const uint32_t last = width - 1;
  if (lowBytes_) {
    // Each pixel's whole word is stored, and the next pixel's bytes replace
    // its fourth byte; the last pixel's three bytes go one by one, so that
    // nothing is written after the row.
    for (uint32_t x = 0; x < last; ++x) {
      const uint32_t w = Load32(row + 4 * std::size_t{x});
      differ |= (w & rule_.fixed) ^ rule_.value;
      Store32(dst + 3 * std::size_t{x}, w);
    }
    const uint32_t w = Load32(row + 4 * std::size_t{last});
    differ |= (w & rule_.fixed) ^ rule_.value;
    StoreColor(dst + 3 * std::size_t{last}, w);
    return differ == 0;
  }
  auto word = [this, row](uint32_t x) {
    return halfWords_ ? uint32_t{Load16(row + 2 * std::size_t{x})}
                      : Load32(row + 4 * std::size_t{x});
  };
  // Neighbouring pixels often share a word: the color is worked out once
  // per run. The complement of the first word never matches it.
  uint32_t lastWord = ~word(0);
  uint32_t color = 0;
  for (uint32_t x = 0; x <= last; ++x) {
    const uint32_t w = word(x);
    if (w != lastWord) {
      lastWord = w;
      color = colors_.ColorOf(w);
      differ |= (w & rule_.fixed) ^ rule_.value;
    }
    if (x < last) {
      Store32(dst + 3 * std::size_t{x}, color);
    } else {
      StoreColor(dst + 3 * std::size_t{x}, color);
    }
  }
  return differ == 0;
}

}  // namespace pix::slim
