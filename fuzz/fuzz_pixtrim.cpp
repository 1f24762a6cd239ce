// SPDX-License-Identifier: MIT
// Fuzz target of pixtrim: the first nine bytes give the range options, the
// rest is the source file. Missing leading bytes count as 0.
//
//   byte 0: bit 0 a column option, bit 1 a row option;
//           bits 2-3 the column option's form, bits 4-5 the row option's:
//             0 "=S,E", 1 "=E", 2 "=S,", 3 "=,E";
//           bit 6 spelled "/X=" and "/Y=" instead of "-x=" and "-y=";
//           bit 7 every number times 2^20, so some pass the 32-bit range
//   bytes 1-8: S and E of the columns, then of the rows, each a signed
//           16-bit little-endian number
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.hpp"
#include "pixtrim.hpp"

namespace {

constexpr std::size_t kPrefix = 9;

// One range option: `letter` is the axis as spelled, `form` one of the four
// forms above.
std::string RangeOption(bool slash, char letter, unsigned form, int64_t start,
                        int64_t end) {
  std::string option = slash ? "/" : "-";
  option += letter;
  option += '=';
  switch (form) {
    case 0:
      return option + std::to_string(start) + "," + std::to_string(end);
    case 1:
      return option + std::to_string(end);
    case 2:
      return option + std::to_string(start) + ",";
    default:
      return option + "," + std::to_string(end);
  }
}

}  // namespace

// Runs pixtrim once on the input as laid out above and checks the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string source = pixfuzz::InWork("in.bmp");
  std::array<uint8_t, kPrefix> prefix{};
  const std::size_t have = size < kPrefix ? size : kPrefix;
  std::copy_n(data, have, prefix.begin());
  const uint8_t* file = data + have;
  const std::size_t fileSize = size - have;
  if (pixfuzz::DecodesTooLarge(file, fileSize)) return 0;
  pixfuzz::WriteBytes(source, file, fileSize);

  const uint8_t flags = prefix[0];
  const bool slash = flags & 0x40;
  // Scaling by 2^20 turns the 16-bit numbers into values up to about
  // 2^35, both inside and outside the signed 32-bit range.
  const int64_t scale = flags & 0x80 ? int64_t{1} << 20 : 1;
  auto number = [&](std::size_t at) {
    return int64_t{static_cast<int16_t>(prefix[at] | prefix[at + 1] << 8)} *
           scale;
  };
  std::vector<std::string> args;
  if (flags & 0x01) {
    args.push_back(RangeOption(slash, slash ? 'X' : 'x', (flags >> 2) & 3,
                               number(1), number(3)));
  }
  if (flags & 0x02) {
    args.push_back(RangeOption(slash, slash ? 'Y' : 'y', (flags >> 4) & 3,
                               number(5), number(7)));
  }
  args.push_back(source);
  args.push_back(pixfuzz::InWork("out.bmp"));
  const int status = pixfuzz::RunTool(pix::RunPixtrim, "pixtrim", args);
  pixfuzz::CheckRun({"pixtrim",
                     {0, 3, 5, 12, 13, 14, 15, 16},
                     {{source, std::vector<uint8_t>(file, file + fileSize)}},
                     "out.bmp"},
                    status);
  return 0;
}
