// SPDX-License-Identifier: MIT
// A second, small reading of run-length codes, the tests' own: the pixels
// of a picture from its codes, as the format defines them, to check what
// the tools write against something that shares none of their code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pixtest {

// The picture's pixel indices, bottom row first, from the codes `codes` of
// a picture `width` pixels wide and `height` rows high, 8 or 4 bits (a run
// of 4-bit pixels alternates its byte's high and low nibble). Only the
// forms the tools write are taken: runs, absolute codes with their pad,
// an end of row after every row but the last, an end of bitmap right
// after the last, every row filled exactly to its width. Empty for
// anything else: a delta, a row too short or too long, a missing or
// misplaced end, a byte after the end of bitmap.
inline std::optional<std::vector<std::vector<uint8_t>>> DecodeRunLengths(
    const std::vector<uint8_t>& codes, uint32_t width, uint32_t height,
    unsigned bits) {
  std::vector<std::vector<uint8_t>> rows(height);
  std::size_t at = 0;
  auto byte = [&](std::size_t i) -> std::optional<uint8_t> {
    if (i >= codes.size()) return std::nullopt;
    return codes[i];
  };
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint8_t>& row = rows[y];
    for (;;) {
      const auto count = byte(at), value = byte(at + 1);
      if (!count || !value) return std::nullopt;
      at += 2;
      if (*count > 0) {
        for (unsigned k = 0; k < *count; ++k) {
          row.push_back(bits == 8 ? *value
                                  : (k % 2 == 0 ? *value >> 4 : *value & 15));
        }
      } else if (*value >= 3) {
        const std::size_t bytes = bits == 8 ? *value : (*value + 1u) / 2;
        for (unsigned k = 0; k < *value; ++k) {
          const auto b = byte(at + (bits == 8 ? k : k / 2));
          if (!b) return std::nullopt;
          row.push_back(bits == 8 ? *b : (k % 2 == 0 ? *b >> 4 : *b & 15));
        }
        at += bytes + bytes % 2;
      } else {
        // An end of row ends every row but the last, an end of bitmap the
        // last.
        if (*value != (y + 1 == height ? 1 : 0) || row.size() != width) {
          return std::nullopt;
        }
        break;
      }
      if (row.size() > width) return std::nullopt;
    }
  }
  if (at != codes.size()) return std::nullopt;
  return rows;
}

}  // namespace pixtest
