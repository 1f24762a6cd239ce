// SPDX-License-Identifier: MIT
// pixpeek: prints a bitmap's header report and palette table.
#pragma once

#include "frame.hpp"

namespace pix {

// Runs pixpeek on `argv` with the given console streams; returns the exit
// status and never ends the process.
int RunPixpeek(int argc, const char* const* argv, Console con);

}  // namespace pix
