// SPDX-License-Identifier: MIT
// The replacing placing on this build's own layer (the Windows build runs
// these too): the writing options as read, the replacing move of the
// platform, and a published file put in place of an existing one, with
// what the name holds checked after each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "platform.hpp"
#include "publish.hpp"
#include "runner.hpp"
#include "write_options.hpp"

namespace pix {
namespace {

using pixtest::TempDir;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(WriteOptions, TheWritingOptionsAsRead) {
  struct Case {
    std::string arg;
    bool taken;
    Err err;
    bool replace, sync;
  };
  const Case cases[] = {
      {"--replace", true, Err::Ok, true, false},
      {"--sync", true, Err::Ok, false, true},
      {"--replace=1", true, Err::InvalidOption, true, false},
      {"--sync=", true, Err::InvalidOption, false, true},
      {"--Replace", false, Err::Ok, false, false},
      {"--syncs", false, Err::Ok, false, false},
      {"-replace", false, Err::Ok, false, false},
      {"replace", false, Err::Ok, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    WriteOptions options;
    Err err = Err::Ok;
    EXPECT_EQ(TakeWriteOption(ClassifyArgument(c.arg), options, err), c.taken);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(options.replace, c.replace);
    EXPECT_EQ(options.sync, c.sync);
  }
}

TEST(Replacing, TheMoveReplacesInOneStep) {
  struct Case {
    const char* what;
    bool targetExists;
    bool targetOpen;  // the old file is open for reading meanwhile
  };
  const Case cases[] = {
    {"over an existing file", true, false},
#if !defined(PIX_PLATFORM_WINDOWS)
    // Windows may refuse to replace a file that is open (the tools close
    // their sources before the rename).
    {"over a file that is open for reading", true, true},
#endif
    {"into a new name", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string from = dir / ".new", to = dir / "old.bmp";
    Write(from, "new bytes");
    if (c.targetExists) Write(to, "old bytes, longer");
    platform::File reader;
    if (c.targetOpen) {
      ASSERT_EQ(platform::OpenForReading(to.c_str(), reader),
                platform::Status::Ok);
    }
    EXPECT_EQ(platform::ReplaceName(from.c_str(), to.c_str()),
              platform::Status::Ok);
    EXPECT_EQ(Read(to), "new bytes");
    EXPECT_FALSE(std::filesystem::exists(from));
    if (c.targetOpen) {
      // The reader still has the old file.
      char got[3] = {};
      EXPECT_EQ(platform::ReadAt(reader, 0, got, sizeof got), 3);
      EXPECT_EQ(std::string(got, 3), "old");
    }
  }
  TempDir dir;
  EXPECT_EQ(platform::ReplaceName((dir / "missing").c_str(),
                                  (dir / "to.bmp").c_str()),
            platform::Status::Failed);
}

TEST(Replacing, WhatTheNameHoldsIsIdentified) {
  TempDir dir;
  Write(dir / "file.bmp", "bytes");
  std::filesystem::create_directory(dir / "folder");
  platform::FileIdentity file, folder, missing;
  ASSERT_EQ(platform::IdentifyName((dir / "file.bmp").c_str(), file),
            platform::Status::Ok);
  EXPECT_TRUE(file.regular);
  EXPECT_FALSE(file.symbolicLink);
  EXPECT_EQ(file.links, 1u);
  EXPECT_EQ(file.size, 5u);
  EXPECT_TRUE(Replaceable(file));
  ASSERT_EQ(platform::IdentifyName((dir / "folder").c_str(), folder),
            platform::Status::Ok);
  EXPECT_FALSE(folder.regular);
  EXPECT_FALSE(Replaceable(folder));
  EXPECT_EQ(platform::IdentifyName((dir / "none.bmp").c_str(), missing),
            platform::Status::Failed);
  // Two names of one file: a rename would cut the other off.
  std::error_code linked;
  std::filesystem::create_hard_link(dir / "file.bmp", dir / "second.bmp",
                                    linked);
  if (!linked) {
    ASSERT_EQ(platform::IdentifyName((dir / "second.bmp").c_str(), file),
              platform::Status::Ok);
    EXPECT_EQ(file.links, 2u);
    EXPECT_FALSE(Replaceable(file));
  }
}

TEST(Replacing, APublishedFileTakesTheOldOnesPlace) {
  enum class Before { Missing, File, BecomesFolder };
  struct Case {
    const char* what;
    Before before;
    Err err;
    std::string holds;  // what the name holds after; "" for the folder
  };
  const Case cases[] = {
      {"over a file", Before::File, Err::Ok, "new"},
      {"into a new name", Before::Missing, Err::Ok, "new"},
      {"a folder made meanwhile is refused", Before::BecomesFolder,
       Err::DestinationExists, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = dir / "out.bmp";
    if (c.before == Before::File) Write(name, "old file");
    {
      PublishedFile published;
      ASSERT_EQ(published.Prepare(name, WriteOptions{true, false}), Err::Ok);
      ASSERT_EQ(published.Create(), Err::Ok);
      ASSERT_TRUE(platform::WriteAll(published.file(), "new", 3));
      if (c.before == Before::BecomesFolder) {
        std::filesystem::create_directory(name);
      }
      uint8_t scratch[16];
      EXPECT_EQ(published.Commit(3, scratch, sizeof scratch), c.err);
    }
    if (c.holds.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(name));
    } else {
      EXPECT_EQ(Read(name), c.holds);
    }
    // The temporary is gone either way.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"out.bmp"});
  }
}

}  // namespace
}  // namespace pix
