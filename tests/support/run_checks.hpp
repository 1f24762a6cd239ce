// SPDX-License-Identifier: MIT
// Checks on what a run of a built tool left: its error stream after the
// banner, the entries of its directory, the bytes of a file it made. For the
// end-to-end tests (GoogleTest assertions).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "expected.hpp"
#include "runner.hpp"

namespace pixtest {

// The error stream after the banner, with pixslim's progress lines (which
// come before a failure in the conversion pass) left out.
inline std::string Message(const RunResult& r) {
  std::string err = r.ErrAfterBanner();
  for (const char* pass : {"Analyze : ", "Convert : "}) {
    if (err.rfind(pass, 0) == 0) err = err.substr(err.find('\n') + 1);
  }
  return err;
}

// Whether the error stream of a run of `tool` is the banner, pixslim's
// progress lines (not compared), then `message`.
inline ::testing::AssertionResult EndsWith(const RunResult& r,
                                           const std::string& tool,
                                           const std::string& message) {
  if (r.err.rfind(Banner(tool), 0) != 0 || Message(r) != message) {
    return ::testing::AssertionFailure()
           << "error stream \"" << r.err << "\", expected the banner, then \""
           << message << "\"";
  }
  return ::testing::AssertionSuccess();
}

// The entries of `dir`, each after a space, for a failure message.
inline std::string Names(const TempDir& dir) {
  std::string s;
  for (const auto& n : dir.List()) s += " " + n;
  return s;
}

// The whole file at `path`, read in large blocks (ReadFile reads byte by
// byte, too slow for large destinations under the sanitizers); empty when
// it cannot be read.
inline Bytes Slurp(const std::string& path) {
  Bytes bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  std::vector<uint8_t> block(1 << 20);
  for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;)
    bytes.insert(bytes.end(), block.begin(), block.begin() + n);
  close(fd);
  return bytes;
}

// The lines of the text file at `path` (a trace a shim wrote), each
// without its '\n'; a last line without one is left out.
inline std::vector<std::string> Lines(const std::string& path) {
  const Bytes b = Slurp(path);
  std::vector<std::string> lines;
  std::string line;
  for (const uint8_t c : b) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  return lines;
}

// The entries of `lines`, separated by commas, for a failure message.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += (s.empty() ? "" : ", ") + l;
  return s;
}

}  // namespace pixtest
