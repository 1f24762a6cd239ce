// SPDX-License-Identifier: MIT
#include "pixtrim.hpp"

// Hands the command line and RunPixtrim to ToolMain, whose result becomes the exit status.
int main(int argc, char** argv) {
  return pix::ToolMain(pix::Tool::Trim, argc, argv, pix::RunPixtrim);
}
