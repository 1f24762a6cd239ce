// SPDX-License-Identifier: MIT
// Fuzz target of pixslim: the whole input is the source file.
#include <cstddef>
#include <cstdint>

#include "harness.hpp"
#include "pixslim.hpp"

// Runs pixslim once on the input and checks the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string source = pixfuzz::InWork("in.bmp");
  if (pixfuzz::DecodesTooLarge(data, size)) return 0;
  pixfuzz::WriteBytes(source, data, size);
  const int status = pixfuzz::RunTool(pix::RunPixslim, "pixslim",
                                      {source, pixfuzz::InWork("out.bmp")});
  pixfuzz::CheckRun({"pixslim",
                     {0, 3, 12, 14, 15, 16},
                     {{source, std::vector<uint8_t>(data, data + size)}},
                     "out.bmp"},
                    status);
  return 0;
}
