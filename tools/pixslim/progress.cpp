// SPDX-License-Identifier: MIT
#include "progress.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "messages.hpp"

namespace pix::slim {

namespace {

// One star per this many rows.
constexpr uint32_t kRowsPerStar = 50;

// Stars before the rows 0 to r - 1: one for each of the rows 1, 51, 101,
// ... below r.
std::size_t StarsBelow(uint32_t r) {
  // Below 2 the subtraction would wrap, and row 1 takes the first star: r = 51 gives 1, r = 52
  // gives 2.
  return r < 2 ? 0 : (r - 2) / kRowsPerStar + 1;
}

}  // namespace

ProgressBar::ProgressBar(uint32_t height) {
  // Rounds up without adding to `height`, which could overflow: 120 rows give 3 dots, 0 rows none.
  const uint32_t dots = std::min(
      height / kRowsPerStar + (height % kRowsPerStar != 0 ? 1u : 0u), kMaxDots);
  std::memset(text_, '.', dots);
  std::memset(text_ + dots, '\b', dots);
  // At 63 dots this is index 126, the last of `text_`.
  text_[2 * dots] = '\0';
}

Pass::Pass(std::FILE* con, const char* label, std::string_view name,
           const ProgressBar& bar)
    : con_(con) {
  if (con_ == nullptr) return;
  // The name goes as the messages' names go, readable on a console that
  // takes characters.
  std::fputs(label, con_);
  std::fputs(" : ", con_);
  WriteText(con_, name);
  std::fputc(' ', con_);
  std::fputs(bar.text(), con_);
}

Pass::~Pass() {
  if (con_ != nullptr) std::fputc('\n', con_);
}

void Pass::BeforeRow(uint32_t r) {
  if (con_ != nullptr && r % kRowsPerStar == 1) std::fputc('*', con_);
}

void Pass::Rows(uint32_t from, uint32_t to) {
  static constexpr std::size_t kChunk = 256;
  static constexpr auto kStars = [] {
    std::array<char, kChunk> stars{};
    stars.fill('*');
    return stars;
  }();
  if (con_ == nullptr) return;
  std::size_t left = from < to ? StarsBelow(to) - StarsBelow(from) : 0;
  while (left > 0) {
    const std::size_t n = std::min(left, kChunk);
    std::fwrite(kStars.data(), 1, n, con_);
    left -= n;
  }
}

uint32_t Pass::NextStarRow(uint32_t r, uint32_t height) {
  // 64 bits keep the sum from wrapping near the top of the range; r = 1 gives 51, r = 51 gives
  // 101.
  const uint64_t next =
      r == 0 ? 1 : 1 + (uint64_t{r - 1} / kRowsPerStar + 1) * kRowsPerStar;
  return static_cast<uint32_t>(std::min<uint64_t>(next, height));
}

}  // namespace pix::slim
