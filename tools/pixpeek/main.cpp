// SPDX-License-Identifier: MIT
#include "pixpeek.hpp"

// Hands the command line to RunPixpeek and exits with its status.
int main(int argc, char** argv) { return pix::RunPixpeek(argc, argv, {}); }
