// SPDX-License-Identifier: MIT
// A bitmap file opened for reading, with its two headers decoded: what every
// tool reads before it decides anything. The writing tools' checks and row
// reader build on it (source.hpp, row_reader.hpp); pixpeek uses it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bmp.hpp"
#include "errors.hpp"
#include "platform.hpp"

namespace pix {

class BitmapFile {
 public:
  BitmapFile() = default;
  BitmapFile(const BitmapFile&) = delete;
  BitmapFile& operator=(const BitmapFile&) = delete;

  // Opens `name` for reading: "-" is the standard input. A regular file is
  // read in place; a stream (a pipe, a FIFO, which waits for its writer,
  // or a character device) is first copied to its end into an unnamed
  // temporary file (SpoolStream), which is then read as the file; anything
  // else (a directory) is refused. Err::CantOpen on failure, Err::CantWrite
  // when the copy cannot be made or written, Err::NoMemory (OpenFailure
  // names either). The file keeps a view of `name` (outcomes show it), which
  // must outlive it.
  Err Open(const std::string& name);
  Err Open(std::string&&) = delete;

  // Opens the file that `open` has open (for a stream, its copy), under
  // its name and as it was when `open` opened it, which Unchanged compares
  // with: Err::CantOpen when no second handle can be had. `open` must
  // outlive this file's outcomes.
  Err OpenAgain(const BitmapFile& open);

  // Reads `file`, open for reading and `size` bytes long, as the file: a
  // temporary of the run's own, under no name, its headers not read.
  void Adopt(platform::File&& file, uint64_t size);

  // Reads the 14-byte file header from offset 0 and the 40 bytes after it
  // as the info header, whatever biSize says; bytes the file lacks read as
  // zero. True when the file starts with "BM". The file's first
  // kHeadBytes are read with them, in one call, for the reads that follow.
  bool ReadHeaders();
  // True when the headers read start with "BM".
  bool IsBmp() const { return fh_.bfType == kBmpMagic; }

  // Offset of the palette: right after the info header as biSize gives it,
  // and never inside the 40 bytes read as the info header.
  uint64_t PaletteOffset() const;

  // Reads `count` palette entries (color values) from PaletteOffset() into
  // `colors`; entries or bytes past the end of the file read as 0.
  // Allocates nothing. Err::SourceChanged when the file delivers less than
  // it held when it was opened.
  Err ReadPalette(uint32_t* colors, uint32_t count) const;

  // Reads `count` palette entries of `entryBytes` (3: blue, green, red, the
  // fourth byte 0; or 4) from `offset` into `colors`, as ReadPalette does.
  Err ReadPaletteAt(uint64_t offset, std::size_t entryBytes, uint32_t* colors,
                    uint32_t count) const;

  // Reads `n` bytes at `offset` into `dst`, zero past the end of the file
  // as it was when opened; Err::SourceChanged when the file delivers less.
  Err ReadAt(uint64_t offset, uint8_t* dst, std::size_t n) const;

  // Reads the `bytes` bytes from `offset` on, which lie inside the file as
  // it was when opened, into `count` pieces (platform::ReadPiecesAt, the
  // unwanted ones into `scratch`); Err::SourceChanged when the file
  // delivers less.
  Err ReadPiecesAt(uint64_t offset, uint64_t bytes,
                   const platform::ReadPiece* pieces, std::size_t count,
                   void* scratch) const;

  // True when the open file (for a stream, its copy, which nothing else
  // changes) still has the size, modification time and change time it had
  // when it was opened (read from the descriptor, so a file replaced under
  // the name meanwhile still counts as unchanged: the change time that
  // losing a name gives it, with fewer links than at the open, is no change
  // of its bytes).
  bool Unchanged() const;

  // Lets go of the open file once nothing more is read from it, so that
  // its name can be replaced where the system refuses to replace a file
  // that is open (Windows). Windows mapped before stay readable.
  void Close() { file_.Close(); }

  std::string_view name() const { return name_; }
  // The open file.
  const platform::File& descriptor() const { return file_; }
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  const BITMAPFILEHEADER& fileHeader() const { return fh_; }
  const BITMAPINFOHEADER& infoHeader() const { return ih_; }

 private:
  platform::File file_;
  std::string_view name_;
  uint64_t size_ = 0;
  // What the file was when it was opened.
  platform::FileIdentity opened_;
  BITMAPFILEHEADER fh_;
  BITMAPINFOHEADER ih_;
  // The file's first bytes, read in one call by ReadHeaders: the headers
  // and a palette of up to 256 entries after the largest info header, which
  // the checks read piece by piece (ReadAt serves them from here).
  static constexpr std::size_t kHeadBytes = 2048;
  std::array<uint8_t, kHeadBytes> head_;
  std::size_t headBytes_ = 0;
};

// The outcome of an Open of `name` that failed with `err`: Err::CantWrite
// names the temporary folder that a stream's copy was to go to, any other
// error `name`.
Outcome OpenFailure(Err err, std::string_view name);

}  // namespace pix
