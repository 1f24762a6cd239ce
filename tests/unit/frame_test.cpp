// SPDX-License-Identifier: MIT
#include "frame.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bmpfile.hpp"
#include "runner.hpp"

namespace pix {
namespace {

// What `write` writes to a stream, as a string.
template <typename Write>
std::string Written(Write write) {
  // open_memstream allocates the buffer and sets both variables; their values can be relied on
  // only after a flush or close, so they are read after fclose. The caller owns the buffer and
  // must free it.
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  write(stream);
  std::fclose(stream);
  // The copy must be made before the free, and the explicit size keeps any zero byte in the
  // output.
  std::string s(text, size);
  std::free(text);
  return s;
}

std::string MessageText(Tool tool, const Outcome& outcome) {
  return Written([&](std::FILE* f) { WriteMessage(f, tool, outcome); });
}

std::string UsageText(Tool tool, std::string_view programName) {
  return Written([&](std::FILE* f) { WriteUsage(f, tool, programName); });
}

TEST(Frame, ProgramName) {
  // Both kinds of slash end the directory part, and only the last dot after it starts an
  // extension: "a.b.c" gives "a.b", while the dot in "dir.d/pixslim" cuts nothing.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"tools\\pixpeek.exe", "pixpeek"},
               {"./build/bin/pixpeek", "pixpeek"},
               {"/usr/bin/pixtrim", "pixtrim"},
               {"a.b.c", "a.b"},
               {"pixweld", "pixweld"},
               {"dir.d/pixslim", "pixslim"},
               {"", ""},
               {"a-very-long-program-name-that-no-buffer-cuts.exe",
                "a-very-long-program-name-that-no-buffer-cuts"}};
  for (const auto& c : cases) EXPECT_EQ(ProgramName(c.path), c.name) << c.path;
}

TEST(Frame, OptionsAndFileNames) {
  // A leading '-' makes an option whatever follows, but a leading '/' does so only without a
  // second slash, so that absolute paths remain file names. The letter is the first one after the
  // sign, in lower case, or '\0' if there is none.
  const struct {
    const char* arg;
    bool option;
    char letter;
  } cases[] = {{"-a", true, 'a'},      {"/P", true, 'p'},
               {"-", true, '\0'},      {"/", true, '\0'},
               {"-header", true, 'h'}, {"/data/x.bmp", false, 0},
               {"/tmp/", false, 0},    {"picture", false, 0},
               {"x-y", false, 0},      {"", false, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsOptionArgument(c.arg), c.option) << c.arg;
    // The letter is asked for only where the argument is an option; the 0 in the other rows is a
    // filler that is not compared.
    if (c.option) {
      EXPECT_EQ(OptionLetter(c.arg), c.letter) << c.arg;
    }
  }
  // The suffix is added only to a name without any dot. A dot in the directory part counts too, so
  // "./dir/name" stays as it is.
  EXPECT_EQ(ApplyFileNameRule("PICTURE"), "PICTURE.bmp");
  EXPECT_EQ(ApplyFileNameRule("PICTURE."), "PICTURE.");
  EXPECT_EQ(ApplyFileNameRule("..\\PICS\\SUNSET"), "..\\PICS\\SUNSET");
  EXPECT_EQ(ApplyFileNameRule("./dir/name"), "./dir/name");
  const std::string longName(5000, 'n');
  EXPECT_EQ(ApplyFileNameRule(longName), longName + ".bmp");
}

TEST(Frame, NameSlotsFillInOrderThenReplaceTheLast) {
  std::string a, b, c;
  // No count is passed between the calls. "three" first lands in c, the last slot, and "four" then
  // replaces it, leaving a and b alone.
  for (const char* n : {"one", "two", "three", "four"})
    FillNameSlot({&a, &b, &c}, n);
  EXPECT_EQ(a, "one");
  EXPECT_EQ(b, "two");
  EXPECT_EQ(c, "four");
  // With a single slot the first is also the last, so the second name replaces the first.
  std::string only;
  for (const char* n : {"x", "y"}) FillNameSlot({&only}, n);
  EXPECT_EQ(only, "y");
}

TEST(Frame, ExistenceProbeCountsEveryDirectoryEntry) {
  pixtest::TempDir dir;
  // Names with a dot, which the file-name rule leaves as they are.
  const std::string file = dir / "file.bmp", locked = dir / "locked.bmp",
                    dangling = dir / "dangling.bmp", fifo = dir / "fifo.bmp",
                    sub = dir / "sub.d";
  pixtest::WriteFile(file, {1});
  pixtest::WriteFile(locked, {1});
  // Without any permissions the file may not be open to reading, yet its name is still taken.
  chmod(locked.c_str(), 0);
  // The link's target does not exist, so a probe that followed the link would wrongly find the
  // name free.
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
  // Opening a FIFO for reading can block until a writer appears, so a probe by opening could hang
  // here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  std::string name;
  for (const auto& entry : {file, locked, dangling, fifo, sub}) {
    EXPECT_EQ(ProbeDestination(entry, name).err, Err::DestinationExists)
        << entry;
  }
  // A free name comes back through `name` with the suffix added. This expects the temporary
  // directory's own path to hold no dot, since a dot anywhere suppresses the suffix.
  EXPECT_EQ(ProbeDestination(dir / "absent", name).err, Err::Ok);
  EXPECT_EQ(name, dir / "absent.bmp");
  // A name below a directory that does not exist is also reported as free.
  EXPECT_EQ(ProbeDestination(dir / "absent/below", name).err, Err::Ok);
}

TEST(Frame, LadderRowsGiveMessageUsageAndStatus) {
  // The message depends on the tool as well as the error: NoArgument has a different text for
  // Weld, Trim and Peek, but the same status 1. A status need not be unique to one error, as
  // NoSource and NoDestination both give 11. The name "a%sb" must appear unchanged, which fails if
  // a file name is ever used as a format string.
  const struct {
    Tool tool;
    Outcome outcome;
    const char* text;
    bool usage;
    int status;
  } cases[] = {
      {Tool::Weld, Fail(Err::NoArgument), "Argment No Set !!\n", true, 1},
      {Tool::Trim, Fail(Err::NoArgument), "Input File No Present !!\n", true,
       1},
      {Tool::Peek, Fail(Err::NoArgument),
       "Argment AND BMP File is No Present !!\n", true, 1},
      {Tool::Trim, Fail(Err::InvalidOption), "OptionInvalid !!\n", true, 5},
      {Tool::Peek, Fail(Err::InvalidOption), "Invalid option !!\n", true, 5},
      {Tool::Weld, Fail(Err::NoDestination), "Output File is No Present !!\n",
       true, 11},
      {Tool::Slim, Fail(Err::NoDestination), "Output File No Present !!\n",
       true, 11},
      {Tool::Peek, Fail(Err::NoSource), "BMP File is No Present !!\n", true,
       11},
      {Tool::Slim, Fail(Err::DestinationExists, "o.bmp"),
       "This o.bmp is EXIST !!\n", true, 4},
      {Tool::Trim, Fail(Err::CantOpen, "a%sb"), "Cant' Find a%sb !!:\n", true,
       2},
      {Tool::Peek, Fail(Err::CantOpen, "a"), "Can't Find a !!:\n", true, 2},
      {Tool::Weld, Fail(Err::NotBmp, "a"), "This a is Not BMP Files !!\n", true,
       3},
      {Tool::Weld, Fail(Err::Compressed, "a"), "This a is RLE Compress !!\n",
       true, 12},
      {Tool::Weld, Fail(Err::WidthSecondLarger, "two", "one"),
       " two Width Too Large to one !!\n", true, 9},
      {Tool::Weld, Fail(Err::HeightFirstLarger, "one", "two"),
       " one Hight Too Large to two !!\n", true, 6},
      {Tool::Trim, Fail(Err::YCutNone), "ERROR : Cut pixel is None in Y_DATA\n",
       false, 13},
      {Tool::Slim, Fail(Err::NoMemory), "Can Not allocate memory !!\n", false,
       14},
      {Tool::Trim, Outcome{Err::Unsupported, "s", {}, "16 bits per pixel"},
       "This s is Unsupported BMP !! (16 bits per pixel)\n", true, 15},
      {Tool::Slim, Fail(Err::TooShort, "s"), "This s is Too Short !!\n", true,
       16},
      {Tool::Weld, Fail(Err::CantCreate, "d"), "Can't Create d !!\n", false,
       17},
      {Tool::Peek, Fail(Err::CantWrite, "stdout"), "Can't Write stdout !!\n",
       false, 255},
  };
  for (const auto& c : cases) {
    // The text is compared byte for byte, spacing and final newline included, so any change of
    // wording must be made in the table too.
    EXPECT_EQ(MessageText(c.tool, c.outcome), c.text);
    // Whether usage follows and which status is returned depend on the error alone; neither
    // function is given the tool.
    EXPECT_EQ(UsageFollows(c.outcome.err), c.usage) << c.text;
    EXPECT_EQ(StatusOf(c.outcome.err), c.status) << c.text;
  }
  // Success has no row in the table, so its status is checked by itself.
  EXPECT_EQ(StatusOf(Err::Ok), 0);
}

TEST(Frame, UsageTexts) {
  EXPECT_EQ(UsageText(Tool::Slim, "pixslim"),
            "Usage:\npixslim [Souce BMP FILE] [OUT PUT BMP FILE]\n");
  EXPECT_EQ(UsageText(Tool::Trim, "t"),
            "Usage:\nt [-option] [Souce Bmp File] [Destnation Bmp File]\n"
            "-option :\n\t\t-x=[start,][end]\n\t\t-y=[start,][end]\n");
  // For Weld and Peek only the start of the text is compared, so changes further down in their
  // usage do not show here. A text shorter than the prefix fails the comparison, as substr simply
  // returns what there is.
  EXPECT_EQ(UsageText(Tool::Weld, "w").substr(0, 18), "Usage:\nw  -option ");
  EXPECT_EQ(UsageText(Tool::Peek, "p").substr(0, 17), "Usage:\n\tp [-optio");
}

}  // namespace
}  // namespace pix
