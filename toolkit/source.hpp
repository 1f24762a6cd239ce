// SPDX-License-Identifier: MIT
// The writing tools' sources: the acceptance stage that opens and checks
// them, and the checked source it leaves, whose row reader gives its rows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "bitmap_file.hpp"
#include "bmp.hpp"
#include "errors.hpp"
#include "row_reader.hpp"
#include "source_geometry.hpp"

namespace pix {

// What a tool makes of its source. A crop refuses a width or height of 0,
// which has nothing to cut; a conversion takes a 24-bit width of 0 and a
// height of 0.
enum class SourceUse { Crop, Convert };

class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  std::string_view name() const { return file_.name(); }
  const BITMAPFILEHEADER& fileHeader() const { return file_.fileHeader(); }
  // The info header as the writing tools read it: the fields that a core
  // (12-byte) or short header holds in their places in the 40-byte layout,
  // every field it lacks 0.
  const BITMAPINFOHEADER& infoHeader() const { return header_; }
  const BitmapFile& file() const { return file_; }
  // Lets go of the file once its rows are read and found unchanged
  // (BitmapFile::Close); nothing is read from the source after it.
  void Close() { file_.Close(); }

  // Once OpenSources gave Ok: the checked geometry, and the row reader.
  const SourceGeometry& geometry() const { return reader_->geometry(); }
  RowReader& rows() { return *reader_; }

  // Reads the geometry's `colors` palette entries (color values) into
  // `palette`: 4-byte entries right after the info header, or the 3-byte
  // ones of a core header (blue, green, red; the fourth byte 0). Entries
  // past the end of the file read as 0; Err::SourceChanged when the file
  // delivers less than it held. Allocates nothing.
  Err ReadPalette(uint32_t* palette) const;

 private:
  friend struct SourcePipeline;

  BitmapFile file_;
  BITMAPINFOHEADER header_;
  uint64_t paletteOffset_ = 0;
  uint32_t paletteEntryBytes_ = kQuadBytes;
  // What the compression stage found.
  RowEncoding encoding_ = RowEncoding::None;
  // Made by the acceptance stage.
  std::optional<RowReader> reader_;
};

// One source of a run and the name it is opened by, which the source and
// the outcomes that name it view: it must outlive them. Or a file already
// open (`opened`), which the source opens again (BitmapFile::OpenAgain),
// under its name: a stream is read only once.
struct SourceSlot {
  SourceSlot(Source& s, const std::string& n) : source(s), name(n), path(&n) {}
  SourceSlot(Source&, std::string&&) = delete;
  SourceSlot(Source& s, const BitmapFile& file)
      : source(s), name(file.name()), opened(&file) {}
  Source& source;
  std::string_view name;
  // The name to open, or the file open already: one of them is set.
  const std::string* path = nullptr;
  const BitmapFile* opened = nullptr;
};

// Runs the acceptance stage on the sources in order, a step at a time:
// every source passes a step before any enters the next, so a run with two
// sources reports source 1's failure of a step before source 2's, and
// either before any failure of a later step. The steps and their outcomes:
// open (Err::CantOpen, or a stream's copy failing: Err::CantWrite naming
// the temporary folder, Err::NoMemory; a slot's open file is opened again);
// headers and magic (Err::NotBmp); the
// info header's size (Err::Unsupported: 0 to 11 and 13 to 15 bytes;
// Err::TooShort: a size it takes, but more than the file holds); compression
// (Err::Compressed: any but none, run lengths of 8 bits (1) or 4 bits (2), bit
// fields of 16 or 32 bits; a core header has none); acceptance
// (Err::Unsupported with its reason: bit count, bit fields, width, height, too
// large) and truncation (Err::TooShort: for run-length data, which is decoded
// to its end here, a file that ends before the picture is complete), source by
// source; then the row readers' buffers (Err::NoMemory). Ok leaves every source
// checked, with its geometry and its row reader. docs/format-notes.md tells the
// forms.
Outcome OpenSources(std::initializer_list<SourceSlot> slots, SourceUse use);

// OpenSources for a run of any number of sources, each row reader with a
// read chunk of `readChunk` bytes (RowReader::Reserve): runs of many
// sources keep each one's buffer small.
Outcome OpenSources(std::span<const SourceSlot> slots, SourceUse use,
                    std::size_t readChunk);

// True when the acceptance stage reads the pixels of a source whose info
// header is `held` (DecodeSizedInfoHeader) by bit fields: compression 6, or
// 3 in a header of 40 bytes or more (in an OS/2 header 3 is its Huffman
// compression). Bit counts other than 16 and 32 are refused later.
bool ReadsBitFields(const BITMAPINFOHEADER& held);

// The masks of `file`'s bit fields as the acceptance stage reads them: the
// red, green and blue words right after the first 40 bytes of the info
// header, and the alpha word after them where the header holds one (56
// bytes and more) or the compression is 6, else 0. Bytes past the end of
// the file read as 0. Allocates nothing.
ChannelMasks ReadBitFieldMasks(const BitmapFile& file,
                               const BITMAPINFOHEADER& held);

}  // namespace pix
