// SPDX-License-Identifier: MIT
#include "pixtrim.hpp"

// Passes the arguments with a default Console; the result becomes the exit status.
int main(int argc, char** argv) { return pix::RunPixtrim(argc, argv, {}); }
