// SPDX-License-Identifier: MIT
#include "text_report.hpp"

#include <bit>
#include <cinttypes>

#include "messages.hpp"

namespace pix::peek {

namespace {

// The report's texts, odd spellings ("Hight", "Paltte") included, are part
// of pixpeek's interface and stay byte for byte.

// The table's rows: red, green, blue of each of the `count` entries (color
// values), in hexadecimal and decimal.
void WriteTableRows(std::FILE* out, const uint32_t* colors, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // RGBQUAD stores blue first, so the lowest byte leads and each cast drops the bits above it.
    // Entry 5 with the value 0x00FF8040 prints red FF(255), green 80(128) and blue 40(064).
    const RGBQUAD q{static_cast<uint8_t>(colors[i]),
                    static_cast<uint8_t>(colors[i] >> 8),
                    static_cast<uint8_t>(colors[i] >> 16),
                    static_cast<uint8_t>(colors[i] >> 24)};
    std::fprintf(out, "%03u\t\t%02X(%03d)\t%02X(%03d)\t%02X(%03d)\n", i,
                 q.rgbRed, q.rgbRed, q.rgbGreen, q.rgbGreen, q.rgbBlue,
                 q.rgbBlue);
  }
}

// A verbose line's label, padded so that its "=" stands in column 22.
void Label(std::FILE* out, const char* label) {
  // The width only pads: a label longer than 21 characters is not cut and pushes its "=" to the
  // right.
  std::fprintf(out, "%-21s= ", label);
}

// Dots per inch of `pelsPerMeter`, to the nearest whole number (a half
// away from zero): an inch is 0.0254 m.
int64_t DotsPerInch(int32_t pelsPerMeter) {
  // Widened before the multiplication, since 32 bits would overflow from about 8.45 million pixels
  // per meter.
  const int64_t scaled = int64_t{pelsPerMeter} * 254;
  // Division truncates toward zero, so half the divisor is added with the sign of the value. For
  // 2835 the product is 720090, plus 5000 is 725090, which gives 72; -2835 gives -72.
  return (scaled + (scaled < 0 ? -5000 : 5000)) / 10000;
}

// The wording for people; HeaderFormKey in the JSON report has the keys for programs, and a new
// form needs an entry in both.
const char* HeaderFormText(HeaderForm form) {
  switch (form) {
    case HeaderForm::Core:
      return "OS/2 core";
    case HeaderForm::Os2:
      return "OS/2 2.x";
    case HeaderForm::Info:
      return "info";
    case HeaderForm::V2:
      return "version 2";
    case HeaderForm::V3:
      return "version 3";
    case HeaderForm::V4:
      return "version 4";
    case HeaderForm::V5:
      return "version 5";
    case HeaderForm::Other:
      break;
  }
  return "other";
}

// The color space types of a version 4 header: the four characters its
// word spells from its highest byte down, or 0.
const char* ColorSpaceText(uint32_t type) {
  // Null for any other type makes WriteColorSpace print the number alone.
  switch (type) {
    case 0:
      return "calibrated RGB";
    case 0x73524742:  // "sRGB"
      return "sRGB";
    case 0x57696E20:  // "Win "
      return "Windows";
    case 0x4C494E4B:  // "LINK"
      return "linked profile";
    case 0x4D424544:  // "MBED"
      return "embedded profile";
    default:
      return nullptr;
  }
}

// The known intents are the single bits 1, 2, 4 and 8. Others, such as 0 or 3, return null, and
// the caller prints just the number.
const char* IntentText(uint32_t intent) {
  switch (intent) {
    case 1:
      return "saturation";
    case 2:
      return "relative colorimetric";
    case 4:
      return "perceptual";
    case 8:
      return "absolute colorimetric";
    default:
      return nullptr;
  }
}

void WriteMask(std::FILE* out, const char* label, uint32_t mask) {
  Label(out, label);
  // The count is of set bits wherever they lie, not the position of the highest: a mask of 07E0
  // prints "000007E0 h, 6 bits".
  std::fprintf(out, "%08" PRIX32 " h, %d bits\n", mask, std::popcount(mask));
}

void WriteResolution(std::FILE* out, const char* label, int32_t pelsPerMeter) {
  Label(out, label);
  // "%ld" needs a long, whose size differs between platforms, hence the conversion; the braces
  // would reject a narrowing one.
  std::fprintf(out, "%ld Pixel/m, %" PRId64 " dpi\n", long{pelsPerMeter},
               DotsPerInch(pelsPerMeter));
}

// The lines of a version 4 or 5 header's color fields.
void WriteColorSpace(std::FILE* out, const Facts& f) {
  Label(out, "Color Space");
  if (const char* text = ColorSpaceText(f.colorSpace)) {
    std::fprintf(out, "%s (%08" PRIX32 " h)\n", text, f.colorSpace);
  } else {
    std::fprintf(out, "%08" PRIX32 " h\n", f.colorSpace);
  }
  // A version 4 header has no intent and no profile fields, so their lines would show values that
  // the file does not store.
  if (f.form != HeaderForm::V5) return;
  Label(out, "Rendering Intent");
  if (const char* text = IntentText(f.intent)) {
    std::fprintf(out, "%" PRIu32 " (%s)\n", f.intent, text);
  } else {
    std::fprintf(out, "%" PRIu32 "\n", f.intent);
  }
  Label(out, "Profile Offset");
  std::fprintf(out, "%" PRIu32 " Byte\n", f.profileOffset);
  Label(out, "Profile Size");
  std::fprintf(out, "%" PRIu32 " Byte\n", f.profileSize);
}

}  // namespace

// Works from the header in BitmapFile alone, so it can run when no facts were gathered, as in a
// plain report.
void WriteHeaderReport(std::FILE* out, const BitmapFile& file) {
  const BITMAPFILEHEADER& fh = file.fileHeader();
  const BITMAPINFOHEADER& ih = file.infoHeader();
  // The 32-bit fields are printed as signed numbers: a stored FFFFFFFF shows as -1.
  auto s32 = [](uint32_t v) {
    return static_cast<long>(static_cast<int32_t>(v));
  };
  // The same for 16-bit fields: FFFF shows as -1.
  auto s16 = [](uint16_t v) {
    return static_cast<int>(static_cast<int16_t>(v));
  };
  std::fprintf(out, "File Size            = %ld Byte\n", s32(fh.bfSize));
  std::fprintf(out, "Bmp Map Entry Offset = %08" PRIX32 " h\n", fh.bfOffBits);
  std::fprintf(out, "Bmp Info Header Size = %ld Byte\n", s32(ih.biSize));
  std::fprintf(out, "Bmp Width Pixel      = %ld Pixel\n", long{ih.biWidth});
  std::fprintf(out, "Bmp Hight Pixel      = %ld Pixel\n", long{ih.biHeight});
  std::fprintf(out, "Bmp Plane            = %d\n", s16(ih.biPlanes));
  std::fputs("Bmp Palette          = ", out);
  if (ih.biBitCount == 24) {
    std::fprintf(out, "%d bit Full Color\n", s16(ih.biBitCount));
  } else {
    std::fprintf(out, "%d Color\n", s16(ColorCountOfField(ih.biBitCount)));
  }
  std::fprintf(out, "Bmp Body Size        = %ld Byte\n", s32(ih.biSizeImage));
  std::fprintf(out, "BmpCompress          = %ld\n", s32(ih.biCompression));
}

void WritePalettePart(std::FILE* out, const BitmapFile& file,
                      bool showPalette) {
  const uint16_t bits = file.infoHeader().biBitCount;
  // Tested before `showPalette`, because this line belongs to the report even when no table was
  // asked for.
  if (bits == 24) {
    std::fputs("No Paltte\n", out);
    return;
  }
  if (!showPalette) return;
  // ShownEntries never gives more than the array holds. The zeros stand in for entries the read
  // may not store, as its result is ignored.
  uint32_t palette[kMaxShownEntries] = {};
  const uint32_t count = ShownEntries(bits);
  (void)file.ReadPalette(palette, count);
  // The headings are written even when `count` is 0, unlike those of the header palette table
  // below.
  std::fputs("Palette Table\nPaltte No\tRed\tGreen\tBlue\n", out);
  WriteTableRows(out, palette, count);
}

// Needs `f` filled by GatherFacts beforehand. `file` serves only the last table, whose entries are
// not kept in Facts.
void WriteVerboseLines(std::FILE* out, const BitmapFile& file, const Facts& f,
                       bool showPalette) {
  const BITMAPINFOHEADER& ih = f.held;
  Label(out, "Header Form");
  std::fprintf(out, "%s, %" PRIu32 " bytes\n", HeaderFormText(f.form),
               ih.biSize);
  Label(out, "Width");
  std::fprintf(out, "%" PRIu64 " Pixel\n", f.width);
  Label(out, "Height");
  std::fprintf(out, "%" PRIu64 " Pixel\n", f.height);
  Label(out, "Row Order");
  std::fputs(f.topDown ? "top-down\n" : "bottom-up\n", out);
  Label(out, "Bits Per Pixel");
  std::fprintf(out, "%u\n", unsigned{ih.biBitCount});
  Label(out, "Compression");
  if (const char* text = NameOfCompression(ih.biCompression, f.form).text) {
    std::fprintf(out, "%s\n", text);
  } else {
    std::fprintf(out, "%" PRIu32 "\n", ih.biCompression);
  }
  if (f.maskedPixels) {
    WriteMask(out, "Red Mask", f.masks.red);
    WriteMask(out, "Green Mask", f.masks.green);
    WriteMask(out, "Blue Mask", f.masks.blue);
    // A zero alpha mask means no alpha channel and prints "none"; the color masks are printed as
    // numbers even when they are 0.
    if (f.masks.alpha != 0) {
      WriteMask(out, "Alpha Mask", f.masks.alpha);
    } else {
      Label(out, "Alpha Mask");
      std::fputs("none\n", out);
    }
  }
  WriteResolution(out, "X Resolution", ih.biXPelsPerMeter);
  WriteResolution(out, "Y Resolution", ih.biYPelsPerMeter);
  Label(out, "Colors Used");
  std::fprintf(out, "%" PRIu32 "\n", ih.biClrUsed);
  Label(out, "Colors Important");
  std::fprintf(out, "%" PRIu32 "\n", ih.biClrImportant);
  if (f.form == HeaderForm::V4 || f.form == HeaderForm::V5) {
    WriteColorSpace(out, f);
  }
  Label(out, "Palette Offset");
  std::fprintf(out, "%08" PRIX64 " h\n", f.paletteOffset);
  Label(out, "Palette Entry Size");
  std::fprintf(out, "%" PRIu32 " Byte\n", f.entryBytes);
  // Stored and read entries may differ: an 8-bit file with room for only 16 entries before its
  // rows shows 16 here and 256 in the next line.
  Label(out, "Palette Stored");
  std::fprintf(out, "%" PRIu64 " Entries\n", f.storedEntries);
  Label(out, "Palette Read");
  std::fprintf(out, "%" PRIu32 " Entries\n", f.colors);
  Label(out, "Writer Check");
  if (f.accepted) {
    std::fputs("accepted\n", out);
  } else {
    // The message carries no final newline, so one is added after it.
    std::fprintf(out, "status %d, ", f.status);
    WriteText(out, f.message);
    std::fputc('\n', out);
  }
  // The second table appears only when a table was asked for and the plain one read from the wrong
  // place.
  if (!showPalette || !PlainTableMisplaced(f)) return;
  const uint32_t count = ShownEntries(f.held.biBitCount);
  // Leaves before the headings, so that no empty table is shown.
  if (count == 0) return;
  uint32_t palette[kMaxShownEntries] = {};
  (void)file.ReadPaletteAt(f.paletteOffset, f.entryBytes, palette, count);
  std::fputs("Header Palette Table\nEntry No\tRed\tGreen\tBlue\n", out);
  WriteTableRows(out, palette, count);
}

}  // namespace pix::peek
