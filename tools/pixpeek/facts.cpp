// SPDX-License-Identifier: MIT
#include "facts.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "messages.hpp"
#include "source.hpp"

namespace pix::peek {

namespace {

struct NamedValue {
  uint32_t value;
  CompressionName name;
};

constexpr NamedValue kInfoCompressions[] = {
    {0, {"none", "none"}},
    {1, {"RLE8", "rle8"}},
    {2, {"RLE4", "rle4"}},
    {3, {"bit fields", "bitfields"}},
    {4, {"JPEG", "jpeg"}},
    {5, {"PNG", "png"}},
    {6, {"alpha bit fields", "alphabitfields"}},
};

constexpr NamedValue kOs2Compressions[] = {
    {0, {"none", "none"}},       {1, {"RLE8", "rle8"}},   {2, {"RLE4", "rle4"}},
    {3, {"Huffman", "huffman"}}, {4, {"RLE24", "rle24"}},
};

// Bytes 40 to 123 of the info header: the masks, the color space, and the
// fields of a version 5 header.
constexpr std::size_t kTailBytes = kV5HeaderBytes - kInfoHeaderBytes;

// Where a version 4 header holds its color space type, and a version 5
// header its rendering intent and profile, from the header's start.
constexpr uint32_t kColorSpaceAt = 56;
constexpr uint32_t kIntentAt = 108;
constexpr uint32_t kProfileOffsetAt = 112;
constexpr uint32_t kProfileSizeAt = 116;

uint64_t Magnitude(int32_t v) {
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{v})
               : static_cast<uint64_t>(v);
}

// The writing tools' verdict on `file`: what OpenSources gives for a
// conversion of the file open (a stream is read only once). Err::NoMemory
// when it cannot have its memory.
Err Verdict(const BitmapFile& file, Facts& f) {
  Source source;
  const Outcome o = OpenSources({{source, file}}, SourceUse::Convert);
  if (o.err == Err::NoMemory) return Err::NoMemory;
  f.accepted = o.err == Err::Ok;
  f.status = StatusOf(o.err);
  f.message = MessageOf(Tool::Slim, o);
  if (!f.message.empty() && f.message.back() == '\n') f.message.pop_back();
  return Err::Ok;
}

}  // namespace

HeaderForm FormOf(uint32_t size) {
  switch (size) {
    case kCoreHeaderBytes:
      return HeaderForm::Core;
    case kInfoHeaderBytes:
      return HeaderForm::Info;
    case kMasksHeaderBytes:
      return HeaderForm::V2;
    case kAlphaMaskHeaderBytes:
      return HeaderForm::V3;
    case kV4HeaderBytes:
      return HeaderForm::V4;
    case kV5HeaderBytes:
      return HeaderForm::V5;
    default:
      break;
  }
  // An OS/2 2.x header holds 16 to 64 of its 64 bytes.
  if (size >= kShortHeaderBytes && size <= 64) return HeaderForm::Os2;
  return HeaderForm::Other;
}

CompressionName NameOfCompression(uint32_t value, HeaderForm form) {
  const bool os2 = form == HeaderForm::Core || form == HeaderForm::Os2;
  const auto find = [value](const auto& table) -> CompressionName {
    for (const NamedValue& n : table) {
      if (n.value == value) return n.name;
    }
    return {};
  };
  return os2 ? find(kOs2Compressions) : find(kInfoCompressions);
}

bool PlainTableMisplaced(const Facts& facts) {
  const uint32_t size = facts.held.biSize;
  return size == kCoreHeaderBytes ||
         (size >= kShortHeaderBytes && size < kInfoHeaderBytes);
}

uint32_t ShownEntries(uint16_t bits) {
  return std::min<uint32_t>(ColorCountOfField(bits), kMaxShownEntries);
}

Err GatherFacts(const BitmapFile& file, Facts& f) {
  f.held = DecodeSizedInfoHeader(EncodeInfoHeader(file.infoHeader()));
  const BITMAPINFOHEADER& ih = f.held;
  f.form = FormOf(ih.biSize);

  uint8_t tail[kTailBytes] = {};
  if (file.ReadAt(kHeadersBytes, tail, sizeof tail) != Err::Ok) {
    std::memset(tail, 0, sizeof tail);
  }
  // The word at offset `at` of the info header, 0 where the header ends
  // before it.
  const auto word = [&](uint32_t at) -> uint32_t {
    return uint64_t{at} + 4 <= ih.biSize
               ? Load32(tail + (at - kInfoHeaderBytes))
               : 0;
  };
  f.storedMasks = {word(40), word(44), word(48), word(52)};

  f.width = Magnitude(ih.biWidth);
  f.height = Magnitude(ih.biHeight);
  f.topDown = ih.biHeight < 0;
  const std::optional<BitCount> bits = CheckedBitCount(ih.biBitCount);
  f.maskedPixels = bits == BitCount::Sixteen || bits == BitCount::ThirtyTwo;
  if (f.maskedPixels) {
    f.masks =
        ReadsBitFields(ih) ? ReadBitFieldMasks(file, ih) : FixedMasks(*bits);
  }
  f.colors = bits ? ColorCount(*bits) : 0;

  f.entryBytes = ih.biSize == kCoreHeaderBytes ? kTripleBytes : kQuadBytes;
  // A 40-byte header of bit fields is followed by its mask words: three, or
  // four with an alpha mask.
  uint32_t maskWords = 0;
  if (f.form == HeaderForm::Info && ReadsBitFields(ih)) {
    maskWords = ih.biCompression == kCompressionAlphaBitFields ? 16 : 12;
  }
  f.paletteOffset = kFileHeaderBytes + uint64_t{ih.biSize} + maskWords;
  const uint64_t end =
      std::min<uint64_t>(file.fileHeader().bfOffBits, file.size());
  f.storedEntries =
      end > f.paletteOffset ? (end - f.paletteOffset) / f.entryBytes : 0;

  if (f.form == HeaderForm::V4 || f.form == HeaderForm::V5) {
    f.colorSpace = word(kColorSpaceAt);
    f.intent = word(kIntentAt);
    f.profileOffset = word(kProfileOffsetAt);
    f.profileSize = word(kProfileSizeAt);
  }
  return Verdict(file, f);
}

}  // namespace pix::peek
