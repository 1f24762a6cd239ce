// SPDX-License-Identifier: MIT
// The tools' texts: the message, exit status and usage flag of every
// error, and each tool's usage text. A text that every tool shows is
// written once; a tool's own texts are written with it. All are part of the
// tools' interface, which scripts match byte for byte.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "errors.hpp"

namespace pix {

// The tools, each with its texts in messages.cpp. Count is no tool: it is
// how many there are.
enum class Tool { Weld, Slim, Trim, Peek, Count };
inline constexpr std::size_t kToolCount = static_cast<std::size_t>(Tool::Count);

// Writes `text` as it is to `stream` (on a console of Windows, as its
// characters: platform::WriteStream). Allocates nothing.
void WriteText(std::FILE* stream, std::string_view text);

// Writes the usage text of `tool` with `programName` in place to `stream`.
// Allocates nothing.
void WriteUsage(std::FILE* stream, Tool tool, std::string_view programName);

// Writes the message that reports `outcome` in `tool` to `stream` (nothing
// for Err::Ok). Allocates nothing.
void WriteMessage(std::FILE* stream, Tool tool, const Outcome& outcome);

// The message that WriteMessage writes, final newline included, as a
// string (empty for Err::Ok), for a report that shows it. Allocates; throws
// std::bad_alloc when it cannot.
std::string MessageOf(Tool tool, const Outcome& outcome);

int StatusOf(Err err);
bool UsageFollows(Err err);

}  // namespace pix
