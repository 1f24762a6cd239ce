// SPDX-License-Identifier: MIT
// pixslim's progress display on the error stream: a line per pass,
// "<label> : <name> " and a bar of one full stop per 50 rows (at most 63)
// followed by as many backspaces, so that on a console the cursor ends on
// the first dot; a star follows before each of the rows 1, 51, 101, ...
// Nothing here allocates.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace pix::slim {

// The bar of an image of some height: the dots and backspaces.
class ProgressBar {
 public:
  explicit ProgressBar(uint32_t height);
  const char* text() const { return text_; }

 private:
  // The most dots the bar shows. A taller image keeps 63 dots: the line
  // then stays as short as a console line can hold, costs no memory that
  // grows with the height, and its stars simply run on past the dots.
  static constexpr uint32_t kMaxDots = 63;
  char text_[2 * kMaxDots + 1];
};

// The progress line of one pass.
class Pass {
 public:
  // Prints "<label> : <name> <bar>" to `con`, without a newline. A null
  // `con` (a quiet run) shows nothing of the pass.
  Pass(std::FILE* con, const char* label, std::string_view name,
       const ProgressBar& bar);
  // Ends the line, also when the pass stops early.
  ~Pass();
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  // Called before row `r` (0 = first in the file) is read: the star of the
  // rows 1, 51, 101, ...
  void BeforeRow(uint32_t r);

  // The stars of the rows from `from` up to `to` (exclusive) at once, for
  // rows that are not read: they hold no bytes (a header may claim 2^31 of
  // them, and a write per star would take minutes), or can change nothing.
  void Rows(uint32_t from, uint32_t to);

  // The first row after `r` that takes a star, at most `height`: the rows
  // from r up to it take none but r's own.
  static uint32_t NextStarRow(uint32_t r, uint32_t height);

 private:
  std::FILE* con_;
};

}  // namespace pix::slim
