// SPDX-License-Identifier: MIT
// What every fuzz target shares: a private work directory, console streams
// on /dev/null, and the checks that hold after any run of a tool.
//
// A run is one in-process call of a tool's Run function on a file holding
// the fuzzed bytes. A broken rule is reported on stderr and ends the process
// with abort(), so the fuzzer records the input like any crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame.hpp"

namespace pixfuzz {

// The per-process work directory: under $PIX_FUZZ_TMPDIR when set, else
// /dev/shm when writable, else /tmp. Made on first use, removed with its
// entries when the process exits normally.
const std::string& WorkDir();

// Path of `name` inside WorkDir().
std::string InWork(const std::string& name);

// Console streams on /dev/null, opened once per process.
pix::Console NullConsole();

// Replaces the file `path` by exactly `bytes` (aborts if that fails).
void WriteBytes(const std::string& path, const uint8_t* data, std::size_t n);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A file's whole contents; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);

// True when `file` claims run-length encoded rows (compression 1 or 2 in
// a 40-byte layout) whose decoded picture exceeds 16 MB: a file of a few
// hundred bytes may stand for a picture of gigabytes, which the tools then
// write out as they must, at a pace a fuzzer cannot wait for. The writing
// targets pass such inputs over.
bool DecodesTooLarge(const uint8_t* file, std::size_t n);

// Runs a tool's Run function with `args` after the program name.
using RunFn = int (*)(int argc, const char* const* argv, pix::Console con);
int RunTool(RunFn run, const char* program,
            const std::vector<std::string>& args);

// Reports a broken rule of `tool` and aborts.
[[noreturn]] void Finding(const char* tool, const std::string& what);

// What a run must leave behind.
struct Expect {
  const char* tool;
  // Statuses that the run may end with; every one is also a status the
  // tools define.
  std::vector<int> statuses;
  // Files in WorkDir() that were there before the run and must be unchanged
  // after it, with their contents.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  // The destination's name in WorkDir(); empty for pixpeek.
  std::string destination;
};

// Checks a finished run (its status is shown on stderr when
// $PIX_FUZZ_VERBOSE is set): a defined and possible status; on status 0 a
// complete, well-formed destination; on any other status no destination;
// the inputs unchanged and no other entry in WorkDir(). Removes the
// destination afterwards. Aborts through Finding on the first broken rule.
void CheckRun(const Expect& expect, int status);

}  // namespace pixfuzz
