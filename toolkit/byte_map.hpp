// SPDX-License-Identifier: MIT
// A byte map: every byte of a row replaced by its entry in a 256-byte
// table, the kernel of every palette change that keeps one byte a pixel
// group (pixweld's merged indices, pixslim's reduced ones).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pix {

class PairTable {
 public:
  // Sets the table up for the map `map` (256 entries).
  void Build(const uint8_t* map);

  // Writes map[in[j]] to out[j] for each of the `n` bytes; `out` may be
  // `in` itself, but the two may not overlap otherwise.
  void Map(const uint8_t* in, std::size_t n, uint8_t* out) const;

  // True when the map changes no byte.
  bool identity() const { return identity_; }
  const uint8_t* map() const { return map_.data(); }

 private:
  std::array<uint8_t, 256> map_{};
  // The map extended to byte pairs: entry p holds the mapped pair of the
  // two bytes that a little-endian 16-bit load reads as p. One lookup then
  // maps two bytes, and the 128 KB table stays in cache.
  std::array<uint16_t, 65536> pairs_{};
  bool identity_ = true;
};

}  // namespace pix
