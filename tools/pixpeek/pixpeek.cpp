// SPDX-License-Identifier: MIT
#include "pixpeek.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "bitmap_file.hpp"
#include "bmp.hpp"

namespace pix {

namespace {

// The report's texts, odd spellings ("Hight", "Paltte") included, are part
// of pixpeek's interface and stay byte for byte.

// The most palette entries shown: a bit count of 9 to 15 claims more
// entries than any palette the tools handle.
constexpr uint32_t kMaxShownEntries = 256;

// What pixpeek's command line asks for; the frame holds it until the
// outcome, which shows its file name, is reported.
struct PeekArgs {
  bool showHeader = true;
  bool showPalette = false;
  std::string fileName;
};

// Walks the arguments after the program name in order: -a asks for the
// header report and the palette table, -p for the table alone, -h for the
// report alone (the last such option wins; only the letter after the '-'
// or '/' counts). An empty argument is passed over; every other argument
// goes through the file-name rule, and the last one names the file.
// Err::InvalidOption at the first option of any other letter.
Err ParsePeekArgs(const std::vector<std::string>& args, PeekArgs& peek) {
  for (const std::string& arg : args) {
    if (arg.empty()) continue;  // an empty argument names no file
    if (!IsOptionArgument(arg)) {
      peek.fileName = ApplyFileNameRule(arg);
      continue;
    }
    switch (OptionLetter(arg)) {
      case 'a':
        peek.showHeader = true, peek.showPalette = true;
        break;
      case 'p':
        peek.showHeader = false, peek.showPalette = true;
        break;
      case 'h':
        peek.showHeader = true, peek.showPalette = false;
        break;
      default:
        return Err::InvalidOption;
    }
  }
  return Err::Ok;
}

// The nine-line header report; every "=" stands in column 22. Fields are
// shown as the signed numbers of their widths.
void WriteHeaderReport(std::FILE* out, const BITMAPFILEHEADER& fh,
                       const BITMAPINFOHEADER& ih) {
  auto s32 = [](uint32_t v) {
    return static_cast<long>(static_cast<int32_t>(v));
  };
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

// The palette table: red, green, blue of each of the `count` entries (color
// values), in hexadecimal and decimal.
void WritePaletteTable(std::FILE* out, const uint32_t* colors, uint32_t count) {
  std::fputs("Palette Table\nPaltte No\tRed\tGreen\tBlue\n", out);
  for (uint32_t i = 0; i < count; ++i) {
    const RGBQUAD q{static_cast<uint8_t>(colors[i]),
                    static_cast<uint8_t>(colors[i] >> 8),
                    static_cast<uint8_t>(colors[i] >> 16),
                    static_cast<uint8_t>(colors[i] >> 24)};
    std::fprintf(out, "%03u\t\t%02X(%03d)\t%02X(%03d)\t%02X(%03d)\n", i,
                 q.rgbRed, q.rgbRed, q.rgbGreen, q.rgbGreen, q.rgbBlue,
                 q.rgbBlue);
  }
}

// The palette part of the report: "No Paltte" for a 24-bit image whatever
// was asked, else the table of the first ColorCount entries (at most
// kMaxShownEntries) when it was asked for. Entries the file lacks read as
// zeros, like any short read.
void WritePalettePart(std::FILE* out, const BitmapFile& file,
                      bool showPalette) {
  const uint16_t bits = file.infoHeader().biBitCount;
  if (bits == 24) {
    std::fputs("No Paltte\n", out);
    return;
  }
  if (!showPalette) return;
  uint32_t palette[kMaxShownEntries] = {};
  const uint32_t count =
      std::min<uint32_t>(ColorCountOfField(bits), kMaxShownEntries);
  (void)file.ReadPalette(palette, count);
  WritePaletteTable(out, palette, count);
}

// The report: the command line, the file opened and found to be a bitmap,
// then the header report and the palette part as asked.
Outcome PeekBody(Frame& frame, const std::vector<std::string>& args,
                 PeekArgs& peek) {
  if (const Err err = ParsePeekArgs(args, peek); err != Err::Ok) {
    return Fail(err);
  }
  if (peek.fileName.empty()) return Fail(Err::NoSource);

  BitmapFile file;
  if (file.Open(peek.fileName) != Err::Ok) {
    return Fail(Err::CantOpen, peek.fileName);
  }
  if (!file.ReadHeaders()) return Fail(Err::NotBmp, peek.fileName);

  std::FILE* out = frame.con.out;
  if (peek.showHeader) {
    WriteHeaderReport(out, file.fileHeader(), file.infoHeader());
  }
  WritePalettePart(out, file, peek.showPalette);
  return Outcome{};
}

}  // namespace

int RunPixpeek(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Peek, argc, argv, con, PeekBody);
}

}  // namespace pix
