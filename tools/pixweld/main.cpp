// SPDX-License-Identifier: MIT
#include "pixweld.hpp"

// Runs RunPixweld through ToolMain, whose result becomes the process's exit status.
int main(int argc, char** argv) {
  return pix::ToolMain(pix::Tool::Weld, argc, argv, pix::RunPixweld);
}
