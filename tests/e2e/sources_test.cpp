// SPDX-License-Identifier: MIT
// End-to-end tests of the source layouts that stand for a plain one: rows
// stored top row first, run-length encoded rows, OS/2 core and short
// headers. Each tool must write, from such a source, exactly what it writes
// from the plain bottom-up source of the same picture, with the same
// standard output and error streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "e2e_tools.hpp"
#include "hostile_run.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::TempDir;
using pixtest::TestImage;

// The command lines each case runs, with "s.bmp" as the source.
const std::vector<std::vector<std::string>> kCommands = {
    {"pixtrim", "s.bmp", "o.bmp"},
    {"pixtrim", "-x=1,5", "-y=1,", "s.bmp", "o.bmp"},
    {"pixweld", "-r", "s.bmp", "s.bmp", "o.bmp"},
    {"pixweld", "-u", "s.bmp", "s.bmp", "o.bmp"},
    {"pixslim", "s.bmp", "o.bmp"},
};

struct Outcome {
  pixtest::RunResult run;
  Bytes out;
};

// The runs read the source where it lies in the page cache, or with
// `readOnly` by read calls alone, as where the file system cannot map it.
Outcome RunOn(const Bytes& source, const std::vector<std::string>& command,
              bool readOnly = false) {
  TempDir dir;
  pixtest::WriteFile(dir / "s.bmp", source);
  Outcome o;
  const std::vector<std::string> args(command.begin() + 1, command.end());
  if (readOnly) {
    pixtest::Faults faults;
    faults.preload = {pixtest::kFsShim};
    faults.env = {"PIXSHIM_FS_NO_MMAP=1"};
    o.run = pixtest::RunWithFaults(pixtest::ToolPath(command[0]), args,
                                   dir.path(), faults)
                .result;
  } else {
    o.run = pixtest::RunTool(command[0], args, dir.path());
  }
  if (pixtest::Exists(dir / "o.bmp")) o.out = pixtest::ReadFile(dir / "o.bmp");
  return o;
}

// `image` with the fields a core header lacks set to 0, as a tool reads it.
TestImage CoreFields(TestImage image) {
  image.ih.biXPelsPerMeter = image.ih.biYPelsPerMeter = 0;
  image.ih.biClrUsed = image.ih.biClrImportant = 0;
  image.fh.bfReserved1 = image.fh.bfReserved2 = 0;
  return image;
}

// `image` with a 16-byte OS/2 header: the palette right after it, the
// fields past it 0.
Bytes ShortHeader(const TestImage& image) {
  TestImage t = image;
  t.ih.biSize = 16;
  Bytes moved = t.Encode();
  moved.erase(moved.begin() + 30, moved.begin() + 54);
  pix::Store32(&moved[10], t.fh.bfOffBits - 24);
  pix::Store32(&moved[2], static_cast<uint32_t>(moved.size()));
  return moved;
}

TEST(Sources, LayoutsThatStandForAPlainSourceGiveItsDestination) {
  struct Case {
    std::string what;
    Bytes source, plain;
  };
  std::vector<Case> cases;
  for (const uint16_t bits : {1, 4, 8, 24}) {
    const TestImage f = pixtest::MakeF(9, 7, bits);
    TestImage wide = f;
    wide.ih.biXPelsPerMeter = 2835;
    wide.ih.biClrImportant = 1;
    const std::string b = std::to_string(bits) + " bits";
    cases.push_back(
        {b + " top-down", pixtest::TopDown(wide).Encode(), wide.Encode()});
    cases.push_back(
        {b + " core header", pixtest::EncodeCore(f), CoreFields(f).Encode()});
    if (bits == 4 || bits == 8) {
      cases.push_back({b + " run-length encoded",
                       pixtest::RunLengthEncoded(wide).Encode(),
                       wide.Encode()});
    }
  }
  const TestImage f8 = pixtest::MakeF(9, 7, 8);
  cases.push_back(
      {"8 bits short header", ShortHeader(f8), CoreFields(f8).Encode()});
  // Long runs and literals across 300 columns.
  const TestImage stripes = pixtest::MakeImage(
      300, 4, 8, {0x10, 0x20, 0x30, 0x40, 0x50},
      [](uint32_t x, uint32_t y) { return x < 270 ? y % 2 : (x + y) % 5; });
  cases.push_back({"8 bits long runs",
                   pixtest::RunLengthEncoded(stripes).Encode(),
                   stripes.Encode()});

  for (const Case& c : cases) {
    for (const auto& command : kCommands) {
      SCOPED_TRACE(c.what + ": " + ::testing::PrintToString(command));
      const Outcome got = RunOn(c.source, command);
      const Outcome want = RunOn(c.plain, command);
      ASSERT_EQ(want.run.status, 0) << want.run.err;
      EXPECT_EQ(got.run.status, 0);
      EXPECT_EQ(got.run.err, want.run.err);
      EXPECT_EQ(got.run.out, want.run.out);
      EXPECT_TRUE(got.out == want.out);
      // The fs shim refuses the mapping, where the tools can take it.
      if (!pixtest::kNativeTools) continue;
      const Outcome read = RunOn(c.source, command, true);
      EXPECT_EQ(read.run.status, 0) << "read, not mapped: " << read.run.err;
      EXPECT_TRUE(read.out == want.out) << "read, not mapped";
    }
  }
}

}  // namespace
