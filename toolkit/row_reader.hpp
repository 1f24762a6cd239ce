// SPDX-License-Identifier: MIT
// The row reader of a checked source: its rows, parts of rows and
// stretches of the file, from the bottom row up. docs/row-reader.md tells
// how it reads them: buffers, mapped windows, rows stored top row first,
// parts of rows and the run-length resume marks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bitmap_file.hpp"
#include "buffer.hpp"
#include "errors.hpp"
#include "file_view.hpp"
#include "rle.hpp"
#include "source_geometry.hpp"

namespace pix {

// Where rows along the picture begin in run-length data, as the truncation
// check noted them: `count` places, in rising order.
struct ResumeMarks {
  std::array<RleDecoder::Resume, 32> at{};
  std::size_t count = 0;
};

// Bytes [offset, offset + bytes) of `file`: stored rows that lie there one
// after the other. Bytes past the end of the file (only the last stored
// row's pad can lie there) stand for zeros.
struct FileStretch {
  const BitmapFile* file = nullptr;
  uint64_t offset = 0;
  uint64_t bytes = 0;
};

// Rows are counted from the bottom of the picture, the order in which a
// destination stores them: row 0 is the bottom row. Bytes past the end of
// the file read as 0, and a file that delivers less than it held when it
// was opened gives Err::SourceChanged. Nothing here allocates but Reserve.
class RowReader {
 public:
  // The reader of the rows of `file`, whose checked geometry is `geometry`;
  // `marks` are those that the truncation check of run-length data noted
  // (none for other rows). Reserve has its buffers.
  RowReader(const BitmapFile& file, const SourceGeometry& geometry,
            const ResumeMarks& marks);
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // The read chunk of a run with few sources: large enough that a row
  // copy costs about what a file copy costs, small enough to keep a run's
  // memory to a few MB.
  static constexpr std::size_t kReadChunk = 256 * 1024;

  // Has the buffers: a read chunk of `chunk` bytes, or one row where rows
  // are longer, and a decoded row of run-length data; starts the view of
  // the file. Err::NoMemory when they cannot be had.
  Err Reserve(std::size_t chunk = kReadChunk);

  // Bytes of the read buffer that Reserve had.
  std::size_t bufferBytes() const { return buffer_.size(); }

  const SourceGeometry& geometry() const { return geometry_; }

  // Positions the reader on row `row` (0 = the bottom row). `rows` is how
  // many rows will be read from there on, upwards: the reader reads no
  // further than they reach (a row read past them still works).
  void SeekRow(uint64_t row, uint64_t rows = UINT64_MAX);
  // The next stored row, without copying it: `row` points at its stride()
  // bytes inside the reader's buffer and stays valid until the next call
  // that reads or seeks. Never null, even for a row of 0 bytes.
  Err NextRow(const uint8_t*& row);
  // Bytes `from` to `from + n` of the next stored row (n at most stride() -
  // from), in `part`: a pointer into the reader's buffer as NextRow gives.
  // Where the rest of the row is long, only those bytes are read; of an
  // encoded row only they are decoded (the rest of the reader's row is then
  // stale).
  Err NextRowPart(uint32_t from, uint32_t n, const uint8_t*& part);
  // NextRowPart, but where the rest of the row is short never from a mapped
  // window: the whole row comes through the read buffer, with the announced
  // rows after it, for a caller that copies each row on at once (a read
  // into the buffer then costs less than mapping the windows).
  Err NextRowPartRead(uint32_t from, uint32_t n, const uint8_t*& part);
  // The same bytes copied to `dst`; where the rest of the row is long, they
  // are read straight into it, and those of an encoded row are always
  // decoded straight into it.
  Err ReadRowPart(uint32_t from, uint32_t n, uint8_t* dst);
  // The most rows ReadRowParts takes at once.
  static constexpr uint32_t kMostRowsAtOnce = platform::kMostReadPieces / 2;

  // ReadRowPart for each of the next `rows` stored rows (at most
  // kMostRowsAtOnce), row i's bytes to `dst + i * dstStride`. Where the rows
  // lie in the file and a row leaves out few bytes beside its part, they
  // come in one read, the bytes left out into the read buffer.
  Err ReadRowParts(uint32_t from, uint32_t n, uint32_t rows, uint8_t* dst,
                   std::size_t dstStride);
  // For a file-to-file copy: where the next `rows` stored rows lie in the
  // file one after the other, as in a bottom-up file that is not encoded,
  // sets `out` to them, moves the reader past them and returns true. Else
  // returns false and leaves the reader where it is: those rows come from
  // NextRow.
  bool NextStretch(uint64_t rows, FileStretch& out);

 private:
  // Makes buffer_ hold the `n` bytes from pos_ on (n at most the buffer's
  // size), and as many of the announced rows around them as it can.
  Err Fill(std::size_t n);
  // Points `row` at the whole stored row at pos_ in buffer_, read there by
  // Fill, and moves pos_ on.
  Err ReadRow(const uint8_t*& row);
  // Moves pos_ to the next row up.
  void Step();
  // Positions the decoder of run-length data for row `row`.
  void SeekEncodedRow(uint64_t row);
  // Passes the decoder over the encoded rows before the one the next
  // decode gives (rleNext_), and moves rleNext_ past it.
  Err PassToEncodedRow();
  // Decodes the next run-length encoded row into decoded_.
  Err DecodeRow();
  // Decodes bytes `from` to `from + n` of the next run-length encoded row
  // straight into `dst`: only they are written, only the pixels inside
  // them stored.
  Err DecodeRowPart(uint32_t from, uint32_t n, uint8_t* dst);
  // Points `part` at the `n` bytes from `from` on of the row at pos_, in
  // a mapped window of the file, and moves pos_ on; false (pos_ unmoved)
  // where the window cannot be had.
  bool MappedPart(uint32_t from, uint32_t n, const uint8_t*& part);
  // Whether parts of `n` bytes are taken from mapped windows.
  bool PartsAreMapped(uint32_t n) const;

  const BitmapFile& file_;
  const SourceGeometry geometry_;
  // The geometry's stride, at hand for the steps of every row.
  const uint32_t stride_;
  // Windows of the file for rows and parts of rows.
  FileView view_;
  // Run-length encoded rows: the decoder, which reads through buffer_,
  // the row it decoded last (stride bytes, the pad 0), and the places it
  // may decode on from.
  RleDecoder rle_;
  Buffer decoded_;
  const ResumeMarks marks_;
  bool rleStarted_ = false;
  uint64_t rleNext_ = 0;  // the row the next DecodeRow gives
  // Rows as they are stored: buffer_ holds the file bytes from bufferPos_
  // on, bufferLen_ of them; pos_ is the offset of the next row to deliver;
  // low_ and end_ bound the bytes of the rows announced to SeekRow.
  Buffer buffer_;
  uint64_t pos_ = 0;
  uint64_t low_ = 0;
  uint64_t end_ = UINT64_MAX;
  uint64_t bufferPos_ = 0;
  std::size_t bufferLen_ = 0;
};

}  // namespace pix
