// SPDX-License-Identifier: MIT
#include "runner.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "hostile_run.hpp"

namespace pixtest {

std::string RunResult::ErrAfterBanner() const {
  const auto nl = err.find('\n');
  return nl == std::string::npos ? std::string() : err.substr(nl + 1);
}

std::string ToolPath(const std::string& tool) {
  std::string path = std::string(PIX_BIN_DIR) + "/" + tool;
  if (access(path.c_str(), X_OK) != 0) {
    throw std::runtime_error(tool + " is not built: no program " + path);
  }
  return path;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const std::string& argv0) {
  Faults none;
  none.argv0 = argv0;
  return RunWithFaults(program, args, cwd, none).result;
}

RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd) {
  return Run(ToolPath(tool), args, cwd);
}

RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd, const Streams& streams) {
  Faults faults;
  faults.streams = streams;
  return RunWithFaults(ToolPath(tool), args, cwd, faults).result;
}

namespace {
std::string TmpBase() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}
}  // namespace

TempDir::TempDir() : TempDir(TmpBase()) {}

TempDir::TempDir(const std::string& base) {
  std::string tmpl = base + "/pixtest-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp in " + base);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only test directories removable again before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      chmod(it->path().c_str(), 0700);
  }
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
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pixtest
