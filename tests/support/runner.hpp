// SPDX-License-Identifier: MIT
// Running the built tools from end-to-end tests.
#pragma once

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

// Path of a built tool ("pixpeek", ...); throws when it is not there, so a
// missing tool fails the test that runs it.
std::string ToolPath(const std::string& tool);

// Runs `program` with `args` (argv[0] is `program` itself unless
// `argv0` is given) in directory `cwd`, with no standard input.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd = ".", const std::string& argv0 = "");

// Runs the built tool `tool` (argv[0] is its full path).
RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd = ".");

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
