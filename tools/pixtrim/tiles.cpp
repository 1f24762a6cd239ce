// SPDX-License-Identifier: MIT
#include "tiles.hpp"

#include <algorithm>

namespace pix {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal number of digits alone at the start of `text` (moving
// it past them) that lies from 1 to `largest`: false for none, a leading
// zero or a larger one.
bool ReadCount(std::string_view& text, uint64_t largest, uint32_t& value) {
  std::size_t n = 0;
  uint64_t v = 0;
  for (; n < text.size() && IsDigit(text[n]); ++n) {
    v = v * 10 + static_cast<uint64_t>(text[n] - '0');
    if (v > largest) return false;
  }
  if (n == 0 || text[0] == '0') return false;
  value = static_cast<uint32_t>(v);
  text.remove_prefix(n);
  return true;
}

// The widest field: no name component is longer.
constexpr uint64_t kWidestField = 255;

}  // namespace

bool ReadTileSize(const Argument& arg, TileSize& size) {
  if (!arg.hasValue) return false;
  constexpr uint64_t kLargest = (uint64_t{1} << 31) - 1;
  std::string_view text = arg.value;
  if (!ReadCount(text, kLargest, size.width)) return false;
  if (text.empty() || text[0] != ',') return false;
  text.remove_prefix(1);
  return ReadCount(text, kLargest, size.height) && text.empty();
}

bool ReadTilePattern(std::string_view text, TilePattern& pattern) {
  bool field = false;
  uint32_t width = 0;
  char pad = ' ';
  std::string* part = &pattern.prefix;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *part += text[i];
      continue;
    }
    std::string_view rest = text.substr(i + 1);
    if (!rest.empty() && rest[0] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    if (field) return false;
    field = true;
    if (!rest.empty() && rest[0] == '0') {
      pad = '0';
      rest.remove_prefix(1);
      if (!ReadCount(rest, kWidestField, width)) return false;
    } else if (!rest.empty() && IsDigit(rest[0])) {
      if (!ReadCount(rest, kWidestField, width)) return false;
    }
    if (rest.empty() || rest[0] != 'd') return false;
    i = text.size() - rest.size();  // the 'd'
    part = &pattern.suffix;
  }
  if (!field) return false;
  // The number holds no '.', so the rule of a name is the rule of the text
  // around it.
  pattern.madeSuffix = pattern.suffix;
  if (pattern.prefix.find('.') == std::string::npos &&
      pattern.suffix.find('.') == std::string::npos) {
    pattern.madeSuffix += ".bmp";
  }
  pattern.given = {pattern.prefix, pattern.suffix, width, pad};
  pattern.made = {pattern.prefix, pattern.madeSuffix, width, pad};
  return true;
}

bool MakeTileName(const platform::NumberedNames& names, uint64_t number,
                  std::string& out) {
  out.resize(kLongestTileName + 1);
  const std::size_t n =
      platform::FormatNumberedName(names, number, out.data(), out.size());
  out.resize(n);
  return n != 0;
}

TileGrid::TileGrid(const CropRange& range, const TileSize& size)
    : range_(range),
      size_(size),
      // Rounded up: the last column and row of tiles take what is left.
      columns_(static_cast<uint32_t>(
          (uint64_t{range.width()} + size.width - 1) / size.width)),
      rows_(static_cast<uint32_t>((uint64_t{range.height()} + size.height - 1) /
                                  size.height)) {}

CropRange TileGrid::Tile(uint64_t i) const {
  const uint64_t column = i % columns_;
  const uint64_t row = i / columns_;
  const uint64_t left = range_.firstColumn + column * size_.width;
  const uint64_t top = range_.firstRow + row * size_.height;
  CropRange tile;
  tile.firstColumn = static_cast<uint32_t>(left);
  tile.lastColumn = static_cast<uint32_t>(
      std::min<uint64_t>(left + size_.width - 1, range_.lastColumn));
  tile.firstRow = static_cast<uint32_t>(top);
  tile.lastRow = static_cast<uint32_t>(
      std::min<uint64_t>(top + size_.height - 1, range_.lastRow));
  return tile;
}

}  // namespace pix
