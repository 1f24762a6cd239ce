// SPDX-License-Identifier: MIT
#include "pixpeek.hpp"

// Returns ToolMain's result for running RunPixpeek as the exit status.
int main(int argc, char** argv) {
  return pix::ToolMain(pix::Tool::Peek, argc, argv, pix::RunPixpeek);
}
