// SPDX-License-Identifier: MIT
#include "errors.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace pix {

Reason::Reason(const char* text) { Append(text); }

Reason::Reason(std::string_view before, int64_t number,
               std::string_view after) {
  Append(before);
  // 20 characters hold every 64-bit number with its sign.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  Append({digits, static_cast<std::size_t>(end - digits)});
  Append(after);
}

void Reason::Append(std::string_view part) {
  const std::size_t n = std::min(part.size(), kCapacity - size_);
  if (n == 0) return;  // an empty view may have no data to copy from
  std::memcpy(chars_.data() + size_, part.data(), n);
  size_ += n;
}

}  // namespace pix
