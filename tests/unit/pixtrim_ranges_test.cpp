// SPDX-License-Identifier: MIT
// Unit tests of pixtrim's range options and their fitting to an image.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "checked_geometry.hpp"
#include "ranges.hpp"

namespace pix {
namespace {

// A checked image of the given size; FitRange reads nothing else.
SourceGeometry Image(uint32_t width, uint32_t height) {
  return pixtest::CheckedGeometry(width, height, PlainFormat(BitCount::One));
}

// The four values, for failure messages.
std::string Show(const CropRange& r) {
  return "x " + std::to_string(r.firstColumn) + ".." +
         std::to_string(r.lastColumn) + " y " + std::to_string(r.firstRow) +
         ".." + std::to_string(r.lastRow);
}

constexpr uint32_t kMinus1 = 0xFFFFFFFFu, kMinus5 = 0xFFFFFFFBu;

TEST(PixtrimRanges, ScanThenFit) {
  const struct {
    std::vector<std::string> args;
    CropRange scanned;  // what ParseTrimArgs leaves
    Err fit;            // what FitRange says on a 100 x 80 image
    CropRange fitted;   // the ranges it accepted
    uint32_t width = 100, height = 80;
  } cases[] = {
      {{}, {0, 0, 0, 0}, Err::Ok, {0, 99, 0, 79}},
      {{"-x=10,49"}, {10, 49, 0, 0}, Err::Ok, {10, 49, 0, 79}},
      {{"-x=49"}, {0, 49, 0, 0}, Err::Ok, {0, 49, 0, 79}},
      {{"-x=10,"}, {10, 0, 0, 0}, Err::Ok, {10, 99, 0, 79}},
      {{"-x=,49"}, {0, 49, 0, 0}, Err::Ok, {0, 49, 0, 79}},
      {{"-x=10,20,30"}, {20, 30, 0, 0}, Err::Ok, {20, 30, 0, 79}},
      {{"-X=10,49"}, {10, 49, 0, 0}, Err::Ok, {10, 49, 0, 79}},
      {{"/x=10,49"}, {10, 49, 0, 0}, Err::Ok, {10, 49, 0, 79}},
      {{"-y=0,9"}, {0, 0, 0, 9}, Err::Ok, {0, 99, 0, 9}},
      {{"-Y=3,70", "-x=2,"}, {2, 0, 3, 70}, Err::Ok, {2, 99, 3, 70}},
      {{"-x=0"}, {0, 0, 0, 0}, Err::Ok, {0, 99, 0, 79}},
      {{"-x=150"}, {0, 150, 0, 0}, Err::Ok, {0, 99, 0, 79}},
      {{"-x=-1"}, {0, kMinus1, 0, 0}, Err::Ok, {0, 99, 0, 79}},
      {{"-x=10,49", "-x=60"}, {10, 60, 0, 0}, Err::Ok, {10, 60, 0, 79}},
      // atol-style numbers: white space, one sign, digits up to a non-digit.
      {{"-x= +7,\t12"}, {7, 12, 0, 0}, Err::Ok, {7, 12, 0, 79}},
      {{"-x=2147483647"}, {0, 0x7FFFFFFFu, 0, 0}, Err::Ok, {0, 99, 0, 79}},
      {{"-x=-2147483648"}, {0, 0x80000000u, 0, 0}, Err::Ok, {0, 99, 0, 79}},
      // Refused ranges: the column range is judged first.
      {{"-x=-5,10"}, {kMinus5, 10, 0, 0}, Err::XStartAfterEnd, {}},
      {{"-x=120,130"}, {120, 130, 0, 0}, Err::XStartAfterEnd, {}},
      {{"-x=50,10"}, {50, 10, 0, 0}, Err::XStartAfterEnd, {}},
      {{"-x=5,5"}, {5, 5, 0, 0}, Err::XCutNone, {}},
      {{"-x=99,"}, {99, 0, 0, 0}, Err::XCutNone, {}},
      {{"-x=5,5", "-y=50,10"}, {5, 5, 50, 10}, Err::XCutNone, {}},
      {{"-y=50,10"}, {0, 0, 50, 10}, Err::YStartAfterEnd, {}},
      {{"-y=+7, 3"}, {0, 0, 7, 3}, Err::YStartAfterEnd, {}},
      {{"-y=-1,"}, {0, 0, kMinus1, 0}, Err::YStartAfterEnd, {}},
      {{"-y=79,"}, {0, 0, 79, 0}, Err::YCutNone, {}},
      {{"-y=3,3"}, {0, 0, 3, 3}, Err::YCutNone, {}},
      // A single column or row is never enough.
      {{}, {0, 0, 0, 0}, Err::XCutNone, {}, 1, 5},
      {{"-x=2,"}, {2, 0, 0, 0}, Err::XStartAfterEnd, {}, 1, 5},
      {{}, {0, 0, 0, 0}, Err::YCutNone, {}, 5, 1},
      {{"-x=3", "-y=1,"}, {0, 3, 1, 0}, Err::YStartAfterEnd, {}, 5, 1},
      {{"-x=0,1", "-y=0,1"}, {0, 1, 0, 1}, Err::Ok, {0, 1, 0, 1}, 2, 2},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    TrimArgs targs;
    ASSERT_EQ(ParseTrimArgs(c.args, targs), Err::Ok) << label;
    EXPECT_EQ(targs.range, c.scanned) << label << ": " << Show(targs.range);
    CropRange r = targs.range;
    EXPECT_EQ(FitRange(Image(c.width, c.height), r), c.fit) << label;
    if (c.fit == Err::Ok) {
      EXPECT_EQ(r, c.fitted) << label << ": " << Show(r);
    } else {
      // The first column and row are never fitted.
      EXPECT_EQ(r.firstColumn, c.scanned.firstColumn) << label;
      EXPECT_EQ(r.firstRow, c.scanned.firstRow) << label;
    }
  }
}

// The values a range option's text after its letter gave before texts that
// are not numbers were refused, worked out with the C library: each '='
// sets `end` to the number strtoll reads right after it, each ',' first
// moves `end` into `start`; a number outside the signed 32-bit range
// refuses the text (false). The values are kept as 32-bit two's
// complement.
bool ReadAsBefore(const std::string& text, uint32_t& start, uint32_t& end) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=' && text[i] != ',') continue;
    if (text[i] == ',') start = end;
    errno = 0;
    const long long v = std::strtoll(text.c_str() + i + 1, nullptr, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    end = static_cast<uint32_t>(v);
  }
  return true;
}

// Runs ParseTrimArgs on `args` and, when it accepts them, checks that each
// range option gave what it gave before (ReadAsBefore, the values carried
// from one option to the next). Returns ParseTrimArgs's error.
Err ParseAndCompare(const std::vector<std::string>& args) {
  TrimArgs targs;
  const Err err = ParseTrimArgs(args, targs);
  if (err != Err::Ok) return err;
  CropRange before;
  for (const std::string& arg : args) {
    const bool columns = arg[1] == 'x' || arg[1] == 'X';
    EXPECT_TRUE(ReadAsBefore(arg.substr(2),
                             columns ? before.firstColumn : before.firstRow,
                             columns ? before.lastColumn : before.lastRow))
        << arg;
  }
  EXPECT_EQ(targs.range, before)
      << ::testing::PrintToString(args) << ": " << Show(targs.range)
      << ", before " << Show(before);
  return err;
}

TEST(PixtrimRanges, NumbersAreReadAsBefore) {
  const struct {
    std::vector<std::string> args;
    CropRange scanned;
  } cases[] = {
      {{"-x=10,49"}, {10, 49, 0, 0}},
      {{"-x="}, {0, 0, 0, 0}},
      {{"-x=,"}, {0, 0, 0, 0}},
      {{"-x=,,5"}, {0, 5, 0, 0}},
      {{"-x=10,20,30"}, {20, 30, 0, 0}},
      {{"-x= +7,\t12"}, {7, 12, 0, 0}},
      {{"-x= \t\n\v\f\r5"}, {0, 5, 0, 0}},
      {{"-x=10 ,20"}, {10, 20, 0, 0}},
      // Only the number right after an '=' or ',' counts, as before.
      {{"-x=10 20"}, {0, 10, 0, 0}},
      {{"-x=10 -20"}, {0, 10, 0, 0}},
      {{"-x=5,  "}, {5, 0, 0, 0}},
      {{"-x=+0,-0"}, {0, 0, 0, 0}},
      {{"-x=0010"}, {0, 10, 0, 0}},
      {{"-x=-1"}, {0, kMinus1, 0, 0}},
      {{"-x=-5,-1"}, {kMinus5, kMinus1, 0, 0}},
      {{"-x=2147483647"}, {0, 0x7FFFFFFFu, 0, 0}},
      {{"-x=-2147483648,"}, {0x80000000u, 0, 0, 0}},
      // "=," reads no number after the =: the end is 0 before it moves.
      {{"-X=3", "/y=4,", "-x=,9", "/Y=1"}, {0, 9, 4, 1}},
      // What stands between the letter and the first '=' is passed over, as
      // it always was, a ',' there included.
      {{"-xs=3,4"}, {3, 4, 0, 0}},
      {{"-x=7", "-x,=5"}, {7, 5, 0, 0}},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    TrimArgs targs;
    ASSERT_EQ(ParseTrimArgs(c.args, targs), Err::Ok) << label;
    EXPECT_EQ(targs.range, c.scanned) << label << ": " << Show(targs.range);
    EXPECT_EQ(ParseAndCompare(c.args), Err::Ok) << label;
  }
}

// Every text of up to five characters made of digits, commas, white space
// and signs: accepted exactly when each sign starts a number (a digit
// follows it, and it is first or follows a comma or white space), and then
// read as before.
TEST(PixtrimRanges, EveryShortTextOfNumberCharactersIsReadAsBefore) {
  const std::string alphabet = "07, \t-+";
  std::vector<std::string> texts = {""};
  std::size_t accepted = 0, refused = 0;
  for (std::size_t length = 0; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      bool signsStartNumbers = true;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-' && text[i] != '+') continue;
        const bool digitAfter =
            i + 1 < text.size() && (text[i + 1] == '0' || text[i + 1] == '7');
        const bool startAfter = i == 0 || text[i - 1] == ',' ||
                                text[i - 1] == ' ' || text[i - 1] == '\t';
        if (!digitAfter || !startAfter) signsStartNumbers = false;
      }
      // After an earlier option, so that carried values show too.
      const std::vector<std::string> args = {"-x=3,4", "-x=" + text};
      const Err err = ParseAndCompare(args);
      EXPECT_EQ(err, signsStartNumbers ? Err::Ok : Err::InvalidOption)
          << ::testing::PrintToString(args);
      ++(err == Err::Ok ? accepted : refused);
      for (char c : alphabet) longer.push_back(text + c);
    }
    texts = std::move(longer);
  }
  // Both kinds are many: the walk above saw what it was meant to.
  EXPECT_GT(accepted, 5000u);
  EXPECT_GT(refused, 5000u);
}

TEST(PixtrimRanges, TextsThatAreNotNumbersAreInvalidOptions) {
  const char* const cases[] = {
      // Without an '='.
      "-x", "-y", "-X", "/x", "-x10", "-x10,20", "-y,5", "-x99999999999",
      // Other characters after the '='.
      "-x=abc", "-x=10:20", "-x=10-20", "-x=1e5", "-x=5px", "-x=1.5", "-x=0x10",
      "-x=10;20", "-y=5=4", "-x==5", "-x=5,a",
      // A sign that no digit follows.
      "-x=- 5", "-x=+", "-x=-", "-x=5-", "-x=--5", "-x=+-5", "-x=5,-",
      "-y=,+ 3", "-x=5+5", "-x=1,2-"};
  for (const char* arg : cases) {
    const std::vector<std::string> args = {"in.bmp", arg, "out.bmp"};
    TrimArgs targs;
    EXPECT_EQ(ParseTrimArgs(args, targs), Err::InvalidOption) << arg;
    // The walk stopped there.
    EXPECT_EQ(targs.destinationArgument, "") << arg;
  }
}

TEST(PixtrimRanges, InvalidOptionsStopTheWalk) {
  const std::vector<std::string> cases[] = {
      {"-q=3"},
      {"/"},
      {"in", "-x=1,5", "-z", "out"},
      {"-x=2147483648"},
      {"-x=-2147483649"},
      {"-y=1,99999999999999999999999"},
      {"-x=5=4294967296"},
  };
  for (const auto& args : cases) {
    TrimArgs targs;
    EXPECT_EQ(ParseTrimArgs(args, targs), Err::InvalidOption)
        << ::testing::PrintToString(args);
  }
  // Nothing after the invalid option is looked at.
  const std::vector<std::string> stopped = {"a", "-k", "b"};
  TrimArgs targs;
  EXPECT_EQ(ParseTrimArgs(stopped, targs), Err::InvalidOption);
  EXPECT_EQ(targs.sourceArgument, "a");
  EXPECT_EQ(targs.destinationArgument, "");
}

// A lone "-" is no option but the standard stream's name, as source and as
// destination, before a "--" and after it.
TEST(PixtrimRanges, ALoneDashIsAName) {
  const struct {
    std::vector<std::string> args;
    const char* source;
    const char* destination;
  } cases[] = {
      {{"-", "-"}, "-", "-"},
      {{"-x=1,2", "-", "out", "-y=3"}, "-", "out"},
      {{"in", "--", "-"}, "in", "-"},
      {{"--", "-", "-x=1"}, "-", "-x=1"},
  };
  for (const auto& c : cases) {
    TrimArgs targs;
    ASSERT_EQ(ParseTrimArgs(c.args, targs), Err::Ok)
        << ::testing::PrintToString(c.args);
    EXPECT_EQ(targs.sourceArgument, c.source);
    EXPECT_EQ(targs.destinationArgument, c.destination);
  }
}

TEST(PixtrimRanges, FileNamesFillSourceThenDestination) {
#if defined(PIX_PLATFORM_WINDOWS)
  // A '/' begins an option there: an absolute name is a drive's.
  const std::string absolute = "C:\\data\\in.bmp";
#else
  const std::string absolute = "/data/in.bmp";
#endif
  const std::vector<std::string> args = {"", "pic",    "-x=1,2",
                                         "", absolute, "dir.d/out"};
  TrimArgs targs;
  ASSERT_EQ(ParseTrimArgs(args, targs), Err::Ok);
  // Empty arguments fill no slot; the last name wins the destination's.
  EXPECT_EQ(targs.sourceArgument, "pic");
  EXPECT_EQ(targs.destinationArgument, "dir.d/out");
  EXPECT_EQ(targs.range, (CropRange{1, 2, 0, 0}));
}

}  // namespace
}  // namespace pix
