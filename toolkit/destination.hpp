// SPDX-License-Identifier: MIT
// A destination that is never overwritten and appears whole or not at all
// (publish.hpp says how), written through a buffer; or the standard output
// ("-"), which the same buffer writes to as the bytes come, with no
// temporary file and nothing to put in place, so that what went out before
// a failure stays out.
//
// Everything a destination needs in memory is had in Prepare, so that a
// tool can have it before it shows any progress and create the file later:
// nothing after Prepare allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "bitmap_file.hpp"
#include "bmp.hpp"
#include "buffer.hpp"
#include "built_ways.hpp"
#include "errors.hpp"
#include "platform.hpp"
#include "publish.hpp"
#include "write_options.hpp"

namespace pix {

class RowReader;
class Source;

class Destination {
 public:
  Destination() = default;
  // Removes the unfinished file if Commit() did not succeed.
  ~Destination();
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Bytes after a Room() that the caller may write over: they are not part
  // of the file (the next Room or Write takes their place).
  static constexpr std::size_t kRoomSlack = 64;

  // The write block where nothing asks for another: the file is written
  // in blocks of this many bytes at offsets that are multiples of it.
  static constexpr std::size_t kBufferBytes = 256 * 1024;

  // Has what the destination `name` ("-": the standard output) needs: its
  // names and a write buffer of a write block (the largest power of two
  // up to `bufferBytes`, a page at least; a tool that writes several
  // destinations at once gives each a smaller one) and `largestRoom` bytes
  // more, so that a Room of them fits beside a block not yet full. `options`
  // say how the file is put in place (the standard output takes none).
  // Err::NoMemory when they cannot be had.
  Err Prepare(std::string_view name, std::size_t largestRoom = 0,
              WriteOptions options = {},
              std::size_t bufferBytes = kBufferBytes);

  // Starts the file named in Prepare, or opens the standard output.
  // Err::CantCreate when its directory is missing or unwritable (or the
  // standard output cannot be had).
  Err Create();

  // Appends `n` bytes. Err::CantWrite on the first failed write; later
  // calls keep failing.
  Err Write(const void* data, std::size_t n);

  // Appends `n` bytes (at most Prepare's `largestRoom` or the write
  // buffer's size) that the caller writes in place: room for them inside
  // the write buffer, followed by kRoomSlack bytes of scratch. The caller
  // fills all n before its next call to this destination. Null when a flush
  // fails (Err::CantWrite; later calls keep failing).
  uint8_t* Room(std::size_t n);

  // How many bytes a Room may take now without a write: the caller may
  // take a Room of several rows at once within them.
  std::size_t roomLeft() const { return capacity_ - used_; }

  // Appends the next `rows` stored rows of `src` byte for byte, as the
  // reader would give them (bytes past the end of the file as 0), and moves
  // the reader past them. The bytes the file holds are copied inside the
  // kernel where the file systems allow it, else read into the write
  // buffer. Err::SourceChanged when the source delivers less than it held,
  // Err::CantWrite when this destination fails.
  Err CopyRows(RowReader& src, uint64_t rows);

  // Writes out what is buffered: Err::CantWrite when a write fails (later
  // calls keep failing).
  Err Flush();

  // Writes what is buffered and puts the file in place under its name:
  // Err::DestinationExists when the name appeared meanwhile, Err::CantWrite
  // when a write, close or the placing fails. Nothing is left behind on
  // failure. The standard output is only written to and let go.
  Err Commit();

  // Run-length encoded rows (rle_encode.hpp), for a destination whose
  // headers are written last, once the size of its rows is known: between
  // StartEncoding and EndEncoding the bytes that Write, Room and CopyRows
  // append are the plain stored rows of a picture, which go encoded into
  // an unnamed temporary file in the temporary folder, each row's codes
  // followed by an end of row, the last one's by an end of bitmap. Once
  // the codes are no fewer bytes than the plain rows, the rows after that
  // go plain. Then the headers are written, and AppendEncodedRows appends
  // the rows: the codes, or all the rows plain (the codes decoded). Rows
  // of 4 bits are taken with the places past their width 0, encoded or
  // not.

  // Has the memory for encoding rows of up to `width` pixels of 4 or 8
  // bits: a row, the rows a Room may hold, and the reading of the codes.
  // After Prepare; Err::NoMemory.
  Err PrepareEncoding(uint32_t width);

  // After Create (and PrepareEncoding of at least `width`): the rows of a
  // picture of `width` x `height` pixels of `bits` (4 or 8) go encoded.
  // Err::CantWrite when the temporary cannot be made (spoolFailed()).
  Err StartEncoding(uint32_t width, uint32_t height, BitCount bits);

  // What EndEncoding found: whether the codes are fewer bytes than the
  // plain rows, and their bytes, end codes included.
  struct EncodedSize {
    bool smaller = false;
    uint64_t bytes = 0;
  };

  // After the picture's last row: writes what is buffered into the
  // temporary and turns the writes back to the destination itself.
  // Err::CantWrite when the rows are not whole (fewer were appended than
  // the picture holds) or the temporary fails.
  Err EndEncoding(EncodedSize& size);

  // After EndEncoding and the headers: appends the rows, encoded where
  // they were smaller, else plain. Err::CantWrite when the temporary or
  // the destination fails.
  Err AppendEncodedRows();

  // True when the last failure was one of the temporary's, whose folder
  // (platform::TemporaryDirectory) is then the name to show.
  bool spoolFailed() const { return spoolFailed_; }

 private:
  void Discard();
  // Writes the `n` bytes at `p` at the file's end (written_ moves past
  // them): Err::CantWrite when this or an earlier write failed.
  Err WriteOut(const uint8_t* p, std::size_t n);
  // Makes room for `n` more bytes (at most capacity_) when the buffer is
  // full: writes out the buffered bytes up to the last block boundary of
  // the file that they reach and moves the rest to the front, so that the
  // buffer's start stays at a block boundary of the file; writes out all
  // where too few remain for that.
  Err MakeRoom(std::size_t n);
  // How many of `n` bytes to append next when they come in pieces of the
  // caller's choosing: no more than reach the next block boundary of the
  // file, so that the blocks are written whole.
  std::size_t PieceToBoundary(uint64_t n) const;
  // Appends up to `n` bytes at `offset` of `from`, copied inside the
  // kernel; returns how many it took, fewer where the kernel refuses or
  // stops (the kernel is then not asked again).
  uint64_t KernelCopy(const platform::File& from, uint64_t offset, uint64_t n);
  // What is written to: the temporary of encoded rows while they are being
  // encoded, else the standard output, or the published file.
  const platform::File& file() const;
  // Encoded rows, destination_rle.cpp. Takes the rows that the bytes at
  // `p` complete, staging what is left of a row.
  Err TakeRowBytes(const uint8_t* p, std::size_t n);
  // Takes the bytes of a Room given before, if any.
  Err SettleRoom();
  // Encodes the stored row `row`, or writes it plain after the switch.
  Err TakeRow(const uint8_t* row);
  // Appends `n` bytes of the temporary from `offset` on.
  Err AppendSpooled(uint64_t offset, uint64_t n);
  // True from Create until Commit or Discard.
  bool open() const { return file().open(); }

  PublishedFile published_;
  // The destination is the standard output, `stream_` once created.
  bool toStream_ = false;
  platform::File stream_;
  bool failed_ = false;
  bool kernelCopy_ =
      built_ways::kKernelCopies && platform::KernelCopiesOffered();
  // Write buffer: capacity_ bytes of file data and kRoomSlack after them,
  // used_ of them filled; its first byte goes to file offset `written_`.
  // The file is written in blocks of block_ bytes, a power of two, each at
  // an offset that is a multiple of it: the page cache of a file written
  // so keeps it in large pieces, which a copy into it and the writeback
  // handle faster than pieces of a few pages.
  Buffer buffer_;
  std::size_t block_ = kBufferBytes;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  uint64_t written_ = 0;

  // Encoded rows: their picture and state (see StartEncoding).
  struct Encoding {
    bool on = false;     // from StartEncoding to EndEncoding
    bool plain = false;  // the rows from `encodedRows` on go plain
    uint32_t width = 0;
    uint32_t height = 0;
    bool nibbles = false;  // 4 bits
    uint32_t lineBytes = 0;
    uint32_t stride = 0;
    uint64_t plainBytes = 0;   // the plain rows' bytes
    uint64_t codes = 0;        // bytes of the codes of the encoded rows
    uint64_t rows = 0;         // rows taken
    uint64_t encodedRows = 0;  // the first rows, encoded
    uint64_t spooled = 0;      // bytes in the temporary
    // A row being staged: `staged` bytes, and a Room's `pending` after
    // them; `stage` holds a row, the longest Room and the slack.
    Buffer stage;
    std::size_t staged = 0;
    std::size_t pending = 0;
    Buffer pixels;     // a 4-bit row unpacked, a byte a pixel
    Buffer codeReads;  // the codes read back to be decoded
    platform::File spool;
  };
  Encoding encoding_;
  BitmapFile spooledRows_;
  bool spoolFailed_ = false;
};

}  // namespace pix
