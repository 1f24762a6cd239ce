// SPDX-License-Identifier: MIT
// The unit tests' main in the Windows build: GoogleTest's own, with the
// standard output passing "\n" as it is, so that ctest reads the list of
// tests (and the tests their reports) as on POSIX.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
