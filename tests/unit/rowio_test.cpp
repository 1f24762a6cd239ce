// Unit tests of the row reader's and the writer's ways of moving rows:
// pointers into the read buffer, parts of rows, room in the write buffer and
// copies of whole stretches of rows must give exactly the bytes of ReadRow
// and Write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "destination.hpp"
#include "rows_helpers.hpp"
#include "runner.hpp"
#include "source.hpp"

namespace {

using pix::Destination;
using pix::Err;
using pix::Source;
using pixtest::Bytes;
using pixtest::TempDir;

// Source geometries: narrow rows, rows with and without pad bytes, and
// rows longer than the read buffer (256 KB).
struct Shape {
  uint32_t width, height;
  uint16_t bits;
};
const Shape kShapes[] = {
    {13, 9, 1},  {64, 5, 1}, {7, 6, 4},     {31, 40, 8},    {20, 33, 8},
    {5, 11, 24}, {4, 3, 24}, {3001, 4, 24}, {90000, 3, 24}, {70000, 5, 1}};

// The stored rows from `first` on, `count` of them, as ReadRow gives them.
std::vector<Bytes> RowsByReadRow(const std::string& path, uint64_t first,
                                 uint64_t count) {
  Source src;
  EXPECT_TRUE(pixtest::OpenRows(src, path));
  src.SeekRow(first);
  std::vector<Bytes> rows;
  for (uint64_t i = 0; i < count; ++i) {
    Bytes row(src.stride());
    EXPECT_EQ(src.ReadRow(row.data()), Err::Ok);
    rows.push_back(row);
  }
  return rows;
}

TEST(RowReader, NextRowAndPartsGiveTheBytesOfReadRow) {
  std::mt19937 rng(7);
  for (const Shape& s : kShapes) {
    for (const std::size_t lostTail : {0, 3}) {
      const uint32_t line = pix::LineBytes(s.width, s.bits);
      const uint32_t stride = line + pix::LinePad(line);
      if (lostTail > stride - line) continue;  // the file would be short
      TempDir dir;
      const std::string path = dir / "src.bmp";
      pixtest::WriteFile(
          path, pixtest::RandomRows(rng, s.width, s.height, s.bits, lostTail));
      const std::vector<Bytes> want = RowsByReadRow(path, 0, s.height);
      // Each row from the buffer, then past a first row and announcing
      // fewer rows than are then read, which must not matter.
      for (const uint64_t first : {uint64_t{0}, uint64_t{1}}) {
        for (const uint64_t announced : {uint64_t{UINT64_MAX}, uint64_t{1}}) {
          SCOPED_TRACE(std::to_string(s.width) + "x" +
                       std::to_string(s.height) + "@" + std::to_string(s.bits) +
                       " lost " + std::to_string(lostTail) + " from row " +
                       std::to_string(first) + " announcing " +
                       std::to_string(announced));
          Source src;
          ASSERT_TRUE(pixtest::OpenRows(src, path));
          src.SeekRow(first, announced);
          for (uint64_t r = first; r < s.height; ++r) {
            const uint8_t* row = nullptr;
            ASSERT_EQ(src.NextRow(row), Err::Ok);
            ASSERT_EQ(Bytes(row, row + stride), want[r]) << "row " << r;
          }
        }
      }
      // Parts: a few bytes, most of a row, the end of a row with its pad,
      // by pointer and by copy in turn. Wide rows read the short parts on
      // their own.
      const uint32_t parts[][2] = {{0, 1},
                                   {stride / 3, 2},
                                   {1, stride - 1},
                                   {stride / 2, stride - stride / 2}};
      for (const auto& p : parts) {
        const uint32_t from = p[0], n = p[1];
        if (from + n > stride || n == 0) continue;
        SCOPED_TRACE(std::to_string(s.width) + "@" + std::to_string(s.bits) +
                     " part " + std::to_string(from) + "+" + std::to_string(n));
        Source src;
        ASSERT_TRUE(pixtest::OpenRows(src, path));
        src.SeekRow(0, s.height);
        for (uint32_t r = 0; r < s.height; ++r) {
          const Bytes part(want[r].begin() + from, want[r].begin() + from + n);
          if (r % 2 == 0) {
            const uint8_t* got = nullptr;
            ASSERT_EQ(src.NextRowPart(from, n, got), Err::Ok);
            ASSERT_EQ(Bytes(got, got + n), part) << "row " << r;
          } else {
            Bytes got(n + 1, 0xA5);
            ASSERT_EQ(src.ReadRowPart(from, n, got.data()), Err::Ok);
            ASSERT_EQ(Bytes(got.begin(), got.begin() + n), part) << "row " << r;
            ASSERT_EQ(got[n], 0xA5) << "row " << r;
          }
        }
      }
    }
  }
}

TEST(RowReader, RowsOfNoBytes) {
  std::mt19937 rng(3);
  TempDir dir;
  pixtest::WriteFile(dir / "flat.bmp", pixtest::RandomRows(rng, 0, 4, 24));
  Source src;
  ASSERT_TRUE(pixtest::OpenRows(src, dir / "flat.bmp"));
  ASSERT_EQ(src.stride(), 0u);
  src.SeekRow(0);
  const uint8_t* row = nullptr;
  EXPECT_EQ(src.NextRow(row), Err::Ok);
  EXPECT_NE(row, nullptr);
}

// The ways to append bytes, interleaved: writes and rooms small and larger
// than the write buffer, rooms whose slack is scribbled over, and copies
// of stretches of another file.
TEST(Writer, RoomsWritesAndFileCopiesAppendInOrder) {
  std::mt19937 rng(11);
  TempDir dir;
  Bytes other(3 << 20);
  for (auto& b : other) b = static_cast<uint8_t>(rng());
  pixtest::WriteFile(dir / "other", other);
  for (const bool kernel : {true, false}) {
    SCOPED_TRACE(kernel ? "kernel copies" : "no kernel copies");
    const int from = open((dir / "other").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(from, 0);
    const std::string path = dir / (kernel ? "k.out" : "p.out");
    Destination dst;
    ASSERT_EQ(dst.Create(path), Err::Ok);
    dst.set_kernel_copy(kernel);
    Bytes want;
    const std::size_t sizes[] = {0, 1, 54, 1000, 255 * 1024, 300 * 1024, 7};
    for (std::size_t step = 0; step < 3 * std::size(sizes); ++step) {
      const std::size_t n = sizes[step % std::size(sizes)];
      Bytes piece(n);
      for (auto& b : piece) b = static_cast<uint8_t>(rng());
      switch (step % 3) {
        case 0:
          ASSERT_EQ(dst.Write(piece.data(), n), Err::Ok);
          break;
        case 1: {
          uint8_t* room = dst.Room(n);
          ASSERT_NE(room, nullptr);
          std::copy(piece.begin(), piece.end(), room);
          std::fill(room + n, room + n + Destination::kRoomSlack, 0xEE);
          break;
        }
        default: {
          // A stretch of the other file, as far as the kernel takes it;
          // the caller writes the rest.
          const uint64_t offset = rng() % (other.size() - n);
          piece.assign(other.begin() + offset, other.begin() + offset + n);
          uint64_t copied = 0;
          ASSERT_EQ(dst.AppendFrom(from, offset, n, copied), Err::Ok);
          ASSERT_LE(copied, n);
          if (!kernel) {
            ASSERT_EQ(copied, 0u);
          }
          ASSERT_EQ(dst.Write(piece.data() + copied, n - copied), Err::Ok);
          break;
        }
      }
      want.insert(want.end(), piece.begin(), piece.end());
    }
    close(from);
    EXPECT_TRUE(pixtest::Finished(dst, path) == want);
  }
}

// CopyRows against ReadRow then Write: from the first row and from the
// middle, a file whose last row lacks its pad, in the kernel and through
// the buffer.
TEST(RowCopy, CopyRowsWritesWhatReadRowReads) {
  std::mt19937 rng(5);
  for (const Shape& s : kShapes) {
    for (const std::size_t lostTail : {0, 1, 3}) {
      const uint32_t line = pix::LineBytes(s.width, s.bits);
      if (lostTail > pix::LinePad(line)) continue;  // the file would be short
      TempDir dir;
      const std::string path = dir / "src.bmp";
      pixtest::WriteFile(
          path, pixtest::RandomRows(rng, s.width, s.height, s.bits, lostTail));
      for (const bool kernel : {true, false}) {
        for (const uint32_t first : {0u, s.height / 2}) {
          SCOPED_TRACE(std::to_string(s.width) + "x" +
                       std::to_string(s.height) + "@" + std::to_string(s.bits) +
                       " lost " + std::to_string(lostTail) + " from row " +
                       std::to_string(first) + (kernel ? " kernel" : ""));
          const uint32_t count = s.height - first;
          Bytes want = {'h', 'e', 'a', 'd'};
          for (const Bytes& row : RowsByReadRow(path, first, count)) {
            want.insert(want.end(), row.begin(), row.end());
          }
          want.push_back('!');
          Source src;
          ASSERT_TRUE(pixtest::OpenRows(src, path));
          const std::string out = dir / "out.bmp";
          unlink(out.c_str());
          Destination dst;
          ASSERT_EQ(dst.Create(out), Err::Ok);
          dst.set_kernel_copy(kernel);
          // Buffered bytes before the copy go out first.
          ASSERT_EQ(dst.Write("head", 4), Err::Ok);
          src.SeekRow(first, count);
          ASSERT_EQ(src.CopyRows(count, dst), Err::Ok);
          ASSERT_EQ(dst.Write("!", 1), Err::Ok);
          EXPECT_TRUE(pixtest::Finished(dst, out) == want);
        }
      }
    }
  }
}

// A destination that cannot grow past a file size limit fails the copy
// with Err::CantWrite, whether the kernel copies or the buffer does; a
// source cut short after it was checked fails it with Err::TooShort.
TEST(RowCopy, FailuresNameTheirSide) {
  std::mt19937 rng(9);
  TempDir dir;
  const std::string path = dir / "src.bmp";
  pixtest::WriteFile(path, pixtest::RandomRows(rng, 3001, 40, 24));
  for (const bool kernel : {true, false}) {
    for (const rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{200000}}) {
      SCOPED_TRACE(std::to_string(limit) + (kernel ? " kernel" : ""));
      Source src;
      ASSERT_TRUE(pixtest::OpenRows(src, path));
      Destination dst;
      ASSERT_EQ(dst.Create(dir / "out.bmp"), Err::Ok);
      dst.set_kernel_copy(kernel);
      ASSERT_EQ(dst.Write("head", 4), Err::Ok);
      src.SeekRow(0);
      // The failure shows in the copy, or in the flush of what was
      // buffered after it.
      Err commit = Err::Ok;
      {
        pixtest::FileSizeLimit lower(limit);
        const Err err = src.CopyRows(40, dst);
        commit = err == Err::Ok ? dst.Commit() : err;
      }
      EXPECT_EQ(commit, Err::CantWrite);
    }
    Source src;
    ASSERT_TRUE(pixtest::OpenRows(src, path));
    ASSERT_EQ(truncate(path.c_str(), 54 + 9004 * 20), 0);
    Destination dst;
    ASSERT_EQ(dst.Create(dir / "out.bmp"), Err::Ok);
    dst.set_kernel_copy(kernel);
    src.SeekRow(0);
    EXPECT_EQ(src.CopyRows(40, dst), Err::TooShort)
        << (kernel ? "kernel" : "buffer");
    pixtest::WriteFile(path, pixtest::RandomRows(rng, 3001, 40, 24));
  }
  // No failed destination is left behind.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"src.bmp"});
}

}  // namespace
