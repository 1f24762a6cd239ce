// SPDX-License-Identifier: MIT
// A source that can be read only once and in order (a pipe, a device, the
// standard input) copied into an unnamed temporary file, so that it can be
// read like any file: at any offset, as often as needed, and in windows
// mapped from the page cache, in as little memory as a file takes.
#pragma once

#include <cstddef>

#include "errors.hpp"
#include "platform.hpp"

namespace pix {

// The copy's chunk: the stream is read into a buffer of this size, and what
// each read gives is written out.
inline constexpr std::size_t kSpoolChunk = 256 * 1024;

// Copies everything that `stream` gives, to its end, into a new unnamed
// file in the temporary folder (platform::TemporaryDirectory), which
// `spool` is left open on; the file goes when `spool` is closed. Err::Ok;
// Err::NoMemory when the buffer cannot be had; Err::CantWrite when the file
// cannot be created or written (a full disk); Err::CantOpen when the stream
// cannot be read. On failure `spool` is closed.
Err SpoolStream(const platform::File& stream, platform::File& spool);

}  // namespace pix
