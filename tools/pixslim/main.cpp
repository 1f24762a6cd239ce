// SPDX-License-Identifier: MIT
#include "pixslim.hpp"

// Whatever RunPixslim returns becomes the exit status; its third argument is left empty-braced.
int main(int argc, char** argv) { return pix::RunPixslim(argc, argv, {}); }
