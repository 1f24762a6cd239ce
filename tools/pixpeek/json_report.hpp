// SPDX-License-Identifier: MIT
// pixpeek's report for programs: one JSON object per name (the keys are
// listed in docs/pixpeek.1; keys are only ever added).
#pragma once

#include <cstdio>
#include <string_view>

#include "bitmap_file.hpp"
#include "facts.hpp"

namespace pix::peek {

// Writes the object of `file`, reported under `name`, with `facts`; with
// `showPalette` its "palette" holds the entries that the palette table
// shows (and "header_palette" those where the palette lies, when the table
// reads it from the wrong place).
void WriteJsonReport(std::FILE* out, std::string_view name,
                     const BitmapFile& file, const Facts& facts,
                     bool showPalette);

// Writes the object of a name that failed: the name, and the status and
// the message (without its final newline) of the failure.
void WriteJsonFailure(std::FILE* out, std::string_view name, int status,
                      std::string_view message);

}  // namespace pix::peek
