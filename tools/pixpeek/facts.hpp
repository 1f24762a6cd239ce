// SPDX-License-Identifier: MIT
// What pixpeek's verbose and JSON reports tell of a bitmap beyond the plain
// report: the info header read by its form, the pixel layout, where the
// palette lies, the color space, and the verdict of the writing tools.
#pragma once

#include <cstdint>
#include <string>

#include "bitmap_file.hpp"
#include "bmp.hpp"
#include "errors.hpp"

namespace pix::peek {

// The forms of an info header, by its size.
enum class HeaderForm { Core, Os2, Info, V2, V3, V4, V5, Other };

// The form of an info header of `size` bytes: 12 the OS/2 core header; 40,
// 52, 56, 108 and 124 the info header and its longer versions; any other
// size from 16 to 64 an OS/2 2.x header; every other size Other.
HeaderForm FormOf(uint32_t size);

// The name of a compression value: its text for people and its key for
// programs; both null for a value without a name.
struct CompressionName {
  const char* text = nullptr;
  const char* key = nullptr;
};

// The name of compression `value` in a header of `form`. OS/2 headers (core
// and 2.x) call 3 Huffman and 4 RLE24; the others call 3 bit fields, 4
// JPEG, 5 PNG and 6 alpha bit fields.
CompressionName NameOfCompression(uint32_t value, HeaderForm form);

struct Facts {
  // The info header read by its size (DecodeSizedInfoHeader), as the
  // writing tools read it.
  BITMAPINFOHEADER held;
  HeaderForm form = HeaderForm::Other;
  // The mask words as stored in bytes 40 to 55 of a header: 0 for each
  // that the header's size does not reach.
  ChannelMasks storedMasks;
  // The magnitudes of the width and the height; a negative height stores
  // the rows top row first.
  uint64_t width = 0;
  uint64_t height = 0;
  bool topDown = false;
  // 16- and 32-bit pixels, and their masks as the writing tools read them:
  // the bit fields, or the fixed 5-5-5 and 8-8-8 masks.
  bool maskedPixels = false;
  ChannelMasks masks;
  // The palette entries the writing tools read: 2, 16 or 256 for 1, 4 and
  // 8 bits, else 0.
  uint32_t colors = 0;
  // Where the palette starts (after the info header, and after the mask
  // words of a 40-byte header of bit fields), the bytes of an entry (3 in a
  // core header, else 4), and the whole entries between that start and the
  // rows (or the end of the file, where it comes first).
  uint64_t paletteOffset = 0;
  uint32_t entryBytes = kQuadBytes;
  uint64_t storedEntries = 0;
  // Version 4 and 5 headers: the color space type; version 5 also the
  // rendering intent and the profile's offset (from the start of the info
  // header) and size.
  uint32_t colorSpace = 0;
  uint32_t intent = 0;
  uint32_t profileOffset = 0;
  uint32_t profileSize = 0;
  // The writing tools' verdict on the file as a source: accepted, or the
  // status and the message (without its final newline) they refuse it
  // with.
  bool accepted = false;
  int status = 0;
  std::string message;
};

// True when the plain palette table reads the palette from somewhere else
// than where it lies: a core header (3-byte entries) or one shorter than 40
// bytes, whose palette starts right after it, not at offset 54.
bool PlainTableMisplaced(const Facts& facts);

// The palette entries that a table shows for a header's bit count field
// `bits`: ColorCountOfField, at most kMaxShownEntries (a bit count of 9 to
// 15 claims more entries than any palette the tools handle). The table of
// the palette in its true place (PlainTableMisplaced) takes the bit count
// of `held`.
inline constexpr uint32_t kMaxShownEntries = 256;
uint32_t ShownEntries(uint16_t bits);

// Gathers the facts of `file`, open and found to begin with "BM"; the
// writing tools' acceptance stage runs on the file open (opened again, under
// its name) as pixslim runs it, reading run-length data to its end.
// Err::NoMemory when that stage cannot have its memory; else Ok. Allocates
// the message.
Err GatherFacts(const BitmapFile& file, Facts& facts);

}  // namespace pix::peek
