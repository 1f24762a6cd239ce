// SPDX-License-Identifier: MIT
// The command-line frame that every tool runs: program name, banner, usage
// texts, argument helpers, the existence probe, and the one table that turns
// an outcome into its message, usage text and exit status.
//
// Toolkit functions never end the process: they return an Err, the tool's
// body returns an Outcome, and RunFrame alone reports it and gives the
// status, so destructors run and an unfinished destination is removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pix {

enum class Tool { Weld, Slim, Trim, Peek };

// Every way a run can end. Each has one message per tool, one status and a
// flag telling whether the usage text follows (see the table in frame.cpp).
enum class Err {
  Ok,
  NoArgument,          // 1
  InvalidOption,       // 5
  NoSource,            // 11
  NoSecondSource,      // 11
  NoDestination,       // 11
  DestinationExists,   // 4
  CantOpen,            // 2
  NotBmp,              // 3
  Compressed,          // 12
  WidthFirstLarger,    // 8: name = source 1, name2 = source 2
  WidthSecondLarger,   // 9: name = source 2, name2 = source 1
  HeightFirstLarger,   // 6: name = source 1, name2 = source 2
  HeightSecondLarger,  // 7: name = source 2, name2 = source 1
  XStartAfterEnd,      // 13
  XCutNone,            // 13
  YStartAfterEnd,      // 13
  YCutNone,            // 13
  NoMemory,            // 14
  Unsupported,         // 15: reason says why
  TooShort,            // 16
  CantCreate,          // 17
  SourceChanged,       // 18: a source changed while it was read
  CantWrite,           // 255
};

// How a run ended, with the names its message shows.
struct Outcome {
  Err err = Err::Ok;
  std::string name;
  std::string name2;
  std::string reason;
};

inline Outcome Fail(Err err, std::string name = {}, std::string name2 = {}) {
  return Outcome{err, std::move(name), std::move(name2), {}};
}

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
};

// The program name: the invocation path after its last '/' or '\\', cut
// before its last '.'. A view into `invocation`.
std::string_view ProgramName(std::string_view invocation);

// Writes the usage text of `tool` with `programName` in place to `stream`.
// Allocates nothing.
void WriteUsage(std::FILE* stream, Tool tool, std::string_view programName);

// Writes the message that reports `outcome` in `tool` to `stream` (nothing
// for Err::Ok). Allocates nothing.
void WriteMessage(std::FILE* stream, Tool tool, const Outcome& outcome);

int StatusOf(Err err);
bool UsageFollows(Err err);

// True when `arg` is an option: it starts with '-', or with '/' and holds no
// further '/' (so an absolute path such as /data/x.bmp is a file name).
bool IsOptionArgument(std::string_view arg);

// The option letter of an option argument in lower case, or '\0' when the
// argument has no second character.
char OptionLetter(std::string_view arg);

// The file-name rule: ".bmp" is appended to a name that holds no '.'.
std::string ApplyFileNameRule(std::string_view arg);

// Puts `name` into the first empty slot, or replaces the last slot once all
// are filled.
void FillNameSlot(std::vector<std::string*> slots, std::string name);

// The destination's step of the ladder, on the destination argument as
// given: an argument that ends in '/' names no file (Err::CantCreate naming
// the argument); otherwise `name` becomes the argument after the file-name
// rule, and the probe refuses a name that any directory entry holds (also
// an unreadable file, a dangling symbolic link, a directory, a FIFO:
// Err::DestinationExists)
// or that the file system cannot hold, too long as a path or in its last
// component (Err::CantCreate). Ok leaves `name` set.
Outcome ProbeDestination(std::string_view argument, std::string& name);

// A tool's work after the banner, given the arguments after the program
// name (at least one).
using Body = Outcome (*)(Frame& frame, const std::vector<std::string>& args);

// Runs a whole tool: the standard descriptors made sure (each closed one
// opened on /dev/null, read only, so that no file the tool opens becomes
// one and a write to it still fails), SIGPIPE and SIGXFSZ ignored (a write
// that fails is reported as such), then program name, banner, the
// no-argument check, a lone --help or --version, then `body`; reports the
// outcome (message, then the usage text where it follows) and returns the
// exit status. An allocation that fails anywhere in the body ends the run as
// Err::NoMemory, and reporting an outcome allocates nothing. A failed write
// to the error stream never changes the outcome. The process is never ended
// here, with one exception: pixpeek's report meeting a reader that went away
// (EPIPE) ends it by SIGPIPE, the quiet end of a pipeline, unless SIGPIPE
// was ignored when the tool started.
int RunFrame(Tool tool, int argc, const char* const* argv, Console con,
             Body body);

}  // namespace pix
