// SPDX-License-Identifier: MIT
// Running the built tools from end-to-end tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pixtest {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  int signal = 0;   // the signal that ended the run; 0 when it exited
  std::string out;  // standard output stream
  std::string err;  // standard error stream, banner included
  // The standard error stream after the banner line.
  std::string ErrAfterBanner() const;
};

// Where a run's standard input comes from and its standard output goes to,
// where not from /dev/null and into RunResult::out.
struct Streams {
  // Bytes that the standard input gives through a pipe, fed as the tool
  // reads them, then its end.
  std::optional<std::string> input;
  // A file opened for reading as the standard input (when not empty and no
  // `input` is given): a regular file, a FIFO, a device.
  std::string inputPath;
  // A file that the standard output is written to, created or emptied
  // first (when not empty); `out` then stays empty.
  std::string outputPath;
  // The standard output is a terminal: a pseudo-terminal, whose screen
  // `out` captures.
  bool outputTerminal = false;
};

// Path of a built tool ("pixpeek", ...): in this build's bin/, or in the
// folder of tools built elsewhere (PIX_TOOLS_DIR, with their file name
// ending PIX_TOOLS_SUFFIX); throws when it is not there, so a missing tool
// fails the test that runs it.
std::string ToolPath(const std::string& tool);

// The command that starts the tools (PIX_TOOLS_EMULATOR, or a cross
// build's emulator), its program first; empty where they start by
// themselves.
const std::vector<std::string>& ToolsEmulator();

// True where the tools are Windows programs (started through wine).
bool ToolsOnWindows();

// How a program is started: the file executed, and the arguments before
// the program's own, argv[0] first.
struct Launch {
  std::string file;
  std::vector<std::string> argv;
};

// How `program`, a built tool or a copy of one, is started with argv[0]
// `argv0` (the program's path where it is empty): by itself, or as the
// argument of the tools' emulator. Throws where that emulator cannot set
// argv[0].
Launch LaunchOf(const std::string& program, const std::string& argv0 = "");

// The name a tool run in directory `cwd` is given for `name`, as it shows
// it in its messages: `name` itself, except for tools built for Windows,
// where a word beginning with '/' is an option. There a path inside an
// absolute `cwd` becomes the name relative to it, and another absolute path
// whose folder exists (not the root alone) becomes Wine's "Z:\..." form.
std::string ToolSees(const std::string& name, const std::string& cwd);

// `args` as the tool run in `cwd` is given them: each as ToolSees says.
std::vector<std::string> ToolArgs(const std::vector<std::string>& args,
                                  const std::string& cwd);

// Runs `program` with `args` (argv[0] is `program` itself unless
// `argv0` is given) in directory `cwd`, with no standard input, given as
// ToolArgs says. The program is started as LaunchOf says: every program a test
// runs is a built tool, except in the tests built for this build's own tools
// alone.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd = ".", const std::string& argv0 = "");

// Runs the built tool `tool` (argv[0] is its full path).
RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd = ".");

// Runs the built tool `tool` with the standard streams `streams`.
RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd, const Streams& streams);

// A fresh directory, removed with everything in it when the object goes:
// under $TMPDIR (else /tmp), or under `base`.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }
  // Names of the entries in the directory, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

}  // namespace pixtest
