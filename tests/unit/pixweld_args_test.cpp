// Unit tests of pixweld's argument walk and its destination size bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pixweld.hpp"

namespace {

using pix::Err;
using pix::weld::Attach;
using pix::weld::WeldArgs;

TEST(PixweldParseArguments, FirstArgumentIsAlwaysTheOption) {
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
  const Case cases[] = {
      {{"-u", "a", "b", "c"}, Err::Ok, kUp, "a.bmp", "b.bmp", "c.bmp"},
      {{"-D", "a.x", "b", "c"}, Err::Ok, kDown, "a.x", "b.bmp", "c.bmp"},
      {{"/r", "a", "b", "c"}, Err::Ok, kRight, "a.bmp", "b.bmp", "c.bmp"},
      {{"-right", "a"}, Err::Ok, kRight, "a.bmp", "", ""},
      {{"-l"}, Err::Ok, kLeft, "", "", ""},
      // Whatever it begins with, the first argument is the option.
      {{"xr", "a", "b", "c"}, Err::Ok, kRight, "a.bmp", "b.bmp", "c.bmp"},
      {{"/tmp/a.bmp", "b"}, Err::InvalidOption, kNone, "", "", ""},
      {{"/dev/x.bmp", "a", "b", "c"},
       Err::Ok,
       kDown,
       "a.bmp",
       "b.bmp",
       "c.bmp"},
      {{"/u/x", "a"}, Err::Ok, kUp, "a.bmp", "", ""},
      {{"r", "a", "b", "c"}, Err::InvalidOption, kNone, "", "", ""},
      {{"-", "a", "b", "c"}, Err::InvalidOption, kNone, "", "", ""},
      {{"a", "b", "c", "-r"}, Err::InvalidOption, kNone, "", "", ""},
      // Later options win; later absolute paths are names.
      {{"-u", "a", "b", "-d", "c"}, Err::Ok, kDown, "a.bmp", "b.bmp", "c.bmp"},
      {{"-u", "/data/a.bmp", "/d", "c"},
       Err::Ok,
       kDown,
       "/data/a.bmp",
       "c.bmp",
       ""},
      {{"-u", "a", "-x", "c"}, Err::InvalidOption, kUp, "a.bmp", "", ""},
      // A fourth name replaces the destination.
      {{"-r", "a", "b", "c", "d"}, Err::Ok, kRight, "a.bmp", "b.bmp", "d.bmp"},
  };
  for (const Case& c : cases) {
    WeldArgs a;
    const Err err = pix::weld::ParseArguments(c.args, a);
    const std::string label = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(err, c.err) << label;
    if (err != Err::Ok) continue;
    EXPECT_EQ(a.attach, c.attach) << label;
    EXPECT_EQ(a.source1Name, c.s1) << label;
    EXPECT_EQ(a.source2Name, c.s2) << label;
    EXPECT_EQ(a.destinationName, c.out) << label;
  }
}

TEST(PixweldDestinationFits, WidthHeightAndFileSizeBounds) {
  struct Case {
    uint64_t width, height;
    uint16_t bits;
    bool fits;
  };
  const Case cases[] = {
      {1u << 24, 1, 24, true},
      {(1u << 24) + 1, 1, 24, false},
      {(1u << 25), 1, 1, false},
      {0, 0x7FFFFFFF, 24, true},
      {0, 0x80000000, 24, false},
      {0, 0xFFFFFFFE, 24, false},
      // 8000 x 3 bytes a row: 178956 rows are 4,294,944,000 bytes, fine
      // with the 54 header bytes; one row more passes 2^32 - 1.
      {8000, 178956, 24, true},
      {8000, 178957, 24, false},
      // The 1024-byte palette counts: 2^32 - 1078 bytes of rows fit.
      {4, (0xFFFFFFFFull - 1078) / 4, 8, true},
      {4, (0xFFFFFFFFull - 1078) / 4 + 1, 8, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pix::weld::DestinationFits(c.width, c.height, c.bits), c.fits)
        << c.width << "x" << c.height << "@" << c.bits;
  }
}

}  // namespace
