// SPDX-License-Identifier: MIT
// Unit tests of a source file's identity as the toolkit keeps it: opened,
// then changed through its name by others, it is seen to have changed when
// its size or its write time moved, and not when its name was only taken by
// another file (the open file is still the one read).
#include "bitmap_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "bmpfile.hpp"
#include "runner.hpp"

namespace pix {
namespace {

namespace fs = std::filesystem;

TEST(BitmapFile, UnchangedTellsAChangeOfSizeOrWriteTime) {
  const pixtest::Bytes bytes(5000, 0x5A);
  const struct {
    const char* what;
    std::function<void(const std::string& path)> change;
    bool unchanged;
  } cases[] = {
    {"untouched", [](const std::string&) {}, true},
    {"read by another",
     [](const std::string& path) { (void)pixtest::ReadFile(path); }, true},
    {"grown", [](const std::string& path) { fs::resize_file(path, 6000); },
     false},
    {"shrunk", [](const std::string& path) { fs::resize_file(path, 100); },
     false},
    {"a write time ten seconds later",
     [](const std::string& path) {
       fs::last_write_time(
           path, fs::last_write_time(path) + std::chrono::seconds(10));
     },
     false},
    {"removed by another", [](const std::string& path) { fs::remove(path); },
     true},
#if !defined(PIX_PLATFORM_WINDOWS)
    // Windows refuses to put another file in place of one that is open
    // (without its POSIX rename).
    {"its name taken by another file",
     [&](const std::string& path) {
       const std::string other = path + ".new";
       pixtest::WriteFile(other, pixtest::Bytes(7000, 1));
       fs::rename(other, path);
     },
     true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pixtest::TempDir dir;
    const std::string path = dir / "in.bmp";
    pixtest::WriteFile(path, bytes);
    BitmapFile file;
    ASSERT_EQ(file.Open(path), Err::Ok);
    ASSERT_TRUE(file.Unchanged());
    c.change(path);
    EXPECT_EQ(file.Unchanged(), c.unchanged);
    // The file opened is the one read, whatever its name holds now.
    if (c.unchanged) {
      uint8_t got[3] = {};
      ASSERT_EQ(file.ReadAt(4997, got, 3), Err::Ok);
      EXPECT_EQ(got[0], 0x5A);
      EXPECT_EQ(got[2], 0x5A);
    }
  }
}

}  // namespace
}  // namespace pix
