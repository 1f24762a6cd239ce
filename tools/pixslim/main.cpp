// SPDX-License-Identifier: MIT
#include "pixslim.hpp"

int main(int argc, char** argv) {
  // ToolMain's result becomes the exit status; main itself makes no Console for RunPixslim.
  return pix::ToolMain(pix::Tool::Slim, argc, argv, pix::RunPixslim);
}
