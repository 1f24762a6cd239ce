// SPDX-License-Identifier: MIT
// Fuzz target of pixpeek: the first byte picks the option, the rest is the
// bitmap file.
//
//   byte 0 % 4: 0 "-a", 1 "-p", 2 "-h", 3 no option
#include <cstddef>
#include <cstdint>

#include "harness.hpp"
#include "pixpeek.hpp"

// Runs pixpeek once on the input as laid out above and checks the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string source = pixfuzz::InWork("in.bmp");
  static const char* const kOptions[] = {"-a", "-p", "-h", nullptr};
  const uint8_t pick = size > 0 ? data[0] : 0;
  const uint8_t* file = size > 0 ? data + 1 : data;
  const std::size_t fileSize = size > 0 ? size - 1 : 0;
  pixfuzz::WriteBytes(source, file, fileSize);

  std::vector<std::string> args;
  if (const char* option = kOptions[pick % 4]) args.emplace_back(option);
  args.push_back(source);
  const int status = pixfuzz::RunTool(pix::RunPixpeek, "pixpeek", args);
  pixfuzz::CheckRun({"pixpeek",
                     {0, 3, 14},
                     {{source, std::vector<uint8_t>(file, file + fileSize)}},
                     ""},
                    status);
  return 0;
}
