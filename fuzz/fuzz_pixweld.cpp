// SPDX-License-Identifier: MIT
// Fuzz target of pixweld: the first byte picks the direction, which source
// the fuzzed file is and the bit count of the other source, a small valid
// bitmap written once; the rest is the fuzzed file.
//
//   byte 0: bits 0-1 the direction: 0 "u", 1 "d", 2 "r", 3 "l";
//           bit 2 the fuzzed file is source 2 (else source 1);
//           bits 3-4 the other source's bit count: 1, 4, 8, 24;
//           bit 5 the option spelled "/U" instead of "-u"
// The other source is the asymmetric test picture, 5 x 3 pixels, so a
// fuzzed source fits it when 5 pixels wide (up, down) or 3 high (right,
// left).
#include <cstddef>
#include <cstdint>
#include <string>

#include "bmpfile.hpp"
#include "harness.hpp"
#include "pixweld.hpp"

namespace {

constexpr uint32_t kOtherWidth = 5;
constexpr uint32_t kOtherHeight = 3;
constexpr uint16_t kOtherBits[] = {1, 4, 8, 24};

struct Other {
  std::string path;
  std::vector<uint8_t> bytes;
};

// The four other sources, written into the work directory on first use.
const std::vector<Other>& Others() {
  static const std::vector<Other> others = [] {
    std::vector<Other> list;
    for (uint16_t bits : kOtherBits) {
      Other other{pixfuzz::InWork("other" + std::to_string(bits) + ".bmp"),
                  pixtest::MakeF(kOtherWidth, kOtherHeight, bits).Encode()};
      pixfuzz::WriteBytes(other.path, other.bytes);
      list.push_back(std::move(other));
    }
    return list;
  }();
  return others;
}

}  // namespace

// Runs pixweld once on the input as laid out above and checks the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string source = pixfuzz::InWork("in.bmp");
  const uint8_t pick = size > 0 ? data[0] : 0;
  const uint8_t* file = size > 0 ? data + 1 : data;
  const std::size_t fileSize = size > 0 ? size - 1 : 0;
  const Other& other = Others()[(pick >> 3) & 3];
  if (pixfuzz::DecodesTooLarge(file, fileSize)) return 0;
  pixfuzz::WriteBytes(source, file, fileSize);

  std::string option = pick & 0x20 ? "/" : "-";
  option += (pick & 0x20 ? "UDRL" : "udrl")[pick & 3];
  const bool fuzzedSecond = pick & 0x04;
  const int status = pixfuzz::RunTool(
      pix::RunPixweld, "pixweld",
      {option, fuzzedSecond ? other.path : source,
       fuzzedSecond ? source : other.path, pixfuzz::InWork("out.bmp")});
  pixfuzz::Expect expect{
      "pixweld",
      {0, 3, 6, 7, 8, 9, 12, 14, 15, 16},
      {{source, std::vector<uint8_t>(file, file + fileSize)}},
      "out.bmp"};
  for (const Other& each : Others()) {
    expect.inputs.emplace_back(each.path, each.bytes);
  }
  pixfuzz::CheckRun(expect, status);
  return 0;
}
