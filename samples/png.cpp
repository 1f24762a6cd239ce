// SPDX-License-Identifier: MIT
#include "png.hpp"

#include <algorithm>
#include <cstring>

namespace pixpng {
namespace {

// The CRC of every byte value, one step of eight bits at once.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// PNG stores every number of more than one byte most significant byte
// first.
void PutBe32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  // The register runs inverted: starting from all ones and ending with a
  // final XOR, so a continued CRC undoes and redoes that inversion.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i)
    c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler) {
  constexpr uint32_t kMod = 65521;  // the largest prime below 2^16
  // 5552 is the most bytes after which the second sum, reduced before,
  // still fits in 32 bits, so the modulo is taken once per stretch.
  constexpr size_t kStretch = 5552;
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (size > 0) {
    const size_t n = std::min(size, kStretch);
    for (size_t i = 0; i < n; ++i) {
      a += data[i];
      b += a;
    }
    a %= kMod;
    b %= kMod;
    data += n;
    size -= n;
  }
  return (b << 16) | a;
}

bool RgbWriter::Start(uint32_t width, uint32_t height) {
  constexpr uint32_t kMaxSide = 0x7FFFFFFF;  // PNG's limit on either side
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return false;
  }
  row_bytes_ = 3 * static_cast<size_t>(width);
  // Each row is its filter type byte and its pixels.
  left_ = static_cast<uint64_t>(height) * (1 + row_bytes_);
  first_block_ = true;
  adler_ = 1;
  fill_ = 0;
  uint8_t header[13];
  PutBe32(header, width);
  PutBe32(header + 4, height);
  header[8] = 8;   // bits per sample
  header[9] = 2;   // color type: RGB triples
  header[10] = 0;  // deflate
  header[11] = 0;  // filter method 0 (per-row filter types)
  header[12] = 0;  // no interlace
  return sink_.Write(kSignature, sizeof kSignature) &&
         Chunk("IHDR", header, sizeof header);
}

bool RgbWriter::Row(const uint8_t* rgb) {
  if (left_ == 0) return false;
  const uint8_t filter_none = 0;
  if (!Put(&filter_none, 1) || !Put(rgb, row_bytes_)) return false;
  if (left_ > 0) return true;
  return FlushBlock(true) && Chunk("IEND", nullptr, 0);
}

bool RgbWriter::Put(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t n = std::min(size, kBlockBytes - fill_);
    std::memcpy(chunk_.data() + 7 + fill_, data, n);
    adler_ = Adler32(data, n, adler_);
    fill_ += n;
    left_ -= n;
    data += n;
    size -= n;
    // A full block is handed over only when more follows: the last block,
    // full or not, carries the final flag.
    if (fill_ == kBlockBytes && left_ > 0 && !FlushBlock(false)) return false;
  }
  return true;
}

bool RgbWriter::FlushBlock(bool last) {
  // The first chunk opens the zlib stream: deflate with a 32 KB window
  // (0x78), no preset dictionary, and the check bits that make the pair a
  // multiple of 31 (0x01).
  size_t begin = 2;
  if (first_block_) {
    chunk_[0] = 0x78;
    chunk_[1] = 0x01;
    begin = 0;
  }
  // Stored block header: the final flag and block type 00 in the low bits
  // of one byte (the rest of the byte is the padding to the byte boundary),
  // then the length and its ones' complement, least significant byte first
  // as deflate stores them.
  chunk_[2] = last ? 1 : 0;
  chunk_[3] = static_cast<uint8_t>(fill_);
  chunk_[4] = static_cast<uint8_t>(fill_ >> 8);
  chunk_[5] = static_cast<uint8_t>(~fill_);
  chunk_[6] = static_cast<uint8_t>(~fill_ >> 8);
  size_t end = 7 + fill_;
  if (last) {
    PutBe32(chunk_.data() + end, adler_);
    end += 4;
  }
  first_block_ = false;
  fill_ = 0;
  return Chunk("IDAT", chunk_.data() + begin, end - begin);
}

bool RgbWriter::Chunk(const char type[4], const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBe32(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = Crc32(head + 4, 4);
  if (size > 0) crc = Crc32(data, size, crc);
  uint8_t tail[4];
  PutBe32(tail, crc);
  return sink_.Write(head, sizeof head) &&
         (size == 0 || sink_.Write(data, size)) &&
         sink_.Write(tail, sizeof tail);
}

}  // namespace pixpng
