// SPDX-License-Identifier: MIT
#include "output_options.hpp"

#include <string_view>

namespace pix {

bool TakeOutputOption(const Argument& arg, unsigned accepted,
                      OutputOptions& options, Err& err) {
  if (arg.kind != ArgumentKind::LongOption) return false;
  if ((accepted & kRunLengthsOption) != 0 && arg.name == "rle") {
    err = arg.hasValue ? Err::InvalidOption : Err::Ok;
    // Set even where a value makes err InvalidOption, so the caller must look at err before it
    // relies on options.
    options.runLengths = true;
    return true;
  }
  if ((accepted & kOpaqueOption) != 0 && arg.name == "opaque") {
    err = arg.hasValue ? Err::InvalidOption : Err::Ok;
    options.opaque = true;
    return true;
  }
  if ((accepted & kBitsOption) != 0 && arg.name == "bits") {
    struct Count {
      std::string_view text;
      uint16_t bits;
    };
    static constexpr Count kCounts[] = {
        {"1", 1}, {"4", 4}, {"8", 8}, {"24", 24}};
    // Stands unless the value equals a table entry as text, so a missing value or "08" is refused
    // and leastBits keeps what it held.
    err = Err::InvalidOption;
    for (const Count& count : kCounts) {
      if (arg.hasValue && arg.value == count.text) {
        options.leastBits = count.bits;
        err = Err::Ok;
      }
    }
    return true;
  }
  return false;
}

BitCount RaisedBits(BitCount bits, uint16_t leastBits) {
  // A floor of 0 ends here for every count, as does 24 bits with a floor of 8.
  if (BitsOf(bits) >= leastBits) return bits;
  // A floor that is no bit count leaves bits unraised.
  return CheckedBitCount(leastBits).value_or(bits);
}

}  // namespace pix
