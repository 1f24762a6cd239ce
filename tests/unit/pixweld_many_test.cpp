// SPDX-License-Identifier: MIT
// Unit tests of pixweld's memory with many sources: each source's read
// buffer shrinks as sources are added, so that a run of a thousand stays
// within a few MB and 64 KB a source.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "pixweld.hpp"
#include "runner.hpp"
#include "source.hpp"

namespace {

using pix::RowReader;
using pix::weld::ReadChunkFor;

TEST(PixweldMany, ReadChunkShrinksWithTheSources) {
  EXPECT_EQ(ReadChunkFor(2), RowReader::kReadChunk);
  EXPECT_EQ(ReadChunkFor(4), RowReader::kReadChunk);
  EXPECT_EQ(ReadChunkFor(8), 128u * 1024);
  EXPECT_EQ(ReadChunkFor(64), 16u * 1024);
  EXPECT_EQ(ReadChunkFor(1000), 16u * 1024);
  for (std::size_t n = 2; n <= 1000; ++n) {
    // All chunks together: 1 MB, or 16 KB a source where that is more.
    EXPECT_LE(n * ReadChunkFor(n), std::max<std::size_t>(1 << 20, n * 16384))
        << n;
    EXPECT_LE(ReadChunkFor(n + 1), ReadChunkFor(n)) << n;
  }
}

// The acceptance stage gives every reader of a run the chunk asked for, or
// one row where rows are longer.
TEST(PixweldMany, ReadersOfManySourcesHaveSmallBuffers) {
  pixtest::TempDir dir;
  const std::string small = dir / "small.bmp", wide = dir / "wide.bmp";
  pixtest::WriteFile(small, pixtest::MakeF(16, 16, 8).Encode());
  // 24 bits, 8000 pixels: rows of 24000 bytes, longer than 16 KB.
  pixtest::WriteFile(wide, pixtest::MakeF(8000, 2, 24).Encode());
  const struct {
    std::size_t sources;
    std::size_t expected;  // bytes of each small source's buffer
  } cases[] = {{2, RowReader::kReadChunk}, {16, 64 * 1024}, {200, 16 * 1024}};
  for (const auto& c : cases) {
    const auto sources = std::make_unique<pix::Source[]>(c.sources);
    std::vector<pix::SourceSlot> slots;
    for (std::size_t i = 0; i < c.sources; ++i) {
      slots.emplace_back(sources[i], i == 0 ? wide : small);
    }
    ASSERT_EQ(pix::OpenSources(slots, pix::SourceUse::Convert,
                               ReadChunkFor(c.sources))
                  .err,
              pix::Err::Ok);
    EXPECT_EQ(sources[0].rows().bufferBytes(),
              std::max<std::size_t>(24000, c.expected))
        << c.sources;
    for (std::size_t i = 1; i < c.sources; ++i) {
      ASSERT_EQ(sources[i].rows().bufferBytes(), c.expected) << c.sources;
    }
  }
}

}  // namespace
