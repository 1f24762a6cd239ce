// SPDX-License-Identifier: MIT
// The command-line frame that every tool runs: the process made safe to
// run in, program name, --quiet, banner, --help and --version, then the
// tool's body, whose outcome the frame alone reports as message, usage text
// and exit status.
//
// Toolkit functions never end the process: they return an Err, the tool's
// body returns an Outcome, and RunFrame reports it and gives the status, so
// destructors run and an unfinished destination is removed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "messages.hpp"

namespace pix {

// The two console streams of a run: the report (pixpeek only) and
// everything else (banner, messages, usage, progress).
struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

struct Frame {
  Tool tool = Tool::Peek;
  // The name the tool was invoked by, as ProgramName gives it; it points
  // into the run's argv.
  std::string_view programName;
  Console con;
  // --quiet was given: no banner, no progress display, no usage text after
  // a message.
  bool quiet = false;
  // The first failure that ReportAndGoOn reported, Ok while there was none.
  Err firstReported = Err::Ok;
};

// Reports the failure `outcome` of one part of a run that goes on (one of
// pixpeek's names): the report stream flushed first, so that a reader of
// both streams sees them in order, then the message on the error stream,
// never the usage text. The first failure reported so gives the run's exit
// status, whatever the body's outcome. Nothing for Err::Ok. Allocates
// nothing.
void ReportAndGoOn(Frame& frame, const Outcome& outcome);

// Writes the warning line "<program name>: warning: passed over <name>" on
// the error stream, for a name that a later one replaced: the run goes on,
// its status unchanged. Shown also where the run is quiet, as messages are.
// Allocates nothing.
void WarnPassedOver(const Frame& frame, std::string_view name);

// The program name: the invocation path after its last '/' or '\\', cut
// before its last '.'. A view into `invocation`.
std::string_view ProgramName(std::string_view invocation);

// A tool's work after the banner, as RunFrame runs it.
class Body {
 public:
  // Does the work on the arguments after the program name (at least one),
  // the frame's --quiet taken out, which the frame holds until it has
  // reported the outcome.
  virtual Outcome Run(Frame& frame, const std::vector<std::string>& args) = 0;

 protected:
  ~Body() = default;
};

// Runs a whole tool: the standard descriptors made sure (each closed one
// opened on /dev/null, read only, so that no file the tool opens becomes
// one and a write to it still fails), SIGPIPE and SIGXFSZ ignored (a write
// that fails is reported as such), then program name, banner, the
// no-argument check, a lone --help or --version, then `body`; reports the
// outcome (message, then the usage text where it follows) and returns the
// exit status: the outcome's, or that of the first failure the body
// reported with ReportAndGoOn. An allocation that fails anywhere in the body
// ends the run as Err::NoMemory, and reporting an outcome allocates nothing. A
// failed write to the error stream never changes the outcome. The process is
// never ended here, with one exception: pixpeek's report meeting a reader that
// went away (EPIPE) ends it by SIGPIPE, the quiet end of a pipeline, unless
// SIGPIPE was ignored when the tool started.
int RunFrame(Tool tool, int argc, const char* const* argv, Console con,
             Body& body);

// A tool's whole run (RunPixpeek and the others) on `argv`, argv[0] the
// invocation, and the streams `con`: its exit status.
using ToolRun = int (*)(int argc, const char* const* argv, Console con);

// The program's entry, which each tool's main calls with main's own
// arguments: `run` on the standard streams, the arguments in UTF-8 (on
// Windows converted from the command line, platform::TakeArguments). Where
// they cannot be had, the run of `tool` ends as Err::NoMemory after its
// banner.
int ToolMain(Tool tool, int argc, char** argv, ToolRun run);

// A tool's work as a function of the arguments and `request`, where it
// keeps what it reads from them: its file names, which its outcome shows.
template <typename Request>
using Work = Outcome (*)(Frame& frame, const std::vector<std::string>& args,
                         Request& request);

// RunFrame with `work` as the body and a `Request` (made without allocating)
// that lives, like the arguments, until the outcome has been reported.
template <typename Request>
int RunFrame(Tool tool, int argc, const char* const* argv, Console con,
             Work<Request> work) {
  class Bound final : public Body {
   public:
    explicit Bound(Work<Request> w) : work_(w) {}
    Outcome Run(Frame& frame, const std::vector<std::string>& args) override {
      return work_(frame, args, request_);
    }

   private:
    Work<Request> work_;
    Request request_{};
  };
  Bound body(work);
  return RunFrame(tool, argc, argv, con, body);
}

}  // namespace pix
