// SPDX-License-Identifier: MIT
#include "json_report.hpp"

#include "json_writer.hpp"

namespace pix::peek {

namespace {

// Writes one JSON object for a bitmap, or for a name that failed, straight to the stream, member
// by member. Nesting follows the lifetime of the JsonObject values: the outer function writes a
// key, and a helper or an inner block then makes an object whose destructor closes it before the
// next member is added. Numbers come from two readings of the header, the one BitmapFile keeps and
// the one held in Facts, and the palette part draws on both.
void WriteFileHeader(std::FILE* out, const BITMAPFILEHEADER& fh) {
  JsonObject o(out);
  o.Unsigned("bfType", fh.bfType);
  o.Unsigned("bfSize", fh.bfSize);
  o.Unsigned("bfReserved1", fh.bfReserved1);
  o.Unsigned("bfReserved2", fh.bfReserved2);
  o.Unsigned("bfOffBits", fh.bfOffBits);
}

// The header's fields as stored, its stored masks for 52 bytes and more.
void WriteInfoHeader(std::FILE* out, const Facts& f) {
  const BITMAPINFOHEADER& ih = f.held;
  JsonObject o(out);
  o.Unsigned("biSize", ih.biSize);
  o.Signed("biWidth", ih.biWidth);
  o.Signed("biHeight", ih.biHeight);
  o.Unsigned("biPlanes", ih.biPlanes);
  o.Unsigned("biBitCount", ih.biBitCount);
  o.Unsigned("biCompression", ih.biCompression);
  o.Unsigned("biSizeImage", ih.biSizeImage);
  o.Signed("biXPelsPerMeter", ih.biXPelsPerMeter);
  o.Signed("biYPelsPerMeter", ih.biYPelsPerMeter);
  o.Unsigned("biClrUsed", ih.biClrUsed);
  o.Unsigned("biClrImportant", ih.biClrImportant);
  // A shorter header does not reach the mask words, so the keys are left out. The destructor of
  // `o` still writes the closing brace on this early return.
  if (ih.biSize < kMasksHeaderBytes) return;
  o.Unsigned("redMask", f.storedMasks.red);
  o.Unsigned("greenMask", f.storedMasks.green);
  o.Unsigned("blueMask", f.storedMasks.blue);
  o.Unsigned("alphaMask", f.storedMasks.alpha);
}

// These are keys for programs, so a changed text breaks their readers. With no default in the
// switch, a compiler's warning can point to a form added later but not handled here.
const char* HeaderFormKey(HeaderForm form) {
  switch (form) {
    case HeaderForm::Core:
      return "core";
    case HeaderForm::Os2:
      return "os2";
    case HeaderForm::Info:
      return "info";
    case HeaderForm::V2:
      return "v2";
    case HeaderForm::V3:
      return "v3";
    case HeaderForm::V4:
      return "v4";
    case HeaderForm::V5:
      return "v5";
    case HeaderForm::Other:
      break;
  }
  return "other";
}

// An array of `count` palette entries read from `offset`, each of
// `entryBytes`.
void WritePalette(std::FILE* out, const BitmapFile& file, uint64_t offset,
                  uint32_t entryBytes, uint32_t count) {
  // `count` must not exceed kMaxShownEntries, the size of this array; both calls keep to that by
  // passing ShownEntries. The zeros give an entry a defined value even where the read stores none,
  // since its result is not looked at.
  uint32_t colors[kMaxShownEntries] = {};
  (void)file.ReadPaletteAt(offset, entryBytes, colors, count);
  // A count of 0 writes "[]", so the key still gets a valid value.
  std::fputc('[', out);
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) std::fputc(',', out);
    JsonObject e(out);
    e.Unsigned("index", i);
    // Red lies in bits 16 to 23 and the reserved byte on top: 0x00FF8040 gives red 255, green 128,
    // blue 64 and reserved 0.
    e.Unsigned("red", colors[i] >> 16 & 0xFF);
    e.Unsigned("green", colors[i] >> 8 & 0xFF);
    e.Unsigned("blue", colors[i] & 0xFF);
    e.Unsigned("reserved", colors[i] >> 24);
  }
  std::fputc(']', out);
}

}  // namespace

void WriteJsonReport(std::FILE* out, std::string_view name,
                     const BitmapFile& file, const Facts& f, bool showPalette) {
  const BITMAPINFOHEADER& ih = f.held;
  // Stays open until the function returns. Each bare Key call below must be followed by exactly
  // one value, or the JSON breaks.
  JsonObject o(out);
  o.String("name", name);
  o.Key("file_header");
  WriteFileHeader(out, file.fileHeader());
  o.Key("info_header");
  WriteInfoHeader(out, f);
  o.String("header_form", HeaderFormKey(f.form));
  o.Unsigned("width", f.width);
  o.Unsigned("height", f.height);
  o.String("row_order", f.topDown ? "top-down" : "bottom-up");
  o.Unsigned("bits_per_pixel", ih.biBitCount);
  // The value is a string when it has a name and a number when it has none, so readers must take
  // both types; biCompression above always holds the number.
  if (const char* key = NameOfCompression(ih.biCompression, f.form).key) {
    o.String("compression", key);
  } else {
    o.Unsigned("compression", ih.biCompression);
  }
  if (f.maskedPixels) {
    o.Key("masks");
    // `m` lives only in this block, so its brace is written before "colors" is added to `o`.
    JsonObject m(out);
    m.Unsigned("red", f.masks.red);
    m.Unsigned("green", f.masks.green);
    m.Unsigned("blue", f.masks.blue);
    m.Unsigned("alpha", f.masks.alpha);
  }
  o.Unsigned("colors", f.colors);
  o.Unsigned("palette_offset", f.paletteOffset);
  o.Unsigned("palette_entry_bytes", f.entryBytes);
  o.Unsigned("palette_entries_stored", f.storedEntries);
  if (f.form == HeaderForm::V4 || f.form == HeaderForm::V5) {
    o.Unsigned("color_space", f.colorSpace);
  }
  if (f.form == HeaderForm::V5) {
    o.Unsigned("rendering_intent", f.intent);
    o.Unsigned("profile_offset", f.profileOffset);
    o.Unsigned("profile_size", f.profileSize);
  }
  if (showPalette) {
    o.Key("palette");
    // None for 24 bits, whose palette part is "No Paltte".
    WritePalette(out, file, file.PaletteOffset(), kQuadBytes,
                 ShownEntries(file.infoHeader().biBitCount));
    // The second table takes its offset, entry size and bit count from Facts, where the first goes
    // by the file's own header and 4-byte entries.
    if (PlainTableMisplaced(f)) {
      o.Key("header_palette");
      WritePalette(out, file, f.paletteOffset, f.entryBytes,
                   ShownEntries(ih.biBitCount));
    }
  }
  o.Bool("accepted", f.accepted);
  if (!f.accepted) {
    o.Signed("status", f.status);
    o.String("message", f.message);
  }
}

void WriteJsonFailure(std::FILE* out, std::string_view name, int status,
                      std::string_view message) {
  JsonObject o(out);
  o.String("name", name);
  o.Key("error");
  // Made after `o` and so destroyed first: the inner brace is written before the outer one.
  JsonObject e(out);
  e.Signed("status", status);
  e.String("message", message);
}

}  // namespace pix::peek
