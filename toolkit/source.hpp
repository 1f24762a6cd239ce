// A bitmap source: opened without blocking on special files, headers read
// whole (zero where the file ends early), checked, then read row by row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "frame.hpp"

namespace pix {

class Destination;

// How a writing tool moves its rows: through buffers of its own (ReadRow,
// Write; the reference that the other ways are tested against), straight
// from the reader's buffer into the writer's (NextRow, Room), or, where
// destination rows are a stretch of the source file byte for byte, as that
// stretch copied inside the kernel (CopyRows) and otherwise directly.
enum class RowTransfer { Copied, Direct, Region };

class Source {
 public:
  Source() = default;
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Opens `name` for reading. Only a regular file is accepted: a
  // directory, FIFO or device is refused without being read (and a FIFO
  // never blocks the open). Err::CantOpen on failure.
  Err Open(const std::string& name);

  // Reads the 14-byte file header from offset 0; true when it starts "BM".
  bool ReadFileHeader();
  // Reads the 40 bytes after the file header, whatever biSize says.
  void ReadInfoHeader();
  bool Compressed() const { return ih.biCompression != 0; }

  // The checks of a writing tool, after the compression check: a source it
  // can process faithfully (Err::Unsupported with its reason), then one
  // that holds every row its headers claim (Err::TooShort). `cropping`
  // also refuses a width or height of 0. Afterwards width(), height(),
  // lineBytes() and stride() describe the rows.
  Outcome CheckWritable(bool cropping);

  // Offset of the palette: right after the info header as biSize gives it,
  // and never inside the 40 bytes the tools read.
  uint64_t PaletteOffset() const;

  // Reads `count` palette entries (color values) from PaletteOffset();
  // entries or bytes past the end of the file read as 0.
  Err ReadPalette(uint32_t* colors, uint32_t count);

  // Positions the row reader on stored row `row` (0 = first in the file).
  // `rows` is how many rows will be read from there on: the reader reads no
  // further ahead than their end (a row read past them still works).
  void SeekRow(uint64_t row, uint64_t rows = UINT64_MAX);
  // Reads the next stored row (stride() bytes) into `dst`. Bytes past the
  // end of the file (only the last row's pad can lie there once
  // CheckWritable passed) read as 0; Err::TooShort if the file delivers less
  // than it held when it was opened.
  Err ReadRow(uint8_t* dst);
  // The next stored row as ReadRow gives it, without copying it: `row`
  // points at its stride() bytes inside the reader's buffer (which holds
  // at least one row) and stays valid until the next call that reads or
  // seeks. Never null, even for a row of 0 bytes.
  Err NextRow(const uint8_t*& row);
  // Bytes `from` to `from + n` of the next stored row as ReadRow gives them
  // (n at most stride() - from), in `part`: a pointer into the reader's
  // buffer as NextRow gives. Where the rest of the row is long, only those
  // bytes are read.
  Err NextRowPart(uint32_t from, uint32_t n, const uint8_t*& part);
  // The same bytes copied to `dst`; where the rest of the row is long, they
  // are read straight into it.
  Err ReadRowPart(uint32_t from, uint32_t n, uint8_t* dst);
  // Appends the next `rows` stored rows to `dst` byte for byte, as ReadRow
  // would give them (bytes past the end of the file as 0), copied inside
  // the kernel where the file systems allow it, else through `dst`'s
  // buffer. Err::TooShort as ReadRow, Err::CantWrite when `dst` fails.
  Err CopyRows(uint64_t rows, Destination& dst);

  const std::string& name() const { return name_; }
  uint64_t size() const { return size_; }
  uint32_t width() const { return static_cast<uint32_t>(ih.biWidth); }
  uint32_t height() const { return static_cast<uint32_t>(ih.biHeight); }
  uint16_t bits() const { return ih.biBitCount; }
  uint16_t colors() const { return ColorCount(ih.biBitCount); }
  uint32_t lineBytes() const { return lineBytes_; }
  uint32_t stride() const { return stride_; }

  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER ih;

 private:
  // Reads `n` bytes at `offset`, zero past the end of the file.
  Err ReadAt(uint64_t offset, uint8_t* dst, std::size_t n);
  // Makes buffer_ hold the `n` bytes from pos_ on (n at most the larger of
  // the read chunk and one row).
  Err Fill(std::size_t n);

  int fd_ = -1;
  std::string name_;
  uint64_t size_ = 0;
  uint32_t lineBytes_ = 0;
  uint32_t stride_ = 0;
  // Sequential row reader: buffer_ holds the file bytes from bufferPos_
  // on, bufferLen_ of them; pos_ is the next byte to deliver, end_ the end
  // of the rows announced to SeekRow.
  std::vector<uint8_t> buffer_;
  uint64_t pos_ = 0;
  uint64_t end_ = UINT64_MAX;
  uint64_t bufferPos_ = 0;
  std::size_t bufferLen_ = 0;
};

}  // namespace pix
