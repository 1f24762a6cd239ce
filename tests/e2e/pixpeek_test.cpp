// SPDX-License-Identifier: MIT
// End-to-end tests of the pixpeek binary on bitmaps the tests write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "bmpfile.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::RunTool;
using pixtest::TempDir;

const char kUsage[] =
    "Usage:\n\tpixpeek [-option] [Bitmap File]\noption:\n\t-a All Infomation "
    "Printing\n\t-p Palette Infomation Printing\n\t-h BMP Header Infomation "
    "Printing\n";

const char kReport640[] =
    "File Size            = 308278 Byte\n"
    "Bmp Map Entry Offset = 00000436 h\n"
    "Bmp Info Header Size = 40 Byte\n"
    "Bmp Width Pixel      = 640 Pixel\n"
    "Bmp Hight Pixel      = 480 Pixel\n"
    "Bmp Plane            = 1\n"
    "Bmp Palette          = 256 Color\n"
    "Bmp Body Size        = 307200 Byte\n"
    "BmpCompress          = 0\n";

// A 1-bit image whose palette is black and white.
Bytes BlackWhite(uint32_t w = 9, uint32_t h = 3) {
  return pixtest::MakeImage(w, h, 1, {0x000000, 0xFFFFFF},
                            [](uint32_t x, uint32_t y) { return (x + y) % 2; })
      .Encode();
}

const char kBlackWhiteTable[] =
    "Palette Table\nPaltte No\tRed\tGreen\tBlue\n"
    "000\t\t00(000)\t00(000)\t00(000)\n"
    "001\t\tFF(255)\tFF(255)\tFF(255)\n";

TEST(Pixpeek, ReportOfAFreshEightBitImage) {
  TempDir dir;
  pixtest::WriteFile(
      dir / "vga.bmp",
      pixtest::MakeImage(640, 480, 8, {}, [](uint32_t, uint32_t) {
        return 0u;
      }).Encode());
  const auto r = RunTool("pixpeek", {dir / "vga.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kReport640);
  EXPECT_EQ(r.ErrAfterBanner(), "");
  EXPECT_EQ(r.err.substr(0, 8), "pixpeek ");
}

TEST(Pixpeek, OptionsChooseTheOutputsAndTheLastOneWins) {
  TempDir dir;
  pixtest::WriteFile(dir / "bw.bmp", BlackWhite());
  pixtest::WriteFile(dir / "rgb.bmp", pixtest::MakeF(5, 4, 24).Encode());
  const auto header = RunTool("pixpeek", {"-h", dir / "bw.bmp"}).out;
  ASSERT_EQ(std::count(header.begin(), header.end(), '\n'), 9);
  const std::string both = header + kBlackWhiteTable;
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{dir / "bw.bmp"}, header},
      {{"-a", dir / "bw.bmp"}, both},
      {{"-p", dir / "bw.bmp"}, kBlackWhiteTable},
      {{"-h", "-p", dir / "bw.bmp"}, kBlackWhiteTable},
      {{"-p", "-h", dir / "bw.bmp"}, header},
      {{"-p", "-a", dir / "bw.bmp"}, both},
      {{"/P", dir / "bw.bmp"}, kBlackWhiteTable},
      {{"-ALL", dir / "bw.bmp"}, both},
      {{dir / "rgb.bmp", "-palette"}, "No Paltte\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunTool("pixpeek", c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.ErrAfterBanner(), "") << c.args[0];
  }
  const auto rgb = RunTool("pixpeek", {"-a", dir / "rgb.bmp"});
  EXPECT_NE(rgb.out.find("Bmp Palette          = 24 bit Full Color\n"),
            std::string::npos);
  EXPECT_EQ(rgb.out.substr(rgb.out.size() - 10), "No Paltte\n");
  // The name rule: a name without a '.' gets ".bmp".
  EXPECT_EQ(RunTool("pixpeek", {"-p", "bw"}, dir.path()).out, kBlackWhiteTable);
}

TEST(Pixpeek, FourBitTableAndOddFields) {
  TempDir dir;
  std::vector<uint32_t> pal;
  for (uint32_t i = 0; i < 16; ++i) pal.push_back(i * 0x010203);
  auto img =
      pixtest::MakeImage(3, 2, 4, pal, [](uint32_t x, uint32_t) { return x; });
  img.ih.biCompression = 1;
  img.ih.biHeight = -2;  // reported, not refused: pixpeek reports any header
  pixtest::WriteFile(dir / "c.bmp", img.Encode());
  const auto r = RunTool("pixpeek", {"-a", dir / "c.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Bmp Hight Pixel      = -2 Pixel\n"), std::string::npos);
  EXPECT_NE(r.out.find("BmpCompress          = 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("015\t\t0F(015)\t1E(030)\t2D(045)\n"),
            std::string::npos);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9 + 2 + 16);
}

TEST(Pixpeek, ShortFilesReadAsZeros) {
  TempDir dir;
  const Bytes bw = BlackWhite();
  // Cut inside the palette's second entry: its blue and green survive.
  pixtest::WriteFile(dir / "pal.bmp", Bytes(bw.begin(), bw.begin() + 60));
  auto r = RunTool("pixpeek", {"-p", dir / "pal.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Palette Table\nPaltte No\tRed\tGreen\tBlue\n") +
                       "000\t\t00(000)\t00(000)\t00(000)\n" +
                       "001\t\t00(000)\tFF(255)\tFF(255)\n");
  // Cut inside the info header: the width survives, the height is 0.
  pixtest::WriteFile(dir / "head.bmp", Bytes(bw.begin(), bw.begin() + 22));
  r = RunTool("pixpeek", {dir / "head.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Bmp Width Pixel      = 9 Pixel\n"), std::string::npos);
  EXPECT_NE(r.out.find("Bmp Hight Pixel      = 0 Pixel\n"), std::string::npos);
  EXPECT_NE(r.out.find("Bmp Palette          = 1 Color\n"), std::string::npos);
}

TEST(Pixpeek, LongerInfoHeadersKeepTheirPaletteFurtherOn) {
  TempDir dir;
  Bytes v5 = BlackWhite();
  // A 124-byte header: 84 more bytes between the 40 read and the palette.
  pix::Store32(&v5[14], 124);
  v5.insert(v5.begin() + 54, 84, 0xAB);
  pixtest::WriteFile(dir / "v5.bmp", v5);
  EXPECT_EQ(RunTool("pixpeek", {"-p", dir / "v5.bmp"}).out, kBlackWhiteTable);

  Bytes huge = BlackWhite();
  pix::Store32(&huge[14], 0xFFFFFFF8u);
  pix::Store16(&huge[28], 15);  // 32768 entries claimed, 256 shown
  pixtest::WriteFile(dir / "huge.bmp", huge);
  const auto r = RunTool("pixpeek", {"-a", dir / "huge.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Bmp Info Header Size = -8 Byte\n"), std::string::npos);
  EXPECT_NE(r.out.find("Bmp Palette          = -32768 Color\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("255\t\t00(000)\t00(000)\t00(000)\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("256\t\t"), std::string::npos);
}

TEST(Pixpeek, LadderMessagesAndStatuses) {
  TempDir dir;
  pixtest::WriteFile(dir / "bw.bmp", BlackWhite());
  pixtest::WriteFile(dir / "text.bmp", Bytes{'M', 'B', 1, 2, 3});
  ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "sub.bmp").c_str(), 0700), 0);
  const std::string usage = kUsage;
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{}, "Argment AND BMP File is No Present !!\n" + usage, 1},
      {{"-x", "bw.bmp"}, "Invalid option !!\n" + usage, 5},
      {{"bw.bmp", "-x"}, "Invalid option !!\n" + usage, 5},
      {{"-", "bw.bmp"}, "Invalid option !!\n" + usage, 5},
      {{"/", "bw.bmp"}, "Invalid option !!\n" + usage, 5},
      {{"--help", "-a"}, "Invalid option !!\n" + usage, 5},
      {{"-a"}, "BMP File is No Present !!\n" + usage, 11},
      {{"none.bmp"},
       "Can't Find " + std::string("none.bmp") + " !!:\n" + usage,
       2},
      {{"none"}, "Can't Find " + std::string("none.bmp") + " !!:\n" + usage, 2},
      {{"fifo.bmp"},
       "Can't Find " + std::string("fifo.bmp") + " !!:\n" + usage,
       2},
      {{"sub.bmp"},
       "Can't Find " + std::string("sub.bmp") + " !!:\n" + usage,
       2},
      {{"text.bmp"},
       "This " + std::string("text.bmp") + " is Not BMP Files !!\n" + usage,
       3},
  };
  for (const auto& c : cases) {
    // Names relative to the directory: the ".bmp" rule looks at the whole
    // name, so a dot in the directory's path would change it.
    const auto r = RunTool("pixpeek", c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.ErrAfterBanner(), c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Pixpeek, HelpVersionAndProgramName) {
  auto r = RunTool("pixpeek", {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.ErrAfterBanner(), "");
  r = RunTool("pixpeek", {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "pixpeek " PIX_TEST_VERSION "\n");
  // The program name comes from the invocation path, cut at its last '.'.
  r = pixtest::Run(pixtest::ToolPath("pixpeek"), {"--help"}, ".",
                   "C:\\tools\\peek.exe");
  EXPECT_EQ(r.out.substr(0, 13), "Usage:\n\tpeek ");
  EXPECT_EQ(r.err.substr(0, 5), "peek ");
}

#if defined(PIX_E2E_POSIX_TOOLS)
TEST(PixpeekOnPosix, FailedReportWriteIsAnError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  pixtest::WriteFile(dir / "bw.bmp", BlackWhite());
  std::string cmd;
  for (const auto& word : pixtest::LaunchOf(pixtest::ToolPath("pixpeek")).argv)
    cmd += word + " ";
  cmd += "-a " + (dir / "bw.bmp") + " >/dev/full 2>" + (dir / "err");
  const int ws = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 255);
  const Bytes err = pixtest::ReadFile(dir / "err");
  const std::string text(err.begin(), err.end());
  EXPECT_EQ(text.substr(text.find('\n') + 1), "Can't Write stdout !!\n");
}
#endif

#if defined(PIX_E2E_NATIVE)
// pixpeek only reads: no call that makes, renames or removes a directory
// entry, nor the kernel's file-to-file copy, is among the dynamic symbols
// the binary imports, so no path of it can leave a file behind. Only this
// build's own tools are read so: a statically linked one imports nothing.
TEST(PixpeekNative, ImportsNoFileCreatingCall) {
  const auto r = pixtest::Run(
      "/bin/sh", {"-c", "exec nm -D --undefined-only --format=posix -- \"$1\"",
                  "sh", pixtest::ToolPath("pixpeek")});
  ASSERT_EQ(r.status, 0) << "nm -D failed on pixpeek: " << r.err;
  std::set<std::string> imports;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // "name@VERSION U" or "name U": the name without its version.
    imports.insert(line.substr(0, line.find_first_of("@ ")));
  }
  // The table read is pixpeek's own: it opens its file and reads from it.
  ASSERT_TRUE(imports.count("open") + imports.count("open64") > 0) << r.out;
  ASSERT_TRUE(imports.count("pread") + imports.count("pread64") > 0) << r.out;
  for (const char* call : {"link", "linkat", "symlink", "symlinkat", "rename",
                           "renameat", "renameat2", "unlink", "unlinkat",
                           "remove", "creat", "creat64", "copy_file_range"}) {
    EXPECT_EQ(imports.count(call), 0u) << "pixpeek imports " << call;
  }
}
#endif

}  // namespace
