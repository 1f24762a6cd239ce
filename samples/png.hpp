// SPDX-License-Identifier: MIT
// A small PNG writer for the project's pictures: 8-bit RGB, no interlace,
// every row with filter 0, the zlib stream made of stored (uncompressed)
// deflate blocks, so that no compression library is needed. Rows are
// written as they come, in constant memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pixpng {

// CRC-32 of `size` bytes, the one PNG chunks carry (reflected polynomial
// 0xEDB88320, initial value and final XOR all ones), continuing from `crc`
// (0 for a fresh start): Crc32(b, n2, Crc32(a, n1)) is the CRC of a then b.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Adler-32 of `size` bytes, the checksum that ends a zlib stream,
// continuing from `adler` (1 for a fresh start).
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// Where the PNG bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `size` bytes; false when they could not all be written.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// Writes one PNG image of width x height pixels (both at least 1) to a sink:
// the signature and IHDR at Start, one IDAT chunk per stored block of
// 65535 bytes as the rows fill it, the last block, IEND at the last row.
// Nothing is allocated; the block being filled lives in the writer.
class RgbWriter {
 public:
  explicit RgbWriter(ByteSink& sink) : sink_(sink) {}
  RgbWriter(const RgbWriter&) = delete;
  RgbWriter& operator=(const RgbWriter&) = delete;

  // Writes the signature and the header of a width x height image; false
  // when the size is not one PNG can hold or the sink fails.
  bool Start(uint32_t width, uint32_t height);
  // Appends the next picture row (top row first): 3 * width bytes, red,
  // green, blue of each pixel. After the last row the image is complete;
  // false when the sink fails or every row was written already.
  bool Row(const uint8_t* rgb);

 private:
  // The stored block's share of an IDAT chunk; deflate limits a stored
  // block to 65535 bytes.
  static constexpr size_t kBlockBytes = 65535;

  bool Put(const uint8_t* data, size_t size);
  bool FlushBlock(bool last);
  bool Chunk(const char type[4], const uint8_t* data, size_t size);

  ByteSink& sink_;
  uint64_t left_ = 0;  // bytes of the zlib payload not yet handed over
  size_t row_bytes_ = 0;
  bool first_block_ = true;
  uint32_t adler_ = 1;
  size_t fill_ = 0;
  // zlib header (2) + stored block header (5) + block + Adler-32 (4).
  std::array<uint8_t, 2 + 5 + kBlockBytes + 4> chunk_{};
};

}  // namespace pixpng
