#include "pixslim.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The pad bytes of a row.
constexpr uint8_t kZeros[4] = {};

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
    static constexpr std::size_t kChunk = 256;
    static constexpr auto kStars = [] {
      std::array<char, kChunk> stars{};
      stars.fill('*');
      return stars;
    }();
    std::size_t left = from < to ? StarsBelow(to) - StarsBelow(from) : 0;
    while (left > 0) {
      const std::size_t n = std::min(left, kChunk);
      std::fwrite(kStars.data(), 1, n, con_);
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
  Region,    // Copy of rows without pad: the file's bytes, copied as a block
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
  if (Outcome opened = OpenSources({{fps, SouceFileName}}, SourceUse::Convert);
      opened.err != Err::Ok) {
    return opened;
  }

  const BITMAPINFOHEADER& bmIH_S = fps.infoHeader();
  const uint16_t CRes_S = fps.colors();
  const uint32_t width = fps.width();
  const uint32_t height = fps.height();

  // Everything is allocated before the first line of progress. Rows are
  // read in place in the source's buffer and packed straight into `out`,
  // exactly as through a cell line (whose cells beyond a row's positions
  // stay 0), so neither a row buffer nor a cell line is needed.
  auto tables = std::make_unique<slim::Tables>();
  // A destination row never takes more bytes than its source row (its bit
  // count is never higher where there are rows). Never empty, so that it
  // has an address. Packed rows go out with Write, which never grows the
  // write buffer after the progress has begun.
  std::vector<uint8_t> out(std::max<std::size_t>(fps.stride(), 1));
  const std::string bar = ProgressString(height);
  // The destination's names and write buffer; its file is created after
  // the analysis, so that a refused creation follows the Analyze line.
  Destination fpd;
  if (fpd.Prepare(OutFileName) != Err::Ok) return Fail(Err::NoMemory);
  std::unique_ptr<slim::PalettedRowTable> rowTable;
  if (CRes_S != 0) rowTable = std::make_unique<slim::PalettedRowTable>();

  if (CRes_S != 0 && fps.ReadPalette(tables->bmPL_S.data()) != Err::Ok) {
    return Fail(Err::TooShort, SouceFileName);
  }

  // Both passes read rows only where they hold bytes (a 24-bit width of 0
  // gives none).
  const bool rows = height != 0 && fps.stride() != 0;

  // Analysis pass. Its first row is read before the progress line, which
  // shows nothing before row 1: the reader's buffer is then the last thing
  // allocated before any progress shows.
  uint32_t n = 0;
  fps.SeekRow(0, height);
  const uint8_t* first = nullptr;
  const Err firstRead = rows ? fps.NextRow(first) : Err::Ok;
  {
    Pass pass(frame.con.err, "Analyze", SouceFileName, bar);
    if (firstRead != Err::Ok) return Fail(Err::TooShort, SouceFileName);
    if (!rows) pass.Rows(0, height);
    for (uint32_t r = 0; rows && r < height; ++r) {
      pass.BeforeRow(r);
      const uint8_t* row = first;
      if (r != 0 && fps.NextRow(row) != Err::Ok) {
        return Fail(Err::TooShort, SouceFileName);
      }
      if (CRes_S != 0) {
        slim::MarkRow(*tables, bmIH_S, row);
        // Every index is marked: the rows left can mark nothing new, so
        // only their stars are shown.
        if (tables->used == CRes_S) {
          pass.Rows(r + 1, height);
          break;
        }
      } else {
        n = slim::CensusRow(*tables, row, width, n);
        if (n > 256) break;
      }
    }
  }

  // The reduced palette and the destination headers.
  if (CRes_S != 0) {
    n = slim::MergePalette(*tables, bmIH_S);
  } else {
    std::qsort(tables->bmPL_D.data(), n, kQuadBytes, CompareColorValues);
  }
  const uint16_t destBits = DepthForColors(n);
  BITMAPFILEHEADER bmFH_D;
  BITMAPINFOHEADER bmIH_D;
  // Equal to copying the source headers and setting every field but the
  // width and height afresh.
  MakeFreshHeader(width, height, destBits, bmFH_D, bmIH_D);
  const uint16_t CRes_D = ColorCount(destBits);
  MapToPalette(tables->bmPL_D.data(), n, tables->bmPL_S.data(), CRes_S,
               tables->P_Entry.data());

  const uint32_t srcLine = fps.lineBytes();
  const uint32_t destLine = LineBytes(width, destBits);
  const uint32_t destStride = destLine + LinePad(destLine);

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

  // Rows that are copied without a pad to clear are the source's pixel
  // bytes as they stand in the file.
  if (mode == Mode::Copy && srcLine == fps.stride()) mode = Mode::Region;

  if (const Err err = fpd.Create(); err != Err::Ok) {
    return Fail(err, OutFileName);
  }
  if (WriteHeaders(fpd, bmFH_D, bmIH_D, tables->bmPL_D.data(), CRes_D) !=
      Err::Ok) {
    return Fail(Err::CantWrite, OutFileName);
  }

  // Conversion pass.
  {
    Pass pass(frame.con.err, "Convert", OutFileName, bar);
    fps.SeekRow(0, height);
    if (!rows) pass.Rows(0, height);
    // The rows go in stretches from one row that takes a star to the next,
    // so a stretch that fails part way has shown the stars a row at a time
    // would have.
    for (uint32_t r = 0; rows && r < height;) {
      pass.BeforeRow(r);
      const uint32_t end = Pass::NextStarRow(r, height);
      if (mode == Mode::Region) {
        if (const Err err = fpd.CopyRows(fps, end - r); err != Err::Ok) {
          return err == Err::TooShort ? Fail(err, SouceFileName)
                                      : Fail(Err::CantWrite, OutFileName);
        }
        r = end;
        continue;
      }
      for (; r < end; ++r) {
        const uint8_t* row = nullptr;
        if (fps.NextRow(row) != Err::Ok) {
          return Fail(Err::TooShort, SouceFileName);
        }
        const uint8_t* packed = out.data();
        switch (mode) {
          case Mode::Copy:
            packed = row;
            break;
          case Mode::Paletted:
            rowTable->Convert(row, srcLine, out.data(), destLine);
            break;
          case Mode::Colors:
            slim::ConvColorRow(*tables, row, width, n, destBits, out.data());
            break;
          case Mode::Region:
          case Mode::None:
            break;
        }
        if (fpd.Write(packed, destLine) != Err::Ok ||
            fpd.Write(kZeros, destStride - destLine) != Err::Ok) {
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
