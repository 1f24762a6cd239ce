// SPDX-License-Identifier: MIT
// End-to-end tests of the folder of results that pixtrim and pixslim put
// each source's result into, and of the names that a later name passes
// over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bmpfile.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::RunTool;
using pixtest::TempDir;
using Strings = std::vector<std::string>;

// A tool as these tests run it: the options before the names, its text for
// an invalid option, its usage text.
struct Tool {
  std::string name;
  Strings options;
  std::string invalid;
  std::string usage;
};

const Tool kTools[] = {
    {"pixtrim",
     {"-x=1,5"},
     "OptionInvalid !!\n",
     "Usage:\npixtrim [-option] [Souce Bmp File] [Destnation Bmp File]\n"
     "-option :\n\t\t-x=[start,][end]\n\t\t-y=[start,][end]\n"},
    {"pixslim",
     {"--quiet"},
     "Invalid option !!\n",
     "Usage:\npixslim [Souce BMP FILE] [OUT PUT BMP FILE]\n"},
};

// The sources: two bitmaps, one in a folder of its own under the same
// name as the first, a file that is no bitmap; and the folder "out".
void WriteSources(const TempDir& dir) {
  pixtest::WriteFile(dir / "a.bmp", pixtest::MakeF(9, 7, 8).Encode());
  pixtest::WriteFile(dir / "b.bmp", pixtest::MakeF(11, 5, 24).Encode());
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0700), 0);
  pixtest::WriteFile(dir / "d/a.bmp", pixtest::MakeF(10, 6, 4).Encode());
  pixtest::WriteFile(dir / "text.bmp", {'h', 'i'});
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0700), 0);
}

// The names of the entries of the directory `path`, sorted.
Strings ListOf(const std::string& path) {
  Strings names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What `tool` makes of `source` on its own, as `tool source made.bmp`.
Bytes MadeAlone(const Tool& tool, const TempDir& dir,
                const std::string& source) {
  Strings args = tool.options;
  args.insert(args.end(), {source, "alone.bmp"});
  const auto r = RunTool(tool.name, args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  Bytes made = pixtest::ReadFile(dir / "alone.bmp");
  std::remove((dir / "alone.bmp").c_str());
  return made;
}

TEST(ResultFolders, EachSourceOnItsOwnIntoTheFolder) {
  const struct {
    const char* what;
    Strings names;
    int status;
    std::string err;  // after the banner; "%u" stands for the usage text
    // The folder's entries and the source each was made of.
    std::vector<std::pair<std::string, std::string>> made;
  } cases[] = {
      {"one source, a folder ending in '/'",
       {"a.bmp", "out/"},
       0,
       "",
       {{"a.bmp", "a.bmp"}}},
      {"names without '.', an existing folder named last",
       {"a", "b", "out"},
       0,
       "",
       {{"a.bmp", "a.bmp"}, {"b.bmp", "b.bmp"}}},
      {"failures among the sources: the first gives the status",
       {"missing", "a.bmp", "text.bmp", "b.bmp", "out/"},
       2,
       "Cant' Find missing.bmp !!:\nThis text.bmp is Not BMP Files !!\n",
       {{"a.bmp", "a.bmp"}, {"b.bmp", "b.bmp"}}},
      {"a result name taken by an earlier source",
       {"a.bmp", "d/a.bmp", "b.bmp", "out"},
       4,
       "This out/a.bmp is EXIST !!\n",
       {{"a.bmp", "a.bmp"}, {"b.bmp", "b.bmp"}}},
      {"the file name after the last '/'",
       {"d/a.bmp", "out/"},
       0,
       "",
       {{"a.bmp", "d/a.bmp"}}},
      {"the standard input is no source here",
       {"a.bmp", "-", "out/"},
       5,
       "%i%u",
       {}},
      {"a name ending in '/' that is no folder",
       {"a.bmp", "b.bmp", "none/"},
       17,
       "%w b.bmp\nCan't Create none/ !!\n",
       {}},
  };
  for (const Tool& tool : kTools) {
    for (const auto& c : cases) {
      SCOPED_TRACE(tool.name + ": " + c.what);
      TempDir dir;
      WriteSources(dir);
      Strings args = tool.options;
      args.insert(args.end(), c.names.begin(), c.names.end());
      const auto r = RunTool(tool.name, args, dir.path());
      EXPECT_EQ(r.status, c.status);
      std::string err = c.err;
      // pixslim runs quiet here: no banner, no progress, no usage text.
      const bool quiet = tool.name == "pixslim";
      for (const auto& [mark, text] :
           {std::pair<std::string, std::string>{"%u", quiet ? "" : tool.usage},
            {"%i", tool.invalid},
            {"%w", tool.name + ": warning: passed over"}}) {
        if (const auto at = err.find(mark); at != std::string::npos)
          err.replace(at, 2, text);
      }
      EXPECT_EQ(quiet ? r.err : r.ErrAfterBanner(), err);
      Strings names;
      for (const auto& m : c.made) names.push_back(m.first);
      EXPECT_EQ(ListOf(dir / "out"), names);
      for (const auto& [name, source] : c.made) {
        EXPECT_EQ(pixtest::ReadFile(dir / ("out/" + name)),
                  MadeAlone(tool, dir, source))
            << name;
      }
    }
  }
}

TEST(ResultFolders, PixtrimFitsItsRangeToEachSource) {
  TempDir dir;
  WriteSources(dir);
  pixtest::WriteFile(dir / "narrow.bmp", pixtest::MakeF(3, 7, 8).Encode());
  const auto r =
      RunTool("pixtrim", {"-x=4,5", "narrow.bmp", "a.bmp", "out/"}, dir.path());
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.ErrAfterBanner(), "ERROR : Too big Start to End in X_DATA\n");
  EXPECT_EQ(ListOf(dir / "out"), Strings{"a.bmp"});
}

TEST(ResultFolders, PixslimShowsTheProgressOfEachName) {
  TempDir dir;
  WriteSources(dir);
  const auto r = RunTool(
      "pixslim", {"a.bmp", "missing", "d/a.bmp", "b.bmp", "out/"}, dir.path());
  EXPECT_EQ(r.status, 2);
  // A result's name is probed before its source is opened.
  EXPECT_EQ(r.ErrAfterBanner(),
            "Analyze : a.bmp .\b*\nConvert : out/a.bmp .\b*\n"
            "Cant' Find missing.bmp !!:\nThis out/a.bmp is EXIST !!\n"
            "Analyze : b.bmp .\b*\nConvert : out/b.bmp .\b*\n");
}

TEST(ResultFolders, NamesALaterNamePassesOverAreWarnedOf) {
  const struct {
    const char* what;
    Strings names;
    int status;
    // After the banner: "%w" the warning's start, "%u" the usage text
    // where the run is not quiet.
    std::string err;
    Strings made;  // besides the sources
  } cases[] = {
      {"a file named last",
       {"a.bmp", "b.bmp", "d/a.bmp", "c.bmp"},
       0,
       "%w b.bmp\n%w d/a.bmp\n",
       {"c.bmp"}},
      {"the last name taken",
       {"a.bmp", "b.bmp", "text.bmp"},
       4,
       "%w b.bmp\nThis text.bmp is EXIST !!\n%u",
       {}},
  };
  for (const Tool& tool : kTools) {
    for (const bool quiet : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(tool.name + ": " + c.what + (quiet ? ", quiet" : ""));
        TempDir dir;
        WriteSources(dir);
        Strings before = dir.List();
        Strings args = tool.options;
        if (quiet) args.push_back("--quiet");
        args.insert(args.end(), c.names.begin(), c.names.end());
        const auto r = RunTool(tool.name, args, dir.path());
        EXPECT_EQ(r.status, c.status);
        // pixslim runs quiet here: no banner, no progress.
        const bool quietRun = quiet || tool.name == "pixslim";
        std::string want = c.err;
        for (std::size_t at; (at = want.find("%w")) != std::string::npos;)
          want.replace(at, 2, tool.name + ": warning: passed over");
        if (const auto at = want.find("%u"); at != std::string::npos)
          want.replace(at, 2, quietRun ? "" : tool.usage);
        EXPECT_EQ(quietRun ? r.err : r.ErrAfterBanner(), want);
        before.insert(before.end(), c.made.begin(), c.made.end());
        std::sort(before.begin(), before.end());
        EXPECT_EQ(dir.List(), before);
        EXPECT_EQ(ListOf(dir / "out"), Strings{});
      }
    }
  }
}

}  // namespace
