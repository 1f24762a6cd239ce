// SPDX-License-Identifier: MIT
#include "runner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "hostile_run.hpp"
#include "tools_location.hpp"

namespace pixtest {

// Turns a tool's name and arguments into a command and its result, whether the tool starts by
// itself, under an emulator or through wine. Run and both RunTool forms end in RunWithFaults and
// keep only its result; they differ in which Faults fields they fill. The only state kept between
// calls is the emulator's words, built on first use.
std::string RunResult::ErrAfterBanner() const {
  const auto nl = err.find('\n');
  return nl == std::string::npos ? std::string() : err.substr(nl + 1);
}

std::string ToolPath(const std::string& tool) {
  std::string path =
      std::string(PIX_TOOLS_BIN_DIR) + "/" + tool + PIX_TOOLS_FILE_SUFFIX;
  if (access(path.c_str(), X_OK) != 0) {
    throw std::runtime_error(tool + " is not built: no program " + path);
  }
  return path;
}

const std::vector<std::string>& ToolsEmulator() {
  // The macro supplies the whole initializer list, so with no words the vector is empty, which
  // LaunchOf takes as a direct start.
  static const std::vector<std::string> words = {PIX_TOOLS_EMULATOR_WORDS};
  return words;
}

bool ToolsOnWindows() { return PIX_TOOLS_ON_WINDOWS; }

std::string ToolSees(const std::string& name, const std::string& cwd) {
  if (!PIX_TOOLS_ON_WINDOWS || name.empty() || name[0] != '/') return name;
  // The '/' after `cwd` is required so that "/tmp/ab/x" does not count as inside "/tmp/a". The
  // size test keeps a bare "/tmp/a/" from becoming an empty name.
  if (!cwd.empty() && cwd[0] == '/' && name.size() > cwd.size() + 1 &&
      name.compare(0, cwd.size(), cwd) == 0 && name[cwd.size()] == '/') {
    return name.substr(cwd.size() + 1);
  }
  // Only the folder must exist, so a file yet to be written is converted too: "/tmp/in.bmp"
  // becomes "Z:\tmp\in.bmp". A word like "/x" has an empty folder and stays an option.
  const auto folder = name.substr(0, name.rfind('/'));
  if (folder.empty() || !std::filesystem::is_directory(folder)) return name;
  std::string wine = "Z:" + name;
  std::replace(wine.begin(), wine.end(), '/', '\\');
  return wine;
}

std::vector<std::string> ToolArgs(const std::vector<std::string>& args,
                                  const std::string& cwd) {
  std::vector<std::string> seen;
  seen.reserve(args.size());
  for (const auto& a : args) seen.push_back(ToolSees(a, cwd));
  return seen;
}

Launch LaunchOf(const std::string& program, const std::string& argv0) {
  const auto& emulator = ToolsEmulator();
  if (emulator.empty()) return {program, {argv0.empty() ? program : argv0}};
  Launch launch{emulator.front(), emulator};
  if (!argv0.empty()) {
    // qemu-user's -0 gives the program its argv[0]; another emulator is
    // given none, rather than a run that silently shows the wrong name.
    const std::string name =
        std::filesystem::path(emulator.front()).filename().string();
    if (name.rfind("qemu-", 0) != 0) {
      throw std::invalid_argument("the tools' emulator " + emulator.front() +
                                  " cannot set argv[0] " + argv0);
    }
    // Goes right after the emulator's own name, before its other words and the program, since qemu
    // would pass anything after the program on to it.
    launch.argv.insert(launch.argv.begin() + 1, {"-0", argv0});
  }
  launch.argv.push_back(program);
  return launch;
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

}  // namespace pixtest
