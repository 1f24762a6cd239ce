// SPDX-License-Identifier: MIT
// The names that a name pattern on the command line stands for, where the
// tool expands patterns itself: on Windows the command interpreter passes
// "*.bmp" on as it is. On Unix-like systems the shell has expanded them
// already, and a name is always taken as given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "platform.hpp"

namespace pix {

// Lists the entries that match the last component of a pattern, as
// platform::ForEachMatch does; the tests hand in one of their own.
using MatchLister = platform::Status (*)(const char* pattern,
                                         platform::MatchSink sink,
                                         void* context);

// True when `a` sorts before `b` as expanded names do: compared byte by
// byte with the ASCII letters in lower case, and names equal so by their
// bytes as they are (so "a.bmp" < "B.bmp" < "b.bmp" < "é.bmp").
bool NameSortsBefore(std::string_view a, std::string_view b);

// Appends to `names` the names that the argument `arg` stands for. A
// component holding '*' or '?' is a pattern: its matches in the folder
// before it, in NameSortsBefore order, directories for a folder component,
// files for the last one. The part before the first pattern stays as typed,
// and so do the separators and every component that is no pattern (it
// must exist all the same). Only the last component of a name that begins
// with two separators (a share's or a device's path, "\\?\C:\...") is
// expanded. A name without patterns, one whose patterns match nothing, and
// every name where `list` says NotSupported, is appended as given.
// Err::NoMemory when the list cannot have its memory (`names` then holds
// what it held, perhaps with some of the names appended).
Err ExpandNamePattern(std::string_view arg, std::vector<std::string>& names,
                      MatchLister list = platform::ForEachMatch);

}  // namespace pix
