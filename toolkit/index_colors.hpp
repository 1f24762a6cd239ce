// SPDX-License-Identifier: MIT
// Paletted pixels into the bytes of their colors: each pixel index of a row
// (one a byte at 8 bits, two at 4 bits) replaced by its entry of 1, 3 or 4
// bytes, the step of every join whose destination has more bits a pixel
// than its source (indices into 24- or 32-bit pixels, 4-bit indices into
// 8-bit ones).
//
// Like the byte maps (byte_map.hpp), it runs in a portable way or, on x86-64
// processors that have them, in vector instructions, all with the same
// result; the product takes the fastest way that the processor offers, and
// the tests force each way through VectorWayForcing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_map.hpp"

namespace pix {

class IndexColors {
 public:
  // Sets the table up for source bytes of `bits` (1, 2, 4 or 8) bits a pixel
  // and `bytes`, the `chunk` destination bytes of each of the 256 byte
  // values (those of its pixels from the leftmost on), to run in the fastest
  // way that the processor supports for it (way() tells). Only tables whose
  // bytes are each pixel's entry, the same wherever the pixel lies in its
  // byte, run in a vector way. The table is copied.
  void Build(unsigned bits, const uint8_t* bytes, unsigned chunk);

  // Writes the chunk bytes of each of the `n` bytes at `in` to `out`, one
  // after the other (n * chunk bytes, none past them); `in` and `out` may
  // not overlap.
  void Expand(const uint8_t* in, std::size_t n, uint8_t* out) const;

  VectorWay way() const { return way_; }

 private:
  friend struct VectorWayForcing;

  // Takes the table over: returns whether a vector way can run it, the
  // pixel entries then in planes_.
  bool Load(unsigned bits, const uint8_t* bytes, unsigned chunk);
  // Whether `way` has a kernel for the table loaded, whose planes are
  // `planes` (Load's answer).
  bool Runs(VectorWay way, bool planes) const;

  unsigned bits_ = 8;
  unsigned chunk_ = 1;
  unsigned pixelBytes_ = 1;
  // The table as given: chunk_ bytes for each byte value.
  std::vector<uint8_t> bytes_;
  // For the vector ways: byte c of each pixel index's entry, in plane c (256
  // entries; 16 used at 4 bits), 64-byte aligned for their loads.
  alignas(64) std::array<std::array<uint8_t, 256>, 4> planes_{};
  // 8-bit indices into 3 bytes: each entry as a little-endian word, a 0
  // after its bytes, for one load and one store a pixel in the portable way.
  std::array<uint32_t, 256> words_{};
  VectorWay way_ = VectorWay::Portable;
};

}  // namespace pix
