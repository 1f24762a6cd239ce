// SPDX-License-Identifier: MIT
// Unit tests of publishing on the system at hand (also Windows and the
// cross-built targets): a file written whole takes its name; a name that
// appears after the file was started, just before it is put in place, is
// never replaced, and nothing of the unfinished file is left; a discarded
// file leaves nothing.
#include "publish.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "runner.hpp"

namespace pix {
namespace {

// Starts a file for `name` and writes `bytes` into it.
void StartWith(PublishedFile& file, const std::string& name,
               const pixtest::Bytes& bytes) {
  ASSERT_EQ(file.Prepare(name), Err::Ok);
  ASSERT_EQ(file.Create(), Err::Ok);
  ASSERT_TRUE(platform::WriteAll(file.file(), bytes.data(), bytes.size()));
}

TEST(Publish, NameAppearingBeforeThePlacingIsKept) {
  const pixtest::Bytes ours(3000, 0x11), theirs(70, 0x22);
  struct Case {
    const char* what;
    bool appears;  // another file takes the name after Create
    bool discard;  // the run gives up instead of committing
  };
  const Case cases[] = {
      {"placed", false, false},
      {"the name taken meanwhile", true, false},
      {"discarded", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pixtest::TempDir dir;
    const std::string name = dir / "out.bmp";
    Err committed = Err::Ok;
    {
      PublishedFile file;
      StartWith(file, name, ours);
      if (c.appears) pixtest::WriteFile(name, theirs);
      uint8_t scratch[512];
      if (c.discard) {
        file.Discard();
      } else {
        committed = file.Commit(ours.size(), scratch, sizeof scratch);
      }
    }
    if (c.discard) {
      EXPECT_EQ(dir.List(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(committed, c.appears ? Err::DestinationExists : Err::Ok);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.bmp"});
    EXPECT_EQ(pixtest::ReadFile(name), c.appears ? theirs : ours);
  }
}

// Two files started for one name: the first to be put in place has it, the
// second is refused and leaves nothing.
TEST(Publish, SecondOfTwoForOneNameIsRefused) {
  pixtest::TempDir dir;
  const std::string name = dir / "out.bmp";
  const pixtest::Bytes first(100, 1), second(200, 2);
  uint8_t scratch[64];
  PublishedFile a, b;
  StartWith(a, name, first);
  StartWith(b, name, second);
  EXPECT_EQ(b.Commit(second.size(), scratch, sizeof scratch), Err::Ok);
  EXPECT_EQ(a.Commit(first.size(), scratch, sizeof scratch),
            Err::DestinationExists);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out.bmp"});
  EXPECT_EQ(pixtest::ReadFile(name), second);
}

}  // namespace
}  // namespace pix
