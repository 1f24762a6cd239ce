// SPDX-License-Identifier: MIT
// pixtrim: cuts a rectangle out of a bitmap, keeping its bit count and its
// whole palette.
#pragma once

#include "frame.hpp"

namespace pix {

// Runs pixtrim on `argv` with the given console streams; returns the exit
// status and never ends the process.
int RunPixtrim(int argc, const char* const* argv, Console con);

}  // namespace pix
