// SPDX-License-Identifier: MIT
// Byte order helpers: the one place where words are assembled from bytes.
//
// Every word is built from its bytes with shifts, so it holds on any host;
// compilers turn each helper into one load or store (plus a byte swap where
// the host order differs).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace pix {

// The little-endian 16-, 32- and 64-bit words at `p`.
inline uint16_t Load16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

inline uint64_t Load64(const uint8_t* p) {
  return uint64_t{Load32(p)} | uint64_t{Load32(p + 4)} << 32;
}

inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// On a little-endian host the word's bytes are in file order already; the
// copy is one store, where GCC leaves the eight byte stores of a row map's
// loop (PairTable::Map) unmerged, which makes the map about 2.5 times slower.
inline void Store64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 8);
  } else {
    Store32(p, static_cast<uint32_t>(v));
    Store32(p + 4, static_cast<uint32_t>(v >> 32));
  }
}

// Eight bytes as one number, the first byte most significant: the order of
// a bit stream whose first pixel is the most significant bit.
inline uint64_t Load64BigEndian(const uint8_t* p) {
  return uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 |
         uint64_t{p[3]} << 32 | uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 |
         uint64_t{p[6]} << 8 | uint64_t{p[7]};
}

// The inverse of Load64BigEndian.
inline void Store64BigEndian(uint8_t* p, uint64_t v) {
  p[0] = static_cast<uint8_t>(v >> 56);
  p[1] = static_cast<uint8_t>(v >> 48);
  p[2] = static_cast<uint8_t>(v >> 40);
  p[3] = static_cast<uint8_t>(v >> 32);
  p[4] = static_cast<uint8_t>(v >> 24);
  p[5] = static_cast<uint8_t>(v >> 16);
  p[6] = static_cast<uint8_t>(v >> 8);
  p[7] = static_cast<uint8_t>(v);
}

}  // namespace pix
