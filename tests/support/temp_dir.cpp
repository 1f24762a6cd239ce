// SPDX-License-Identifier: MIT
// The tests' fresh directories (runner.hpp): mkdtemp and the POSIX
// directory calls; on Windows, std::filesystem with a random name.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner.hpp"

#if defined(_WIN32)
#include <random>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pixtest {

namespace {

#if defined(_WIN32)

// Makes a uniquely named directory, lists it and removes it along with its owner. The default
// constructor, shared by both platform branches, passes TmpBase's result to the other one. That
// one either creates a directory itself or throws, so the destructor deletes only what this object
// made. An empty TMPDIR counts as unset.
std::string TmpBase() {
  const char* base = std::getenv("TMPDIR");
  if (base && *base) return base;
  std::string temp = std::filesystem::temp_directory_path().string();
  // The constructor adds its own '/' after the base.
  while (!temp.empty() && (temp.back() == '\\' || temp.back() == '/')) {
    temp.pop_back();
  }
  return temp;
}

#else

std::string TmpBase() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

#endif

}  // namespace

TempDir::TempDir() : TempDir(TmpBase()) {}

#if defined(_WIN32)

TempDir::TempDir(const std::string& base) {
  // The six characters that mkdtemp would pick, retried while taken.
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = base + "/pixtest-";
    // The subtraction leaves out the literal's closing null, which must not get into a name.
    for (int i = 0; i < 6; ++i) path += kLetters[rng() % (sizeof kLetters - 1)];
    std::error_code ec;
    // False for a name already taken and for an error alike, so a missing base is reported only
    // after the last attempt.
    if (std::filesystem::create_directory(path, ec)) {
      path_ = path;
      return;
    }
  }
  throw std::runtime_error("no fresh directory in " + base);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  std::error_code ec;
  // With `ec`, a directory that cannot be opened lists as empty instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(path_, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#else

TempDir::TempDir(const std::string& base) {
  std::string tmpl = base + "/pixtest-XXXXXX";
  // mkdtemp writes the chosen letters over the X's in place, so `tmpl` holds the real path only
  // after it succeeds.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp in " + base);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only test directories removable again before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); ++it) {
    // The iterator enters a directory on the next increment, after this chmod has opened it. Links
    // are passed over because chmod follows them and would change a target outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      chmod(it->path().c_str(), 0700);
  }
  // The walk visits only what lies below `path_`, not `path_` itself.
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

#endif

}  // namespace pixtest
