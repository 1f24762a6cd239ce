// SPDX-License-Identifier: MIT
#include "ranges.hpp"

#include <algorithm>

#include "arguments.hpp"
#include "tiles.hpp"

namespace pix {

namespace {

// White space as atol skips it in the C locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the number that starts at `pos` of `text` as atol does. On success
// stores it as its 32-bit two's complement in `value`; false, leaving
// `value` alone, when it lies outside the signed 32-bit range.
bool ReadNumber(std::string_view text, std::size_t pos, uint32_t& value) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // The magnitude is capped just past every valid one, so a run of any
  // number of digits can neither wrap nor pass for a valid number.
  constexpr uint64_t kCap = uint64_t{1} << 32;
  uint64_t magnitude = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    magnitude = std::min<uint64_t>(
        magnitude * 10 + static_cast<uint64_t>(text[pos] - '0'), kCap);
  }
  const uint64_t limit = (uint64_t{1} << 31) - (negative ? 0 : 1);
  if (magnitude > limit) return false;
  const auto low = static_cast<uint32_t>(magnitude);
  // Unsigned negation is the two's complement: 2^32 minus the magnitude.
  value = negative ? uint32_t{0} - low : low;
  return true;
}

// True when `numbers`, the text after a range option's '=', holds only
// decimal digits, commas, white space and signs, each sign the start of a
// number: right before a digit, and at the start of the text or after a
// comma or white space (so "10-20" is no pair of numbers).
bool IsRangeText(std::string_view numbers) {
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const char c = numbers[i];
    if (c == '+' || c == '-') {
      if (i + 1 == numbers.size() || !IsDigit(numbers[i + 1])) return false;
      if (i > 0 && numbers[i - 1] != ',' && !IsSpace(numbers[i - 1])) {
        return false;
      }
    } else if (!IsDigit(c) && c != ',' && !IsSpace(c)) {
      return false;
    }
  }
  return true;
}

// Fits `end` to the last index `last`, then checks that at least two
// indexes lie from `start` to it.
Err FitAxis(uint32_t start, uint32_t& end, uint32_t last, Err afterEnd,
            Err none) {
  if (end > last || end == 0) end = last;
  if (start > end) return afterEnd;
  if (start == end) return none;
  return Err::Ok;
}

}  // namespace

bool ScanRange(std::string_view text, uint32_t& start, uint32_t& end) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos ||
      !IsRangeText(text.substr(equals + 1))) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      if (!ReadNumber(text, i + 1, end)) return false;
    } else if (text[i] == ',') {
      start = end;
      if (!ReadNumber(text, i + 1, end)) return false;
    }
  }
  return true;
}

Err ParseTrimArgs(const std::vector<std::string>& args, TrimArgs& targs) {
  CropRange& range = targs.range;
  ArgumentWalker walker(args);
  for (Argument arg; walker.Next(arg);) {
    if (arg.text.empty()) continue;  // an empty argument fills no slot
    if (Err err = Err::Ok;
        TakeOutputOption(arg, kRunLengthsOption, targs.output, err) ||
        TakeWriteOption(arg, targs.options, err)) {
      if (err != Err::Ok) return err;
      continue;
    }
    if (arg.kind == ArgumentKind::LongOption) {
      if (arg.name != "tiles") return RefuseLongOption(arg);
      if (!ReadTileSize(arg, targs.tiles)) return Err::InvalidOption;
      continue;
    }
    if (arg.kind == ArgumentKind::EndOfOptions) continue;
    if (arg.kind == ArgumentKind::Name) {
      FillNameSlot({&targs.sourceArgument, &targs.destinationArgument},
                   arg.text);
      targs.names.push_back(arg.text);
      continue;
    }
    const char letter = OptionLetter(arg.text);
    if (letter != 'x' && letter != 'y') return Err::InvalidOption;
    const bool columns = letter == 'x';
    if (!ScanRange(arg.text.substr(2),
                   columns ? range.firstColumn : range.firstRow,
                   columns ? range.lastColumn : range.lastRow)) {
      return Err::InvalidOption;
    }
  }
  return Err::Ok;
}

Err FitRange(const SourceGeometry& image, CropRange& range) {
  const Err columns =
      FitAxis(range.firstColumn, range.lastColumn, image.width() - 1,
              Err::XStartAfterEnd, Err::XCutNone);
  if (columns != Err::Ok) return columns;
  return FitAxis(range.firstRow, range.lastRow, image.height() - 1,
                 Err::YStartAfterEnd, Err::YCutNone);
}

}  // namespace pix
