// SPDX-License-Identifier: MIT
// Unit tests of how rows move: pointers into the read buffer, parts of
// rows, room in the write buffer and copies of whole stretches of rows must
// give exactly the stored rows of the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#if !defined(PIX_PLATFORM_WINDOWS)
#include <sys/statfs.h>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "destination.hpp"
#include "platform.hpp"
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

// The stored rows from `first` on, `count` of them, straight from the file's
// bytes: each stride bytes from the rows' offset on, zero past the end of
// the file.
std::vector<Bytes> StoredRows(const std::string& path, uint64_t first,
                              uint64_t count) {
  const Bytes file = pixtest::ReadFile(path);
  Source src;
  EXPECT_TRUE(pixtest::OpenRows(src, path));
  const uint64_t stride = src.geometry().stride();
  std::vector<Bytes> rows;
  for (uint64_t r = first; r < first + count; ++r) {
    Bytes row(stride, 0);
    for (uint64_t i = 0; i < stride; ++i) {
      const uint64_t at = src.fileHeader().bfOffBits + r * stride + i;
      if (at < file.size()) row[i] = file[at];
    }
    rows.push_back(row);
  }
  return rows;
}

// Directories for a source: the test's own, and one on another file system
// where there is one (/dev/shm is a memory file system), across which the
// kernel refuses to copy and the destination reads and writes itself.
// (Windows copies no stretch inside the kernel: the test's own alone.)
std::vector<std::string> SourceDirs(const TempDir& dir) {
  std::vector<std::string> dirs{dir.path()};
#if !defined(PIX_PLATFORM_WINDOWS)
  struct statfs here {};
  struct statfs shm {};
  if (statfs(dir.path().c_str(), &here) == 0 && statfs("/dev/shm", &shm) == 0 &&
      here.f_type != shm.f_type && access("/dev/shm", W_OK) == 0) {
    dirs.push_back("/dev/shm");
  }
#endif
  return dirs;
}

TEST(RowReader, NextRowAndPartsGiveTheStoredRows) {
  std::mt19937 rng(7);
  for (const Shape& s : kShapes) {
    for (const std::size_t lostTail : {0, 3}) {
      const uint32_t line = pix::LineBytes(s.width, pixtest::Bits(s.bits));
      const uint32_t stride = line + pix::LinePad(line);
      if (lostTail > stride - line) continue;  // the file would be short
      TempDir dir;
      const std::string path = dir / "src.bmp";
      pixtest::WriteFile(
          path, pixtest::RandomRows(rng, s.width, s.height, s.bits, lostTail));
      const std::vector<Bytes> want = StoredRows(path, 0, s.height);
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
          src.rows().SeekRow(first, announced);
          for (uint64_t r = first; r < s.height; ++r) {
            const uint8_t* row = nullptr;
            ASSERT_EQ(src.rows().NextRow(row), Err::Ok);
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
        src.rows().SeekRow(0, s.height);
        for (uint32_t r = 0; r < s.height; ++r) {
          const Bytes part(want[r].begin() + from, want[r].begin() + from + n);
          if (r % 2 == 0) {
            const uint8_t* got = nullptr;
            ASSERT_EQ(src.rows().NextRowPart(from, n, got), Err::Ok);
            ASSERT_EQ(Bytes(got, got + n), part) << "row " << r;
          } else {
            Bytes got(n + 1, 0xA5);
            ASSERT_EQ(src.rows().ReadRowPart(from, n, got.data()), Err::Ok);
            ASSERT_EQ(Bytes(got.begin(), got.begin() + n), part) << "row " << r;
            ASSERT_EQ(got[n], 0xA5) << "row " << r;
          }
        }
      }
    }
  }
}

// A scattered read: the file's bytes in order, each wanted piece in its
// own place, the unwanted ones passed over, and fewer bytes where the file
// ends inside a piece; more pieces than one read takes are refused.
TEST(ReadPieces, PiecesTakeTheFileBytesInOrder) {
  TempDir dir;
  Bytes file(10000);
  for (std::size_t i = 0; i < file.size(); ++i) {
    file[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  pixtest::WriteFile(dir / "f.bin", file);
  pix::platform::File f;
  ASSERT_EQ(pix::platform::OpenForReading((dir / "f.bin").c_str(), f),
            pix::platform::Status::Ok);
  Bytes a(100, 0xA5), b(3000, 0xA5), c(2000, 0xA5), scratch(6000);
  const pix::platform::ReadPiece pieces[] = {{a.data(), a.size()},
                                             {nullptr, 50},
                                             {b.data(), b.size()},
                                             {nullptr, 6000},
                                             {c.data(), c.size()}};
  const uint64_t at = 7;
  // The file ends 843 bytes into the last piece.
  EXPECT_EQ(pix::platform::ReadPiecesAt(f, at, pieces, 5, scratch.data()),
            int64_t{9993});
  EXPECT_EQ(a, Bytes(file.begin() + 7, file.begin() + 107));
  EXPECT_EQ(b, Bytes(file.begin() + 157, file.begin() + 3157));
  EXPECT_EQ(Bytes(c.begin(), c.begin() + 843),
            Bytes(file.begin() + 9157, file.end()));
  EXPECT_EQ(c[843], 0xA5);
  std::vector<pix::platform::ReadPiece> many(
      pix::platform::kMostReadPieces + 1,
      pix::platform::ReadPiece{a.data(), 1});
  EXPECT_EQ(pix::platform::ReadPiecesAt(f, 0, many.data(), many.size(),
                                        scratch.data()),
            -1);
}

// Parts of many rows at once: the same bytes as part by part, whichever
// way the rows are stored, with the bytes between them in the file few or
// many (read together or apart), the last row's pad missing from the file,
// and nothing written beside the parts.
TEST(RowReader, PartsOfManyRowsAreThePartsOfEachRow) {
  std::mt19937 rng(11);
  const Shape shapes[] = {
      {31, 40, 8}, {3001, 9, 24}, {9000, 6, 8}, {13, 700, 4}};
  for (const Shape& s : shapes) {
    for (const bool topDown : {false, true}) {
      for (const std::size_t lostTail : {0, 1}) {
        pixtest::TestImage img = pixtest::MakeImage(
            s.width, s.height, s.bits, {},
            [&](uint32_t, uint32_t) { return static_cast<uint32_t>(rng()); });
        const uint32_t line = pix::LineBytes(s.width, pixtest::Bits(s.bits));
        const uint32_t stride = line + pix::LinePad(line);
        if (lostTail > stride - line) continue;  // the file would be short
        if (topDown) img = pixtest::TopDown(img);
        Bytes file = img.Encode();
        file.resize(file.size() - lostTail);
        TempDir dir;
        const std::string path = dir / "src.bmp";
        pixtest::WriteFile(path, file);
        const uint32_t parts[][2] = {{0, stride},
                                     {1, stride - 2},
                                     {stride / 3, stride / 3 + 1},
                                     {stride / 2, 1},
                                     {stride - 1, 1}};
        for (const auto& p : parts) {
          const uint32_t from = p[0], n = p[1];
          if (n == 0 || from + n > stride) continue;
          for (const uint32_t batch : {1u, 2u, 7u, 512u}) {
            SCOPED_TRACE(std::to_string(s.width) + "x" +
                         std::to_string(s.height) + "@" +
                         std::to_string(s.bits) + (topDown ? " top down" : "") +
                         " lost " + std::to_string(lostTail) + " part " +
                         std::to_string(from) + "+" + std::to_string(n) +
                         " rows " + std::to_string(batch));
            Source each, many;
            ASSERT_TRUE(pixtest::OpenRows(each, path));
            ASSERT_TRUE(pixtest::OpenRows(many, path));
            const uint32_t first = s.height > 3 ? 1 : 0;
            each.rows().SeekRow(first, s.height - first);
            many.rows().SeekRow(first, s.height - first);
            // Each row's part, then a byte that must stay as it was.
            const std::size_t dstStride = n + 1;
            for (uint32_t r = first; r < s.height;) {
              const uint32_t take = std::min(batch, s.height - r);
              Bytes got(take * dstStride, 0xA5);
              ASSERT_EQ(many.rows().ReadRowParts(from, n, take, got.data(),
                                                 dstStride),
                        Err::Ok);
              for (uint32_t i = 0; i < take; ++i, ++r) {
                Bytes want(n);
                ASSERT_EQ(each.rows().ReadRowPart(from, n, want.data()),
                          Err::Ok);
                const auto at = got.begin() + i * dstStride;
                ASSERT_EQ(Bytes(at, at + n), want) << "row " << r;
                ASSERT_EQ(at[n], 0xA5) << "row " << r;
              }
            }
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
  ASSERT_EQ(src.geometry().stride(), 0u);
  src.rows().SeekRow(0);
  const uint8_t* row = nullptr;
  EXPECT_EQ(src.rows().NextRow(row), Err::Ok);
  EXPECT_NE(row, nullptr);
}

// Writes and rooms, interleaved, small and larger than the write buffer,
// rooms whose slack is scribbled over: the file holds every piece in order.
// A file-to-file copy's stretch: bottom-up rows as they are stored are the
// file's bytes from the row's offset on, and the reader moves past them;
// rows stored top row first and run-length data are no stretch, and the
// reader stays where it was.
TEST(RowReader, NextStretchIsTheStoredRowsOrNothing) {
  TempDir dir;
  const pixtest::TestImage plain = pixtest::MakeImage(
      9, 6, 8, {}, [](uint32_t x, uint32_t y) { return x * 16 + y; });
  const struct {
    const char* what;
    Bytes file;
    bool stretch;
  } cases[] = {
      {"bottom up", plain.Encode(), true},
      {"top down", pixtest::TopDown(plain).Encode(), false},
      {"run-length", pixtest::RunLengthEncoded(plain).Encode(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "s.bmp";
    pixtest::WriteFile(path, c.file);
    Source src;
    ASSERT_TRUE(pixtest::OpenRows(src, path));
    pix::RowReader& rows = src.rows();
    const pix::SourceGeometry& g = src.geometry();
    rows.SeekRow(1, 4);
    pix::FileStretch stretch;
    ASSERT_EQ(rows.NextStretch(3, stretch), c.stretch);
    const uint8_t* row = nullptr;
    ASSERT_EQ(rows.NextRow(row), Err::Ok);
    // Past the stretch the reader gives row 4, else still row 1.
    const uint32_t next = c.stretch ? 4 : 1;
    EXPECT_EQ(Bytes(row, row + g.lineBytes()),
              Bytes(plain.rows[next].begin(),
                    plain.rows[next].begin() + g.lineBytes()));
    if (!c.stretch) continue;
    EXPECT_EQ(stretch.file, &src.file());
    EXPECT_EQ(stretch.offset, g.rowsOffset() + 1 * uint64_t{g.stride()});
    EXPECT_EQ(stretch.bytes, 3 * uint64_t{g.stride()});
  }
}

TEST(Writer, RoomsAndWritesAppendInOrder) {
  std::mt19937 rng(11);
  TempDir dir;
  const std::string path = dir / "out";
  const std::size_t sizes[] = {0, 1, 54, 1000, 255 * 1024, 300 * 1024, 7};
  Destination dst;
  ASSERT_EQ(dst.Prepare(path, 300 * 1024), Err::Ok);
  ASSERT_EQ(dst.Create(), Err::Ok);
  Bytes want;
  for (std::size_t step = 0; step < 2 * std::size(sizes) + 1; ++step) {
    const std::size_t n = sizes[step % std::size(sizes)];
    Bytes piece(n);
    for (auto& b : piece) b = static_cast<uint8_t>(rng());
    if (step % 2 == 0) {
      ASSERT_EQ(dst.Write(piece.data(), n), Err::Ok);
    } else {
      uint8_t* room = dst.Room(n);
      ASSERT_NE(room, nullptr);
      std::copy(piece.begin(), piece.end(), room);
      std::fill(room + n, room + n + Destination::kRoomSlack, 0xEE);
    }
    want.insert(want.end(), piece.begin(), piece.end());
  }
  EXPECT_TRUE(pixtest::Finished(dst, path) == want);
}

// CopyRows against the stored rows: from the first row and from the middle,
// a file whose last row lacks its pad, with bytes written before and after,
// and from a source on another file system where the kernel refuses.
TEST(RowCopy, CopyRowsWritesTheStoredRows) {
  std::mt19937 rng(5);
  TempDir dir;
  for (const std::string& srcDir : SourceDirs(dir)) {
    for (const Shape& s : kShapes) {
      for (const std::size_t lostTail : {0, 1, 3}) {
        const uint32_t line = pix::LineBytes(s.width, pixtest::Bits(s.bits));
        if (lostTail > pix::LinePad(line)) continue;  // the file would be short
        const std::string path =
            srcDir + "/pixtest-rowcopy-" + std::to_string(getpid()) + ".bmp";
        pixtest::WriteFile(path, pixtest::RandomRows(rng, s.width, s.height,
                                                     s.bits, lostTail));
        for (const uint32_t first : {0u, s.height / 2}) {
          SCOPED_TRACE(srcDir + " " + std::to_string(s.width) + "x" +
                       std::to_string(s.height) + "@" + std::to_string(s.bits) +
                       " lost " + std::to_string(lostTail) + " from row " +
                       std::to_string(first));
          const uint32_t count = s.height - first;
          Bytes want = {'h', 'e', 'a', 'd'};
          for (const Bytes& row : StoredRows(path, first, count)) {
            want.insert(want.end(), row.begin(), row.end());
          }
          want.push_back('!');
          Source src;
          ASSERT_TRUE(pixtest::OpenRows(src, path));
          const std::string out = dir / "out.bmp";
          unlink(out.c_str());
          Destination dst;
          ASSERT_EQ(dst.Prepare(out), Err::Ok);
          ASSERT_EQ(dst.Create(), Err::Ok);
          // Buffered bytes before the copy go out first.
          ASSERT_EQ(dst.Write("head", 4), Err::Ok);
          src.rows().SeekRow(first, count);
          ASSERT_EQ(dst.CopyRows(src.rows(), count), Err::Ok);
          ASSERT_EQ(dst.Write("!", 1), Err::Ok);
          EXPECT_TRUE(pixtest::Finished(dst, out) == want);
        }
        unlink(path.c_str());
      }
    }
  }
}

}  // namespace
