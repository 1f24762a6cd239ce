// SPDX-License-Identifier: MIT
// Unit tests of pixweld's argument walk and its destination size bound.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pixweld.hpp"

namespace {

using pix::Err;
using pix::weld::Attach;
using pix::weld::WeldArgs;

// Source `i`'s name, empty where the arguments name fewer sources.
std::string NameAt(const WeldArgs& a, std::size_t i) {
  return i < a.sourceNames.size() ? a.sourceNames[i] : std::string();
}

TEST(PixweldParseWeldArgs, FirstArgumentIsAlwaysTheOption) {
  struct Case {
    std::vector<std::string> args;
    Err err;
    Attach attach;
    const char* s1;
    const char* s2;
    const char* out;
  };
  using pix::weld::kDown, pix::weld::kLeft, pix::weld::kNone, pix::weld::kRight,
      pix::weld::kUp;
#if defined(PIX_PLATFORM_WINDOWS)
  // A '/' begins an option there: an absolute name is a drive's.
  const char* const absolute = "C:\\data\\a.bmp";
#else
  const char* const absolute = "/data/a.bmp";
#endif
  const Case cases[] = {
    // The destination's argument is kept as given, for its probe.
    {{"-u", "a", "b", "c"}, Err::Ok, kUp, "a.bmp", "b.bmp", "c"},
    {{"-D", "a.x", "b", "c/"}, Err::Ok, kDown, "a.x", "b.bmp", "c/"},
    {{"/r", "a", "b", "c"}, Err::Ok, kRight, "a.bmp", "b.bmp", "c"},
    {{"-right", "a"}, Err::Ok, kRight, "a.bmp", "", ""},
    {{"-l"}, Err::Ok, kLeft, "", "", ""},
    // Whatever it begins with, the first argument is the option.
    {{"xr", "a", "b", "c"}, Err::Ok, kRight, "a.bmp", "b.bmp", "c"},
    {{"/tmp/a.bmp", "b"}, Err::InvalidOption, kNone, "", "", ""},
    {{"/dev/x.bmp", "a", "b", "c"}, Err::Ok, kDown, "a.bmp", "b.bmp", "c"},
    {{"", "a", "b", "c"}, Err::InvalidOption, kNone, "", "", ""},
    // Later, an empty argument fills no slot.
    {{"-r", "", "a", "", "b", "", "c", ""},
     Err::Ok,
     kRight,
     "a.bmp",
     "b.bmp",
     "c"},
    {{"-r", "a", "", "b"}, Err::Ok, kRight, "a.bmp", "b.bmp", ""},
    {{"/u/x", "a"}, Err::Ok, kUp, "a.bmp", "", ""},
    {{"r", "a", "b", "c"}, Err::InvalidOption, kNone, "", "", ""},
    {{"-", "a", "b", "c"}, Err::InvalidOption, kNone, "", "", ""},
    {{"a", "b", "c", "-r"}, Err::InvalidOption, kNone, "", "", ""},
    // Later options win; later absolute paths are names.
    {{"-u", "a", "b", "-d", "c"}, Err::Ok, kDown, "a.bmp", "b.bmp", "c"},
    {{"-u", absolute, "/d", "c"}, Err::Ok, kDown, absolute, "c.bmp", ""},
    {{"-u", "a", "-x", "c"}, Err::InvalidOption, kUp, "a.bmp", "", ""},
    // Of more than three names, the last is the destination's.
    {{"-r", "a", "b", "c", "d"}, Err::Ok, kRight, "a.bmp", "b.bmp", "d"},
    // After the direction, a "--" makes every later argument a name.
    {{"-r", "--", "-a", "/b", "-c"}, Err::Ok, kRight, "-a.bmp", "/b.bmp", "-c"},
    {{"-r", "a", "b", "-d", "--", "-u"},
     Err::Ok,
     kDown,
     "a.bmp",
     "b.bmp",
     "-u"},
    {{"-l", "--", "--", "", "a", "b"}, Err::Ok, kLeft, "--.bmp", "a.bmp", "b"},
    // After the direction, a lone "-" is the standard stream, also after
    // a "--", as one source and as the destination; before it, an
    // invalid option.
    {{"-r", "-", "b", "-"}, Err::Ok, kRight, "-", "b.bmp", "-"},
    {{"-r", "a", "--", "-", "-"}, Err::Ok, kRight, "a.bmp", "-", "-"},
    {{"-", "-r", "a", "b", "c"}, Err::InvalidOption, kNone, "", "", ""},
    // The standard input is read once: two "-" sources are refused.
    {{"-u", "-", "-", "c"}, Err::InvalidOption, kUp, "", "", "c"},
    {{"-u", "-", "--", "-"}, Err::InvalidOption, kUp, "", "", ""},
#if !defined(PIX_PLATFORM_WINDOWS)
    // Sources in /dev/ keep their names (where a name may begin with '/').
    {{"-d", "/dev/stdin", "/dev/fd/3", "c"},
     Err::Ok,
     kDown,
     "/dev/stdin",
     "/dev/fd/3",
     "c"},
#endif
    // The direction comes before the "--".
    {{"--", "-r", "a", "b", "c"}, Err::InvalidOption, kNone, "", "", ""},
    // A long option is one before and after the direction; no tool has
    // one of its own.
    {{"--bogus", "-r", "a", "b", "c"},
     Err::UnknownLongOption,
     kNone,
     "",
     "",
     ""},
    {{"-r", "a", "--r", "b", "c"}, Err::UnknownLongOption, kRight, "", "", ""},
    {{"-r", "a", "b", "c", "--x=1"},
     Err::UnknownLongOption,
     kRight,
     "",
     "",
     ""},
    {{"-r", "a", "--help", "b", "c"}, Err::InvalidOption, kRight, "", "", ""},
  };
  for (const Case& c : cases) {
    WeldArgs a;
    const Err err = pix::weld::ParseWeldArgs(c.args, a);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(err, c.err) << label;
    if (err != Err::Ok) continue;
    EXPECT_EQ(a.attach, c.attach) << label;
    EXPECT_EQ(NameAt(a, 0), c.s1) << label;
    EXPECT_EQ(NameAt(a, 1), c.s2) << label;
    EXPECT_EQ(a.destinationArgument, c.out) << label;
  }
#if defined(PIX_PLATFORM_WINDOWS)
  // Where no name begins with '/', a later "/data/a.bmp" is the option -d.
  const std::vector<std::string> slashed = {"-u", "/data/a.bmp", "c"};
  WeldArgs a;
  ASSERT_EQ(pix::weld::ParseWeldArgs(slashed, a), Err::Ok);
  EXPECT_EQ(a.attach, kDown);
  EXPECT_EQ(a.sourceNames, std::vector<std::string>{"c.bmp"});
#endif
}

// Every name but the last is a source's, in order; --columns stands for
// the direction and makes every later argument a name.
TEST(PixweldParseWeldArgs, ManySourcesAndColumns) {
  struct Case {
    std::vector<std::string> args;
    Err err;
    Attach attach;
    uint32_t columns;
    std::vector<std::string> sources;
    const char* out;
  };
  using pix::weld::kLeft, pix::weld::kNone, pix::weld::kRight;
  const Case cases[] = {
      {{"-r", "a", "b", "c", "d", "e"},
       Err::Ok,
       kRight,
       0,
       {"a.bmp", "b.bmp", "c.bmp", "d.bmp"},
       "e"},
      {{"-l", "a", "", "b", "-u", "c", "o"},
       Err::Ok,
       pix::weld::kUp,
       0,
       {"a.bmp", "b.bmp", "c.bmp"},
       "o"},
      {{"--columns=3", "a", "b", "c", "d", "o"},
       Err::Ok,
       kNone,
       3,
       {"a.bmp", "b.bmp", "c.bmp", "d.bmp"},
       "o"},
      {{"--columns=2", "-r", "--", "", "--x", "o"},
       Err::Ok,
       kNone,
       2,
       {"-r.bmp", "--.bmp", "--x.bmp"},
       "o"},
      {{"--columns=99999999999", "a", "b", "o"},
       Err::Ok,
       kNone,
       UINT32_MAX,
       {"a.bmp", "b.bmp"},
       "o"},
      {{"--columns=007", "a"}, Err::Ok, kNone, 7, {"a.bmp"}, ""},
      {{"--columns=0", "a", "b", "o"}, Err::InvalidOption, kNone, 0, {}, ""},
      {{"--columns=+2", "a", "b", "o"}, Err::InvalidOption, kNone, 0, {}, ""},
      {{"--columns", "a", "b", "o"}, Err::InvalidOption, kNone, 0, {}, ""},
      {{"-l", "--columns=2", "a", "b", "o"},
       Err::InvalidOption,
       kLeft,
       0,
       {},
       ""},
      {{"--rows=2", "a", "b", "o"}, Err::UnknownLongOption, kNone, 0, {}, ""},
      // The standard input is one source at most.
      {{"-r", "a", "-", "b", "-", "o"}, Err::InvalidOption, kRight, 0, {}, ""},
  };
  for (const Case& c : cases) {
    WeldArgs a;
    const Err err = pix::weld::ParseWeldArgs(c.args, a);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(err, c.err) << label;
    if (err != Err::Ok) continue;
    EXPECT_EQ(a.attach, c.attach) << label;
    EXPECT_EQ(a.columns, c.columns) << label;
    EXPECT_EQ(a.sourceNames, c.sources) << label;
    EXPECT_EQ(NameAt(a, 0), c.sources.at(0)) << label;
    EXPECT_EQ(a.destinationArgument, c.out) << label;
  }
}

// The options of the destination stand anywhere before a "--": in front,
// among the names and after --columns too, where every other argument is
// a name.
TEST(PixweldParseWeldArgs, DestinationOptionsBesideManySources) {
  struct Case {
    std::vector<std::string> args;
    Err err;
    std::vector<std::string> sources;
    const char* out;
    bool rle, opaque, replace, sync;
    uint16_t bits;
  };
  const Case cases[] = {
      {{"--rle", "-r", "a", "b", "c", "o"},
       Err::Ok,
       {"a.bmp", "b.bmp", "c.bmp"},
       "o",
       true,
       false,
       false,
       false,
       0},
      {{"--columns=2", "a", "--bits=8", "b", "c", "--replace", "o"},
       Err::Ok,
       {"a.bmp", "b.bmp", "c.bmp"},
       "o",
       false,
       false,
       true,
       false,
       8},
      {{"--columns=2", "-x", "--opaque", "--sync", "--", "--rle", "o"},
       Err::Ok,
       {"-x.bmp", "--.bmp", "--rle.bmp"},
       "o",
       false,
       true,
       false,
       true,
       0},
      {{"--columns=2", "a", "b", "--bits=2", "o"},
       Err::InvalidOption,
       {},
       "",
       false,
       false,
       false,
       false,
       0},
      {{"--columns=2", "a", "b", "--rle=1", "o"},
       Err::InvalidOption,
       {},
       "",
       false,
       false,
       false,
       false,
       0},
  };
  for (const Case& c : cases) {
    WeldArgs a;
    const Err err = pix::weld::ParseWeldArgs(c.args, a);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(err, c.err) << label;
    if (err != Err::Ok) continue;
    EXPECT_EQ(a.sourceNames, c.sources) << label;
    EXPECT_EQ(a.destinationArgument, c.out) << label;
    EXPECT_EQ(a.output.runLengths, c.rle) << label;
    EXPECT_EQ(a.output.opaque, c.opaque) << label;
    EXPECT_EQ(a.output.leastBits, c.bits) << label;
    EXPECT_EQ(a.options.replace, c.replace) << label;
    EXPECT_EQ(a.options.sync, c.sync) << label;
  }
}

TEST(PixweldDestinationFits, WidthHeightAndFileSizeBounds) {
  const pix::PixelFormat v4{
      pix::BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  const pix::PixelFormat masks{
      pix::BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}};
  struct Case {
    uint64_t width, height;
    pix::PixelFormat format;
    bool fits;
  };
  const pix::PixelFormat f1 = pix::PlainFormat(pix::BitCount::One),
                         f8 = pix::PlainFormat(pix::BitCount::Eight),
                         f24 = pix::PlainFormat(pix::BitCount::TwentyFour);
  const Case cases[] = {
      {1u << 24, 1, f24, true},
      {(1u << 24) + 1, 1, f24, false},
      {(1u << 25), 1, f1, false},
      {0, 0x7FFFFFFF, f24, true},
      {0, 0x80000000, f24, false},
      {0, 0xFFFFFFFE, f24, false},
      // 8000 x 3 bytes a row: 178956 rows are 4,294,944,000 bytes, fine
      // with the 54 header bytes; one row more passes 2^32 - 1.
      {8000, 178956, f24, true},
      {8000, 178957, f24, false},
      // The 1024-byte palette counts: 2^32 - 1078 bytes of rows fit.
      {4, (0xFFFFFFFFull - 1078) / 4, f8, true},
      {4, (0xFFFFFFFFull - 1078) / 4 + 1, f8, false},
      // The real row size and header form: 4 bytes a pixel after the
      // 122 bytes of a version 4 header, 2 after 66 bytes.
      {1, (0xFFFFFFFFull - 122) / 4, v4, true},
      {1, (0xFFFFFFFFull - 122) / 4 + 1, v4, false},
      {2, (0xFFFFFFFFull - 66) / 4, masks, true},
      {2, (0xFFFFFFFFull - 66) / 4 + 1, masks, false},
      {0, 0x7FFFFFFF, v4, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pix::weld::DestinationFits(c.width, c.height, c.format), c.fits)
        << c.width << "x" << c.height << "@" << pix::BitsOf(c.format.bits);
  }
}

}  // namespace
