// SPDX-License-Identifier: MIT
// Byte maps and byte sets: every byte of a row replaced by its entry in a
// 256-byte table, the kernel of every palette change that keeps one byte a
// pixel group (pixweld's merged indices, pixslim's reduced ones); and the
// search for the first byte of a row whose value a set lacks (pixslim's
// census).
//
// Each runs in one of several ways, all with the same result: a portable
// one, and on x86-64 processors that have them, vector instructions. The
// product takes the fastest way that the processor offers; the tests force
// each way through VectorWayForcing (tests/support/vector_ways.hpp), the
// one seam that reaches a way's choice, and compare it with the portable
// one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pix {

enum class VectorWay : uint8_t {
  Portable,  // plain C++: maps through a table of byte pairs
  Avx2,      // AVX2: 32 bytes a step; maps only maps of half bytes (those
             // of 1- and 4-bit pixels), with two 16-entry shuffles
  Avx512,    // AVX-512 VBMI: 64 bytes a step, two 128-entry permutes
};

// Whether this processor (and its operating system) can run `way`.
bool VectorWaySupported(VectorWay way);

// The fastest way that this processor runs for any kernel.
VectorWay FastestVectorWay();

// The tests' entry to a kernel's way: defined beside them, never in the
// tools.
struct VectorWayForcing;

// A set of byte values.
class ByteSet {
 public:
  // An empty set, searched in the fastest way that the processor runs.
  ByteSet();

  void Add(uint8_t value) { members_[value] = 0xFF; }
  bool Has(uint8_t value) const { return members_[value] != 0; }
  VectorWay way() const { return way_; }

  // The position of the first of the bytes at `in` from `from` up to `n`
  // whose value the set lacks; `n` when it holds every one.
  std::size_t FindMissing(const uint8_t* in, std::size_t from,
                          std::size_t n) const;

 private:
  friend struct VectorWayForcing;

  // 0xFF for a member, 0 for any other value; 64-byte aligned for the
  // vector ways' loads of its four quarters.
  alignas(64) std::array<uint8_t, 256> members_{};
  VectorWay way_;
};

class PairTable {
 public:
  // Sets the table up for the map `map` (256 entries), to run in the
  // fastest way that the processor supports for it (way() tells).
  void Build(const uint8_t* map);

  // Writes map[in[j]] to out[j] for each of the `n` bytes; `out` may be
  // `in` itself, but the two may not overlap otherwise.
  void Map(const uint8_t* in, std::size_t n, uint8_t* out) const;

  VectorWay way() const { return way_; }

 private:
  friend struct VectorWayForcing;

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
  VectorWay way_ = VectorWay::Portable;
};

}  // namespace pix
