// SPDX-License-Identifier: MIT
#include "runner.hpp"

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace pixtest
