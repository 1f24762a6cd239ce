// SPDX-License-Identifier: MIT
// The numbered names of platform.hpp, made the same way by a tool and by
// the handler of an ending signal, which removes them.
#include "platform.hpp"

namespace pix::platform {

std::size_t FormatNumberedName(const NumberedNames& names, uint64_t number,
                               char* out, std::size_t room) {
  // The digits from the lowest up; 20 hold every 64-bit number.
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  const std::size_t fill = names.width > count ? names.width - count : 0;
  const uint64_t length =
      uint64_t{names.prefix.size()} + fill + count + names.suffix.size();
  if (length >= room) return 0;
  std::size_t at = 0;
  for (const char c : names.prefix) out[at++] = c;
  for (std::size_t i = 0; i < fill; ++i) out[at++] = names.pad;
  while (count > 0) out[at++] = digits[--count];
  for (const char c : names.suffix) out[at++] = c;
  out[at] = '\0';
  return at;
}

}  // namespace pix::platform
