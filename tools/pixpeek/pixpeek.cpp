#include "pixpeek.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "bitmap_file.hpp"
#include "bmp.hpp"

namespace pix {

namespace {

// The most palette entries shown: a bit count of 9 to 15 claims more
// entries than any palette the tools handle.
constexpr uint32_t kMaxShownEntries = 256;

// The nine-line header report; every "=" stands in column 22. Fields are
// shown as the signed numbers of their widths.
void pixpeekmation(std::FILE* out, const BITMAPFILEHEADER& fh,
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
    std::fprintf(out, "%d Color\n", s16(ColorCount(ih.biBitCount)));
  }
  std::fprintf(out, "Bmp Body Size        = %ld Byte\n", s32(ih.biSizeImage));
  std::fprintf(out, "BmpCompress          = %ld\n", s32(ih.biCompression));
}

// The palette table: red, green, blue of each entry, in hexadecimal and
// decimal.
void PrintPaltte(std::FILE* out, const uint32_t* colors, uint32_t count) {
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

Outcome PeekBody(Frame& frame, const std::vector<std::string>& args) {
  bool Palette_SW = false;
  bool bmp_H = true;
  std::string FileName;
  for (const std::string& arg : args) {
    if (!IsOptionArgument(arg)) {
      FileName = ApplyFileNameRule(arg);
      continue;
    }
    switch (OptionLetter(arg)) {
      case 'a':
        Palette_SW = true, bmp_H = true;
        break;
      case 'p':
        Palette_SW = true, bmp_H = false;
        break;
      case 'h':
        Palette_SW = false, bmp_H = true;
        break;
      default:
        return Fail(Err::InvalidOption);
    }
  }
  if (FileName.empty()) return Fail(Err::NoSource);

  BitmapFile src;
  if (src.Open(FileName) != Err::Ok) return Fail(Err::CantOpen, FileName);
  if (!src.ReadHeaders()) return Fail(Err::NotBmp, FileName);

  std::FILE* out = frame.con.out;
  const BITMAPINFOHEADER& ih = src.infoHeader();
  if (bmp_H) pixpeekmation(out, src.fileHeader(), ih);
  if (ih.biBitCount == 24) {
    std::fputs("No Paltte\n", out);
  } else if (Palette_SW) {
    uint32_t bmPL[kMaxShownEntries] = {};
    const uint32_t count =
        std::min<uint32_t>(ColorCount(ih.biBitCount), kMaxShownEntries);
    // A palette that the file lacks reads as zeros, like any short read.
    (void)src.ReadPalette(bmPL, count);
    PrintPaltte(out, bmPL, count);
  }
  return Outcome{};
}

}  // namespace

int RunPixpeek(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Peek, argc, argv, con, PeekBody);
}

}  // namespace pix
