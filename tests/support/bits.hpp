// SPDX-License-Identifier: MIT
// Bit counts as the tests write them: a number in a test's table made a
// BitCount, and a BitCount shown by its number in a failure message.
#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

#include "bmp.hpp"

namespace pixtest {

// The bit count `bits`; throws for a count that the tools do not process,
// so that a table with a wrong entry fails its test.
inline pix::BitCount Bits(uint16_t bits) {
  const auto checked = pix::CheckedBitCount(bits);
  if (!checked)
    throw std::invalid_argument("no bit count " + std::to_string(bits));
  return *checked;
}

}  // namespace pixtest

namespace pix {

// A bit count in a message: "8 bits".
inline std::ostream& operator<<(std::ostream& os, BitCount bits) {
  return os << BitsOf(bits) << " bits";
}

}  // namespace pix
