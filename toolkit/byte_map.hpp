// SPDX-License-Identifier: MIT
// A byte map: every byte of a row replaced by its entry in a 256-byte
// table, the kernel of every palette change that keeps one byte a pixel
// group (pixweld's merged indices, pixslim's reduced ones).
//
// The map runs in one of several ways, all with the same result: the
// portable one through a table of byte pairs, and on x86-64 processors
// that have them, vector instructions. Build picks the fastest way that
// the processor offers for the map; its two-argument form is the one seam
// through which the tests force each way and compare it with the portable
// one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pix {

enum class MapWay : uint8_t {
  Pairs,   // portable: one lookup in a table of 65536 byte pairs per 2 bytes
  Avx2,    // AVX2, for maps that map each half byte on its own (those of
           // 1- and 4-bit pixels): 32 bytes a step, two 16-entry shuffles
  Avx512,  // AVX-512 VBMI: 64 bytes a step, two 128-entry permutes
};

// Whether this processor (and its operating system) can run `way`.
bool MapWaySupported(MapWay way);

class PairTable {
 public:
  // Sets the table up for the map `map` (256 entries), to run in the
  // fastest way that the processor supports for it.
  void Build(const uint8_t* map);
  // The same, to run in `way` where the processor supports it and, for
  // Avx2, the map maps each half byte on its own; otherwise in the
  // portable way (way() tells).
  void Build(const uint8_t* map, MapWay way);

  // Writes map[in[j]] to out[j] for each of the `n` bytes; `out` may be
  // `in` itself, but the two may not overlap otherwise.
  void Map(const uint8_t* in, std::size_t n, uint8_t* out) const;

  // True when the map changes no byte.
  bool identity() const { return identity_; }
  const uint8_t* map() const { return map_.data(); }
  MapWay way() const { return way_; }

 private:
  // Takes the map over: returns whether it maps each half byte on its own.
  bool Load(const uint8_t* map);
  // Fills the pair table where the chosen way needs it.
  void Finish();

  // 64-byte aligned for the vector ways' loads of its four quarters.
  alignas(64) std::array<uint8_t, 256> map_{};
  // For Avx2: the map of a low half byte, and that of a high half byte
  // (already in the high half).
  alignas(16) std::array<uint8_t, 16> lowHalf_{};
  alignas(16) std::array<uint8_t, 16> highHalf_{};
  // The map extended to byte pairs: entry p holds the mapped pair of the
  // two bytes that a little-endian 16-bit load reads as p. One lookup then
  // maps two bytes, and the 128 KB table stays in cache. Filled for the
  // portable way only.
  std::array<uint16_t, 65536> pairs_{};
  MapWay way_ = MapWay::Pairs;
  bool identity_ = true;
};

}  // namespace pix
