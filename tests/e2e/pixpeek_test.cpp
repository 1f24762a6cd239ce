// SPDX-License-Identifier: MIT
// End-to-end tests of the pixpeek binary on bitmaps the tests write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "bmpfile.hpp"
#include "e2e_tools.hpp"
#include "json_reader.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::Json;
using pixtest::RunTool;
using pixtest::TempDir;

// Compared byte for byte with what the tool prints, spelling included, so any change of wording
// has to be made on both sides.
const char kUsage[] =
    "Usage:\n\tpixpeek [-option] [Bitmap File]\noption:\n\t-a All Infomation "
    "Printing\n\t-p Palette Infomation Printing\n\t-h BMP Header Infomation "
    "Printing\n";

// The figures follow from the BMP layout: 14 + 40 header bytes and 256 palette entries of 4 bytes
// put the pixels at 1078, which is 436 hex. 640 * 480 one-byte pixels add 307200, giving 308278.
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
  // Pixels alternate between index 0 and 1 like a checkerboard. At the default width of 9 a row
  // needs two bytes, padded to four.
  return pixtest::MakeImage(w, h, 1, {0x000000, 0xFFFFFF},
                            [](uint32_t x, uint32_t y) { return (x + y) % 2; })
      .Encode();
}

// Two heading lines, then one row per entry with a decimal index and each channel as hex(decimal).
// Columns run red, green, blue, although the file stores blue first.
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
  // The one test that compares the whole header report with fixed text; the option test below
  // takes its header text from the tool itself.
  const auto r = RunTool("pixpeek", {dir / "vga.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kReport640);
  EXPECT_EQ(r.ErrAfterBanner(), "");
  // ErrAfterBanner leaves the banner out of the comparison, so its start is checked here on the
  // raw stderr.
  EXPECT_EQ(r.err.substr(0, 8), "pixpeek ");
}

TEST(Pixpeek, OptionsChooseTheOutputsAndTheLastOneWins) {
  TempDir dir;
  pixtest::WriteFile(dir / "bw.bmp", BlackWhite());
  pixtest::WriteFile(dir / "rgb.bmp", pixtest::MakeF(5, 4, 24).Encode());
  const auto header = RunTool("pixpeek", {"-h", dir / "bw.bmp"}).out;
  // The report has nine lines. Stopping here keeps an empty or partial header from becoming the
  // expected text of the cases below.
  ASSERT_EQ(std::count(header.begin(), header.end(), '\n'), 9);
  const std::string both = header + kBlackWhiteTable;
  // The rows also cover the '/' prefix, upper case, longer words such as -palette, and an option
  // placed after the file name. With -p and -h together the later one replaces the earlier; they
  // do not add up to -a.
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
  // Ten is the length of "No Paltte\n", so this checks that the message ends the output, after the
  // header report.
  EXPECT_EQ(rgb.out.substr(rgb.out.size() - 10), "No Paltte\n");
  // The name rule: a name without a '.' gets ".bmp".
  EXPECT_EQ(RunTool("pixpeek", {"-p", "bw"}, dir.path()).out, kBlackWhiteTable);
}

TEST(Pixpeek, FourBitTableAndOddFields) {
  TempDir dir;
  std::vector<uint32_t> pal;
  // Entry i holds red i, green 2i and blue 3i, so swapped channels would show. Entry 15 is
  // 0x0F1E2D, the 0F(015), 1E(030), 2D(045) row expected below.
  for (uint32_t i = 0; i < 16; ++i) pal.push_back(i * 0x010203);
  auto img =
      pixtest::MakeImage(3, 2, 4, pal, [](uint32_t x, uint32_t) { return x; });
  // The fields are changed after MakeImage has built the pixels, so only the header claims
  // compression and a negative height.
  img.ih.biCompression = 1;
  img.ih.biHeight = -2;  // reported, not refused: pixpeek reports any header
  pixtest::WriteFile(dir / "c.bmp", img.Encode());
  const auto r = RunTool("pixpeek", {"-a", dir / "c.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Bmp Hight Pixel      = -2 Pixel\n"), std::string::npos);
  EXPECT_NE(r.out.find("BmpCompress          = 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("015\t\t0F(015)\t1E(030)\t2D(045)\n"),
            std::string::npos);
  // Nine header lines, two table headings and one row for each of the 16 entries.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9 + 2 + 16);
}

TEST(Pixpeek, ShortFilesReadAsZeros) {
  TempDir dir;
  const Bytes bw = BlackWhite();
  // Cut inside the palette's second entry: its blue and green survive.
  pixtest::WriteFile(dir / "pal.bmp", Bytes(bw.begin(), bw.begin() + 60));
  auto r = RunTool("pixpeek", {"-p", dir / "pal.bmp"});
  EXPECT_EQ(r.status, 0);
  // Byte 60 is 54 header bytes, one whole entry and two bytes of the next. The missing red byte
  // reads as 00 while green and blue stay FF.
  EXPECT_EQ(r.out, std::string("Palette Table\nPaltte No\tRed\tGreen\tBlue\n") +
                       "000\t\t00(000)\t00(000)\t00(000)\n" +
                       "001\t\t00(000)\tFF(255)\tFF(255)\n");
  // Cut inside the info header: the width survives, the height is 0.
  pixtest::WriteFile(dir / "head.bmp", Bytes(bw.begin(), bw.begin() + 22));
  r = RunTool("pixpeek", {dir / "head.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Bmp Width Pixel      = 9 Pixel\n"), std::string::npos);
  EXPECT_NE(r.out.find("Bmp Hight Pixel      = 0 Pixel\n"), std::string::npos);
  // The bit count at offset 28 is cut off too and reads as 0, and 1 << 0 gives one colour.
  EXPECT_NE(r.out.find("Bmp Palette          = 1 Color\n"), std::string::npos);
}

TEST(Pixpeek, LongerInfoHeadersKeepTheirPaletteFurtherOn) {
  TempDir dir;
  Bytes v5 = BlackWhite();
  // A 124-byte header: 84 more bytes between the 40 read and the palette.
  pix::Store32(&v5[14], 124);
  // The palette moves from 54 to 14 + 124 = 138. The 0xAB filler would appear in the table if the
  // tool still read at 54.
  v5.insert(v5.begin() + 54, 84, 0xAB);
  pixtest::WriteFile(dir / "v5.bmp", v5);
  EXPECT_EQ(RunTool("pixpeek", {"-p", dir / "v5.bmp"}).out, kBlackWhiteTable);

  Bytes huge = BlackWhite();
  // The largest sizes are negative when printed as signed: 0xFFFFFFF8 is reported as -8.
  pix::Store32(&huge[14], 0xFFFFFFF8u);
  pix::Store16(&huge[28], 15);  // 32768 entries claimed, 256 shown
  pixtest::WriteFile(dir / "huge.bmp", huge);
  const auto r = RunTool("pixpeek", {"-a", dir / "huge.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Bmp Info Header Size = -8 Byte\n"), std::string::npos);
  // 1 << 15 is 32768, which comes out as -32768 when taken as a signed 16-bit number.
  EXPECT_NE(r.out.find("Bmp Palette          = -32768 Color\n"),
            std::string::npos);
  // 256 entries would take 1024 bytes, far more than this file holds, so the last row shown is all
  // zeros.
  EXPECT_NE(r.out.find("255\t\t00(000)\t00(000)\t00(000)\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("256\t\t"), std::string::npos);
}

TEST(Pixpeek, LadderMessagesAndStatuses) {
  TempDir dir;
  pixtest::WriteFile(dir / "bw.bmp", BlackWhite());
  pixtest::WriteFile(dir / "text.bmp", Bytes{'M', 'B', 1, 2, 3});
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
    // The standard input is read once.
    {{"-", "bw.bmp", "-"}, "Invalid option !!\n" + usage, 5},
    {{"/", "bw.bmp"}, "Invalid option !!\n" + usage, 5},
    {{"--help", "-a"}, "Invalid option !!\n" + usage, 5},
    {{"-a"}, "BMP File is No Present !!\n" + usage, 11},
    {{"none.bmp"},
     "Can't Find " + std::string("none.bmp") + " !!:\n" + usage,
     2},
    {{"none"}, "Can't Find " + std::string("none.bmp") + " !!:\n" + usage, 2},
#if defined(PIX_E2E_POSIX_TOOLS)
    // A device is read as a stream: /dev/null is empty (a POSIX device;
    // Windows has none by that name).
    {{"/dev/null"}, "This /dev/null is Not BMP Files !!\n" + usage, 3},
#endif
    {{"sub.bmp"}, "Can't Find " + std::string("sub.bmp") + " !!:\n" + usage, 2},
    {{"text.bmp"},
     "This " + std::string("text.bmp") + " is Not BMP Files !!\n" + usage,
     3},
    // Long options: pixpeek's own two, "--" ending the options.
    {{"--bogus", "bw.bmp"}, "Invalid option !!\n" + usage, 5},
    {{"bw.bmp", "--verbose=1"}, "Invalid option !!\n" + usage, 5},
    {{"--"}, "BMP File is No Present !!\n" + usage, 11},
    {{"--", "none"}, "Can't Find none.bmp !!:\n" + usage, 2},
    {{"--verbose", "none"}, "Can't Find none.bmp !!:\n" + usage, 2},
    // A command line that fails writes no JSON array.
    {{"--json", "-x", "bw.bmp"}, "Invalid option !!\n" + usage, 5},
    {{"--json"}, "BMP File is No Present !!\n" + usage, 11},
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
  if (pixtest::kPosixTools) {
    r = pixtest::Run(pixtest::ToolPath("pixpeek"), {"--help"}, ".",
                     "C:\\tools\\peek.exe");
  } else {
    // Wine gives a program the path it was started from: a copy named so.
    const pixtest::TempDir dir;
    std::filesystem::copy_file(pixtest::ToolPath("pixpeek"), dir / "peek.exe");
    r = pixtest::Run(dir / "peek.exe", {"--help"}, dir.path());
  }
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

// The files of the tests of several names, in `dir`.
void WriteNamesFiles(const TempDir& dir) {
  pixtest::WriteFile(dir / "bw.bmp", BlackWhite());
  pixtest::WriteFile(dir / "-a.bmp", BlackWhite(5, 2));
  pixtest::WriteFile(dir / "rgb.bmp", pixtest::MakeF(5, 4, 24).Encode());
  pixtest::WriteFile(dir / "text.bmp", Bytes{'M', 'B', 1, 2, 3});
}

TEST(Pixpeek, SeveralNamesAreReportedInTurnAndFailuresGoOn) {
  TempDir dir;
  WriteNamesFiles(dir);
  // What each file alone gives, as it always has.
  const auto alone = [&](std::vector<std::string> args) {
    const auto r = RunTool("pixpeek", args, dir.path());
    EXPECT_EQ(r.status, 0);
    return r.out;
  };
  const std::string bwAll = alone({"-a", "bw.bmp"});
  const std::string rgbAll = alone({"-a", "rgb.bmp"});
  const std::string bw = alone({"bw.bmp"});
  const std::string dashA = alone({"--", "-a"});
  const std::string bwVerbose = alone({"--verbose", "bw.bmp"});
  const std::string rgbVerbose = alone({"rgb.bmp", "--verbose"});
  const std::string cantFind = "Can't Find none.bmp !!:\n";
  const std::string notBmp = "This text.bmp is Not BMP Files !!\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"-a", "bw.bmp", "none", "text.bmp", "rgb.bmp"},
       "==> bw.bmp <==\n" + bwAll + "\n==> none.bmp <==\n" +
           "\n==> text.bmp <==\n" + "\n==> rgb.bmp <==\n" + rgbAll,
       cantFind + notBmp,
       2},
      // The first failure gives the status; options count wherever they
      // stand.
      {{"text.bmp", "none", "-a"},
       "==> text.bmp <==\n\n==> none.bmp <==\n",
       notBmp + cantFind,
       3},
      {{"bw.bmp", "", "bw"},
       "==> bw.bmp <==\n" + bw + "\n==> bw.bmp <==\n" + bw,
       "",
       0},
      {{"--verbose", "bw.bmp", "rgb.bmp"},
       "==> bw.bmp <==\n" + bwVerbose + "\n==> rgb.bmp <==\n" + rgbVerbose,
       "",
       0},
      // After "--" every argument is a name, "--" too.
      {{"--", "-a", "bw.bmp", "--"},
       "==> -a.bmp <==\n" + dashA + "\n==> bw.bmp <==\n" + bw +
           "\n==> --.bmp <==\n",
       "Can't Find --.bmp !!:\n",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const auto r = RunTool("pixpeek", c.args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // The messages without the usage text.
    EXPECT_EQ(r.ErrAfterBanner(), c.err);
  }
}

TEST(Pixpeek, JsonHasAnObjectPerNameInOrder) {
  TempDir dir;
  WriteNamesFiles(dir);
  auto r =
      RunTool("pixpeek", {"--json", "bw.bmp", "none", "text.bmp", "--", "-a"},
              dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.ErrAfterBanner(),
            "Can't Find none.bmp !!:\nThis text.bmp is Not BMP Files !!\n");
  const Json all = pixtest::ParseJson(r.out);
  ASSERT_EQ(all.items.size(), 4u);
  EXPECT_EQ(all[0]["name"].Str(), "bw.bmp");
  EXPECT_TRUE(all[0]["accepted"].boolean);
  EXPECT_EQ(all[0]["width"].Int(), 9);
  const struct {
    std::size_t at;
    const char* name;
    int status;
    const char* message;
  } failures[] = {{1, "none.bmp", 2, "Can't Find none.bmp !!:"},
                  {2, "text.bmp", 3, "This text.bmp is Not BMP Files !!"}};
  for (const auto& f : failures) {
    const Json& o = all[f.at];
    EXPECT_EQ(o.Keys(), (std::vector<std::string>{"name", "error"}));
    EXPECT_EQ(o["name"].Str(), f.name);
    EXPECT_EQ(o["error"].Keys(),
              (std::vector<std::string>{"status", "message"}));
    EXPECT_EQ(o["error"]["status"].Int(), f.status);
    EXPECT_EQ(o["error"]["message"].Str(), f.message);
  }
  EXPECT_EQ(all[3]["name"].Str(), "-a.bmp");
  EXPECT_EQ(all[3]["width"].Int(), 5);

  // One name that fails: its object, and the message with the usage text
  // as always.
  r = RunTool("pixpeek", {"--json", "-p", "none"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.ErrAfterBanner(),
            "Can't Find none.bmp !!:\n" + std::string(kUsage));
  const Json one = pixtest::ParseJson(r.out);
  ASSERT_EQ(one.items.size(), 1u);
  EXPECT_EQ(one[0]["error"]["status"].Int(), 2);

  // --json wins over --verbose, wherever they stand.
  const std::string json =
      RunTool("pixpeek", {"--json", "-a", "bw.bmp"}, dir.path()).out;
  EXPECT_EQ(
      RunTool("pixpeek", {"--verbose", "-a", "bw.bmp", "--json"}, dir.path())
          .out,
      json);
}

TEST(Pixpeek, JsonNamesAreUtf8WithEachBadByteReplaced) {
  TempDir dir;
  pixtest::WriteFile(dir / "pic\xFE.bmp", BlackWhite());
  const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    std::string arg;
    std::string name;  // as the JSON string's value
    // A sequence that a POSIX tool gets as its bytes, while Windows
    // decodes it into the wide argument first (as its own replacements).
    bool bytesAsGiven = false;
  } cases[] = {
      {"bad\xFF", "bad" + kBad + ".bmp"},
      {"\xC3(x.bmp", kBad + "(x.bmp"},
      {"caf\xC3\xA9", "caf\xC3\xA9.bmp"},
      {"\xF0\x9F\x98\x80.bmp", "\xF0\x9F\x98\x80.bmp"},
      // Overlong, a surrogate, past U+10FFFF, cut short, a lone
      // continuation byte: each byte replaced.
      {"\xE0\x80\x80.bmp", kBad + kBad + kBad + ".bmp", true},
      {"\xED\xA0\x80.bmp", kBad + kBad + kBad + ".bmp", true},
      {"\xF4\x90\x80\x80.bmp", kBad + kBad + kBad + kBad + ".bmp", true},
      {"\xE2\x82.bmp", kBad + kBad + ".bmp", true},
      {"\x80z.bmp", kBad + "z.bmp"},
      // Quote, backslash and control characters are escaped.
      {"q\"b\\s\x01\x1F\t.bmp", "q\"b\\s\x01\x1F\t.bmp"},
  };
  std::vector<std::string> args{"--json", "pic\xFE.bmp"};
  for (const auto& c : cases) args.push_back(c.arg);
  const auto r = RunTool("pixpeek", args, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find(R"("q\"b\\s\u0001\u001f\u0009.bmp")"),
            std::string::npos);
  const Json all = pixtest::ParseJson(r.out);
  ASSERT_EQ(all.items.size(), std::size(cases) + 1);
  EXPECT_EQ(all[0]["name"].Str(), "pic" + kBad + ".bmp");
  EXPECT_TRUE(all[0]["accepted"].boolean);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Json& o = all[i + 1];
    if (cases[i].bytesAsGiven && !pixtest::kPosixTools) {
      // Replacements alone, then the suffix, however many the decoding made.
      std::string name = o["name"].Str();
      ASSERT_TRUE(name.ends_with(".bmp")) << i;
      name.resize(name.size() - 4);
      while (name.starts_with(kBad)) name.erase(0, kBad.size());
      EXPECT_EQ(name, "") << i << ": " << o["name"].Str();
      continue;
    }
    EXPECT_EQ(o["name"].Str(), cases[i].name) << i;
    EXPECT_EQ(o["error"]["message"].Str(),
              "Can't Find " + cases[i].name + " !!:")
        << i;
  }
}

#if defined(PIX_E2E_NATIVE)
// A name's report holds nothing open once it is done: many names run
// under a limit of a few descriptors, each checked by the writing tools'
// acceptance stage as well. The shell's limit holds only for this
// build's own tools, started without an emulator.
TEST(PixpeekNative, ManyNamesUnderFewDescriptors) {
  TempDir dir;
  pixtest::WriteFile(
      dir / "rle.bmp",
      pixtest::RunLengthEncoded(pixtest::MakeF(40, 30, 8)).Encode());
  std::vector<std::string> args{"-c", "ulimit -n 16 && exec \"$@\"", "sh",
                                pixtest::ToolPath("pixpeek"), "--json"};
  constexpr std::size_t kNames = 100;
  for (std::size_t i = 0; i < kNames; ++i) args.push_back("rle.bmp");
  const auto r = pixtest::Run("/bin/sh", args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const Json all = pixtest::ParseJson(r.out);
  ASSERT_EQ(all.items.size(), kNames);
  for (const Json& o : all.items) EXPECT_TRUE(o["accepted"].boolean);
}

// pixpeek only reads: no call that links, renames or removes a directory
// entry, nor the kernel's file-to-file copy, is among the dynamic symbols
// the binary imports, so no path of it can leave a file behind. The one
// exception is unlink, which takes the name off the copy of a stream at once
// where the temporary folder has no unnamed files (the stream tests show that
// nothing is left there). Only this build's own tools are read so: a
// statically linked one imports nothing.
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
                           "renameat", "renameat2", "unlinkat", "remove",
                           "creat", "creat64", "copy_file_range"}) {
    EXPECT_EQ(imports.count(call), 0u) << "pixpeek imports " << call;
  }
}
#endif

}  // namespace
