// SPDX-License-Identifier: MIT
// pixpeek's report for people: the nine-line header report and the palette
// table as they always were, and the further lines of --verbose.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bitmap_file.hpp"
#include "facts.hpp"

namespace pix::peek {

// The nine-line header report of the headers `file` read; every "=" stands
// in column 22. Fields are shown as the signed numbers of their widths.
void WriteHeaderReport(std::FILE* out, const BitmapFile& file);

// The palette part of the report: "No Paltte" for a 24-bit image whatever
// was asked, else the table of the first ShownEntries entries read from the
// file's PaletteOffset when `showPalette`. Entries the file lacks read as
// zeros, like any short read.
void WritePalettePart(std::FILE* out, const BitmapFile& file, bool showPalette);

// The lines that --verbose adds after the report, "Label" and "=" in
// column 22 as in the header report, one fact each (the labels are listed
// in docs/pixpeek.1); then, when `showPalette` and the palette table read
// the palette from the wrong place (PlainTableMisplaced), the table of the
// palette where it lies.
void WriteVerboseLines(std::FILE* out, const BitmapFile& file,
                       const Facts& facts, bool showPalette);

}  // namespace pix::peek
