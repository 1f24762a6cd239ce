// SPDX-License-Identifier: MIT
// Runs a fuzz target's checks on saved inputs, without the fuzzer: each
// argument is a file, or a directory whose regular files are all run, in
// name order. A broken rule aborts, as it does under the fuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

// The files an argument names: itself, or a directory's regular files.
std::vector<std::string> InputsOf(const std::string& arg) {
  struct stat st;
  if (stat(arg.c_str(), &st) != 0) {
    std::fprintf(stderr, "cannot read %s\n", arg.c_str());
    std::exit(2);
  }
  if (!S_ISDIR(st.st_mode)) return {arg};
  std::vector<std::string> files;
  if (DIR* d = opendir(arg.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string path = arg + "/" + e->d_name;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        files.push_back(path);
      }
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    for (const std::string& path : InputsOf(argv[i])) {
      const std::vector<uint8_t> bytes = pixfuzz::ReadBytes(path);
      std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(),
                   bytes.size());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++runs;
    }
  }
  std::printf("%zu inputs replayed, every check held\n", runs);
  return runs > 0 ? 0 : 1;
}
