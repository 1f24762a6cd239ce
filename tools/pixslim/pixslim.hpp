// SPDX-License-Identifier: MIT
// pixslim: rewrites a bitmap with only the colors it uses, at the smallest
// bit count that holds them.
#pragma once

#include "frame.hpp"

namespace pix {

// Runs pixslim on `argv` with the given console streams; returns the exit
// status and never ends the process.
int RunPixslim(int argc, const char* const* argv, Console con);

}  // namespace pix
