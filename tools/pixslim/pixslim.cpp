#include "pixslim.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "census.hpp"
#include "colors.hpp"
#include "destination.hpp"
#include "source.hpp"

namespace pix {

namespace {

// One star of the progress display per this many rows.
constexpr uint32_t kRowsPerStar = 50;
// The most dots the progress string shows. A taller image keeps 63 dots:
// the line then stays as short as a console line can hold, costs no memory
// that grows with the height, and its stars simply run on past the dots.
constexpr uint32_t kMaxDots = 63;

// N full stops and N backspaces, N the rows divided by 50 rounded up (at
// most kMaxDots): on a console the cursor ends on the first dot, and each
// star of a pass covers one.
std::string ProgressString(uint32_t height) {
  const uint32_t dots = std::min(
      height / kRowsPerStar + (height % kRowsPerStar != 0 ? 1u : 0u), kMaxDots);
  return std::string(dots, '.') + std::string(dots, '\b');
}

// The progress display of one pass on the error stream.
class Pass {
 public:
  // Prints "<label> : <name> <bar>" without a newline.
  Pass(std::FILE* con, const char* label, const std::string& name,
       const std::string& bar)
      : con_(con) {
    std::fprintf(con_, "%s : %s %s", label, name.c_str(), bar.c_str());
  }
  // Ends the pass line, also when the pass stops early.
  ~Pass() { std::fputc('\n', con_); }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  // Called before row `r` (0 = first in the file) is read.
  void BeforeRow(uint32_t r) {
    if (r % kRowsPerStar == 1) std::fputc('*', con_);
  }

  // The stars of the rows from `from` up to `to` (exclusive) at once, for
  // rows that are not read: they hold no bytes (a header may claim 2^31 of
  // them, and a write per star would take minutes), or can change nothing.
  void Rows(uint32_t from, uint32_t to) {
    static constexpr std::size_t kChunk = 4096;
    static const std::string stars(kChunk, '*');
    std::size_t left = from < to ? StarsBelow(to) - StarsBelow(from) : 0;
    while (left > 0) {
      const std::size_t n = std::min(left, kChunk);
      std::fwrite(stars.data(), 1, n, con_);
      left -= n;
    }
  }

  // The first row after `r` that takes a star, at most `height`: the rows
  // from r up to it take none but r's own.
  static uint32_t NextStarRow(uint32_t r, uint32_t height) {
    const uint64_t next =
        r == 0 ? 1 : 1 + (uint64_t{r - 1} / kRowsPerStar + 1) * kRowsPerStar;
    return static_cast<uint32_t>(std::min<uint64_t>(next, height));
  }

 private:
  // Stars before the rows 0 to r - 1: one for each of the rows 1, 51, 101,
  // ... below r.
  static std::size_t StarsBelow(uint32_t r) {
    return r < 2 ? 0 : (r - 2) / kRowsPerStar + 1;
  }

  std::FILE* con_;
};

// How the conversion pass turns a source row into a destination row.
enum class Mode {
  Copy,      // the pixel bytes stay, the pad becomes 0: 24-bit to 24-bit,
             // or a paletted source whose indices all keep their value
  Paletted,  // paletted source: a table per source byte value
  Colors,    // 24-bit to paletted: a color lookup per pixel, packed at once
  None,      // no rows to convert
};

Outcome SlimBody(Frame& frame, const std::vector<std::string>& args) {
  std::string SouceFileName;
  std::string OutFileName;
  // No options: every argument is a file name.
  for (const std::string& arg : args) {
    FillNameSlot({&SouceFileName, &OutFileName}, ApplyFileNameRule(arg));
  }
  if (SouceFileName.empty()) return Fail(Err::NoSource);
  if (OutFileName.empty()) return Fail(Err::NoDestination);
  if (EntryExists(OutFileName)) {
    return Fail(Err::DestinationExists, OutFileName);
  }

  Source fps;
  if (fps.Open(SouceFileName) != Err::Ok) {
    return Fail(Err::CantOpen, SouceFileName);
  }
  if (!fps.ReadFileHeader()) return Fail(Err::NotBmp, SouceFileName);
  fps.ReadInfoHeader();
  if (fps.Compressed()) return Fail(Err::Compressed, SouceFileName);
  if (Outcome checked = fps.CheckWritable(false); checked.err != Err::Ok) {
    return checked;
  }

  const BITMAPINFOHEADER& bmIH_S = fps.ih;
  const uint16_t CRes_S = fps.colors();
  const uint32_t width = fps.width();
  const uint32_t height = fps.height();

  // Everything is allocated before the first line of progress. The rows go
  // straight from source to destination bytes, exactly as through a cell
  // line (whose cells beyond a row's positions stay 0), so none is needed.
  auto tables = std::make_unique<slim::Tables>();
  // Never empty, so a row of 0 bytes still has a buffer. Destination rows
  // are packed into a buffer of their own: converting in place makes every
  // store look like it might feed a later load of the same row.
  std::vector<uint8_t> row(std::max<std::size_t>(fps.stride(), 1));
  std::vector<uint8_t> out(row.size());
  const std::string bar = ProgressString(height);
  std::array<uint8_t, 256 * kQuadBytes> paletteBytes{};
  std::unique_ptr<slim::PalettedRowTable> rowTable;
  if (CRes_S != 0) rowTable = std::make_unique<slim::PalettedRowTable>();

  if (CRes_S != 0 &&
      fps.ReadPalette(tables->bmPL_S.data(), CRes_S) != Err::Ok) {
    return Fail(Err::TooShort, SouceFileName);
  }

  // Analysis pass.
  uint32_t n = 0;
  {
    Pass pass(frame.con.err, "Analyze", SouceFileName, bar);
    fps.SeekRow(0);
    // Rows of 0 bytes (a 24-bit width of 0) hold no color.
    if (fps.stride() == 0) pass.Rows(0, height);
    for (uint32_t r = 0; r < height && fps.stride() != 0; ++r) {
      pass.BeforeRow(r);
      if (fps.ReadRow(row.data()) != Err::Ok) {
        return Fail(Err::TooShort, SouceFileName);
      }
      if (CRes_S != 0) {
        slim::MarkRow(*tables, bmIH_S, row.data());
        // Every index is marked: the rows left can mark nothing new, so
        // only their stars are shown.
        if (tables->used == CRes_S) {
          pass.Rows(r + 1, height);
          break;
        }
      } else {
        n = slim::CensusRow(*tables, row.data(), width, n);
        if (n > 256) break;
      }
    }
  }

  // The reduced palette and the destination headers.
  if (CRes_S != 0) {
    n = slim::MergePalette(*tables, bmIH_S);
  } else {
    std::qsort(tables->bmPL_D.data(), n, kQuadBytes, longcmp);
  }
  const uint16_t destBits = DepthForColors(n);
  BITMAPFILEHEADER bmFH_D;
  BITMAPINFOHEADER bmIH_D;
  // Equal to copying the source headers and setting every field but the
  // width and height afresh.
  MakeFreshHeader(width, height, destBits, bmFH_D, bmIH_D);
  const uint16_t CRes_D = ColorCount(destBits);
  Make_palENT(tables->bmPL_D.data(), n, tables->bmPL_S.data(), CRes_S,
              tables->P_Entry.data());

  const uint32_t srcLine = fps.lineBytes();
  const uint32_t destLine = LineBytes(width, destBits);
  const uint32_t destStride = destLine + LinePad(destLine);
  // A destination row never takes more bytes than its source row (its bit
  // count is never higher where there are rows); kept safe regardless.
  if (destStride > out.size()) out.resize(destStride);

  Mode mode = Mode::Copy;
  if (CRes_S != 0 && destBits == bmIH_S.biBitCount &&
      slim::MapsOntoItself(*tables, destBits)) {
    // Every index in the rows converts to itself: Copy.
  } else if (CRes_S != 0 && destBits != 24) {
    mode = Mode::Paletted;
    rowTable->Build(*tables, bmIH_S.biBitCount, destBits);
  } else if (CRes_S != 0) {
    // A paletted source gets 24 bits only from n = 0, that is without rows.
    mode = Mode::None;
  } else if (destBits != 24) {
    mode = Mode::Colors;
    slim::IndexColors(*tables, n);
  }

  Destination fpd;
  if (const Err err = fpd.Create(OutFileName); err != Err::Ok) {
    return Fail(err, OutFileName);
  }
  const FileHeaderBytes fhBytes = EncodeFileHeader(bmFH_D);
  const InfoHeaderBytes ihBytes = EncodeInfoHeader(bmIH_D);
  for (uint32_t i = 0; i < CRes_D; ++i) {
    Store32(&paletteBytes[kQuadBytes * i], tables->bmPL_D[i]);
  }
  if (fpd.Write(fhBytes.data(), fhBytes.size()) != Err::Ok ||
      fpd.Write(ihBytes.data(), ihBytes.size()) != Err::Ok ||
      fpd.Write(paletteBytes.data(), kQuadBytes * CRes_D) != Err::Ok) {
    return Fail(Err::CantWrite, OutFileName);
  }

  // Conversion pass.
  {
    Pass pass(frame.con.err, "Convert", OutFileName, bar);
    fps.SeekRow(0);
    // Rows of 0 bytes give destination rows of 0 bytes.
    if (fps.stride() == 0) pass.Rows(0, height);
    // The rows go in stretches from one row that takes a star to the next.
    for (uint32_t r = 0; r < height && fps.stride() != 0;) {
      pass.BeforeRow(r);
      const uint32_t end = Pass::NextStarRow(r, height);
      for (; r < end; ++r) {
        if (fps.ReadRow(row.data()) != Err::Ok) {
          return Fail(Err::TooShort, SouceFileName);
        }
        const uint8_t* packed = out.data();
        switch (mode) {
          case Mode::Copy:
            // The pixel bytes stay; only the pad is cleared.
            std::fill(row.begin() + destLine, row.begin() + destStride, 0);
            packed = row.data();
            break;
          case Mode::Paletted:
            rowTable->Convert(row.data(), srcLine, out.data(), destLine);
            std::fill(out.begin() + destLine, out.begin() + destStride, 0);
            break;
          case Mode::Colors:
            slim::ConvColorRow(*tables, row.data(), width, n, destBits,
                               out.data());
            std::fill(out.begin() + destLine, out.begin() + destStride, 0);
            break;
          case Mode::None:
            break;
        }
        if (fpd.Write(packed, destStride) != Err::Ok) {
          return Fail(Err::CantWrite, OutFileName);
        }
      }
    }
  }
  if (const Err err = fpd.Commit(); err != Err::Ok) {
    return Fail(err, OutFileName);
  }
  return Outcome{};
}

}  // namespace

int RunPixslim(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Slim, argc, argv, con, SlimBody);
}

}  // namespace pix
