// SPDX-License-Identifier: MIT
// Unit tests of the expansion of name patterns, on a folder tree of the
// test's own that a lister matches as Windows does (letters in either
// case), and of the order of the names.
#include "name_patterns.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using pix::Err;
using pix::platform::MatchSink;
using pix::platform::Status;

struct Entry {
  const char* folder;  // "" for the current one
  const char* name;
  bool directory;
};

// Listed in no order, as a file system may list them.
const Entry kTree[] = {
    {"", "b.bmp", false},      {"", "Жук.bmp", false},
    {"", "A.bmp", false},      {"", "é.bmp", false},
    {"", "notes.txt", false},  {"", "pics.bmp", true},
    {"", "set2", true},        {"", "set1", true},
    {"", "other", true},       {"set1", "y.bmp", false},
    {"set1", "x.bmp", false},  {"set2", "x.bmp", false},
    {"other", "x.bmp", false}, {"//host/s", "z.bmp", false},
};

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// '*' for any bytes, '?' for one, the ASCII letters in either case.
bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (Matches(pattern.substr(1), name.substr(i))) return true;
    }
    return false;
  }
  return !name.empty() &&
         (pattern[0] == '?' || Lower(pattern[0]) == Lower(name[0])) &&
         Matches(pattern.substr(1), name.substr(1));
}

// The folder of a pattern as kTree names it: "./" and separators after it
// dropped.
std::string FolderOf(std::string_view pattern) {
  const std::size_t slash = pattern.rfind('/');
  std::string_view folder =
      slash == std::string_view::npos ? "" : pattern.substr(0, slash);
  while (folder.ends_with('/')) folder.remove_suffix(1);
  if (folder.starts_with("./")) folder.remove_prefix(2);
  if (folder == ".") folder = "";
  std::string lower;
  for (const char c : folder) lower += Lower(c);
  return lower;
}

Status ListTree(const char* pattern, MatchSink sink, void* context) {
  const std::string_view p = pattern;
  const std::size_t slash = p.rfind('/');
  const std::string_view last =
      slash == std::string_view::npos ? p : p.substr(slash + 1);
  const std::string folder = FolderOf(p);
  bool known = folder.empty();
  for (const Entry& e : kTree) {
    if (FolderOf(std::string(e.folder) + "/") != folder) continue;
    known = true;
    if (Matches(last, e.name) && !sink(context, e.name, e.directory)) break;
  }
  return known ? Status::Ok : Status::Failed;
}

Status ListNothing(const char*, MatchSink, void*) {
  return Status::NotSupported;
}

std::vector<std::string> Expanded(std::string_view arg,
                                  pix::MatchLister list = ListTree) {
  std::vector<std::string> names;
  EXPECT_EQ(pix::ExpandNamePattern(arg, names, list), Err::Ok) << arg;
  return names;
}

using Names = std::vector<std::string>;

TEST(NamePatterns, ExpandedAsTheFolderTreeHoldsThem) {
  const struct {
    const char* arg;
    Names names;
  } cases[] = {
      // Files only, sorted without regard to case, the bytes of UTF-8
      // after ASCII.
      {"*.bmp", {"A.bmp", "b.bmp", "é.bmp", "Жук.bmp"}},
      {"B?BMP", {"b.bmp"}},
      {"*", {"A.bmp", "b.bmp", "notes.txt", "é.bmp", "Жук.bmp"}},
      // Nothing matches: the name as given.
      {"none*.bmp", {"none*.bmp"}},
      {"set?/none*", {"set?/none*"}},
      // The folder part as typed, separators too.
      {"SET1/*.bmp", {"SET1/x.bmp", "SET1/y.bmp"}},
      {"./set1//?.bmp", {"./set1//x.bmp", "./set1//y.bmp"}},
      // Patterns in folders: directories only, each folder's names sorted.
      {"set*/*.bmp", {"set1/x.bmp", "set1/y.bmp", "set2/x.bmp"}},
      {"s*//x.bmp", {"set1//x.bmp", "set2//x.bmp"}},
      {"set*/y.bmp", {"set1/y.bmp"}},
      {"*/X.bmp", {"other/X.bmp", "set1/X.bmp", "set2/X.bmp"}},
      // A share's path: only its last component is expanded.
      {"//host/s/*.bmp", {"//host/s/z.bmp"}},
      {"//h*/s/*.bmp", {"//h*/s/*.bmp"}},
      // No pattern, or none that could stand for a file.
      {"plain.bmp", {"plain.bmp"}},
      {"-", {"-"}},
      {"set*/", {"set*/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Expanded(c.arg), c.names) << c.arg;
}

TEST(NamePatterns, TakenAsGivenWhereTheShellExpands) {
  EXPECT_EQ(Expanded("*.bmp", ListNothing), Names{"*.bmp"});
  EXPECT_EQ(Expanded("set*/?.bmp", ListNothing), Names{"set*/?.bmp"});
}

TEST(NamePatterns, AppendedAfterTheNamesBefore) {
  Names names{"first.bmp"};
  ASSERT_EQ(pix::ExpandNamePattern("set2/*", names, ListTree), Err::Ok);
  EXPECT_EQ(names, (Names{"first.bmp", "set2/x.bmp"}));
}

TEST(NamePatterns, OrderFoldsAsciiCaseThenTakesTheBytes) {
  const Names sorted = {"",  "_",  "a", "A.bmp", "a.bmp", "B",
                        "b", "b1", "Z", "\x7F",  "é",     "Ж"};
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(pix::NameSortsBefore(sorted[i], sorted[j]), i < j)
          << "'" << sorted[i] << "' and '" << sorted[j] << "'";
    }
  }
}

}  // namespace
