// SPDX-License-Identifier: MIT
// The tools started, ended and disturbed from outside, as a daemon, a
// pipeline or an unlucky user would: closed standard descriptors, readers
// that go away, signals while a hidden named temporary exists, destination
// names at and past what the file system holds, sources that change while
// they are read, empty and '/'-ending names, and header fields a cut-out
// must not copy. Where the moment matters, the fs shim stops the tool at a
// known point (PIXSHIM_FS_STOP_AT) and the test acts there, so every run
// here is deterministic. The tests with the shim run on this build's own
// tools alone (HardeningNative), those that disturb a tool by POSIX means
// where the tools are POSIX programs (HardeningOnPosix); elsewhere the
// tests that try each way a destination is placed take the plain one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "e2e_tools.hpp"
#include "expected.hpp"
#include "hostile_run.hpp"
#include "run_checks.hpp"
#include "runner.hpp"

namespace {

using pixtest::Banner;
using pixtest::Bytes;
using pixtest::EndsWith;
using pixtest::FaultRun;
using pixtest::Faults;
using pixtest::MessageOf;
using pixtest::Msg;
using pixtest::Names;
using pixtest::Refusal;
using pixtest::RunResult;
using pixtest::Slurp;
using pixtest::TempDir;

using Strings = std::vector<std::string>;

// The signals that end a run early.
struct EndSignal {
  int number;
  const char* name;
};
const EndSignal kEndSignals[] = {{SIGINT, "SIGINT"},
                                 {SIGTERM, "SIGTERM"},
                                 {SIGHUP, "SIGHUP"},
                                 {SIGQUIT, "SIGQUIT"}};

FaultRun RunTool(const std::string& tool, const Strings& args,
                 const TempDir& dir, const Faults& faults = {}) {
  return pixtest::RunWithFaults(pixtest::ToolPath(tool), args, dir.path(),
                                faults);
}

// Removes every entry of `dir` but those in `keep` (with what they hold),
// so that a run which left something behind fails its own checks only.
void Tidy(const TempDir& dir, const Strings& keep) {
  for (const auto& name : dir.List()) {
    if (std::find(keep.begin(), keep.end(), name) == keep.end())
      std::filesystem::remove_all(dir / name);
  }
}

// The fs shim with `knobs`; where the tools cannot take it, no knobs and
// a plain run.
Faults Shimmed(Strings knobs) {
  Faults f;
  if (!pixtest::kNativeTools) {
    if (!knobs.empty())
      throw std::logic_error("the fs shim's knobs, unshimmed");
    return f;
  }
  f.preload = {pixtest::kFsShim};
  f.env = std::move(knobs);
  return f;
}

// The ways a destination's temporary file is had and put in place:
// whatever the file system gives (an anonymous one where it can), that
// one where the kernel links no descriptor by itself, the hidden named
// one, and that one where the file system has no hard links.
struct Placing {
  const char* name;
  Strings knobs;
};
const Placing kPlacings[] = {
    {"the file system's temporary", {}},
    {"the file system's temporary, linked through /proc",
     {"PIXSHIM_FS_NO_EMPTY_PATH=1"}},
    {"a hidden named temporary", {"PIXSHIM_FS_NO_TMPFILE=1"}},
    {"a hidden named temporary, no hard links",
     {"PIXSHIM_FS_NO_TMPFILE=1", "PIXSHIM_FS_NO_LINK=1"}},
};

// The placings the tools can be made to take: all of them through the fs
// shim, else the file system's own.
std::vector<Placing> Placings() {
  if (!pixtest::kNativeTools) return {kPlacings[0]};
  return {std::begin(kPlacings), std::end(kPlacings)};
}

// Two small sources, and one ordinary run of each tool on them.
struct SmallSources {
  TempDir dir;
  SmallSources() {
    pixtest::WriteFile(dir / "f8.bmp", pixtest::MakeF(33, 21, 8).Encode());
    pixtest::WriteFile(dir / "f24.bmp", pixtest::MakeF(33, 21, 24).Encode());
  }
  const Strings names{"f24.bmp", "f8.bmp"};
  // Leaves the sources alone in the directory again.
  void Tidy() const { ::Tidy(dir, names); }
  // `names` and `extra`, sorted as TempDir::List gives them.
  Strings With(const std::string& extra) const {
    Strings all = names;
    all.push_back(extra);
    std::sort(all.begin(), all.end());
    return all;
  }
};

struct Ordinary {
  std::string tool;
  Strings args;  // without the destination
};
const Ordinary kOrdinary[] = {
    {"pixpeek", {"-a", "f8.bmp"}},
    {"pixtrim", {"-x=1,20", "f24.bmp"}},
    {"pixweld", {"-r", "f8.bmp", "f24.bmp"}},
    {"pixslim", {"f24.bmp"}},
};

bool Writes(const std::string& tool) { return tool != "pixpeek"; }

// The command line of `o` making `dest` (pixpeek makes none).
Strings Command(const Ordinary& o, const std::string& dest = "out.bmp") {
  Strings args = o.args;
  if (Writes(o.tool)) args.push_back(dest);
  return args;
}

// What a run made: pixpeek's report, or a writer's destination.
Bytes Made(const std::string& tool, const RunResult& r,
           const std::string& dest) {
  if (!Writes(tool)) return Bytes(r.out.begin(), r.out.end());
  return Slurp(dest);
}

// The run of `o` as it goes undisturbed, for comparison; its destination is
// removed again.
struct Reference {
  RunResult run;
  Bytes made;
};
Reference Undisturbed(const Ordinary& o, const TempDir& dir) {
  Reference ref;
  ref.run = RunTool(o.tool, Command(o), dir).result;
  EXPECT_EQ(ref.run.status, 0) << o.tool << ": " << ref.run.err;
  ref.made = Made(o.tool, ref.run, dir / "out.bmp");
  unlink((dir / "out.bmp").c_str());
  return ref;
}

#if defined(PIX_E2E_POSIX_TOOLS)
// ---------------------------------------------------------------------------
// Closed standard descriptors.

TEST(HardeningOnPosix, ClosedStandardDescriptors) {
  SmallSources src;
  int runs = 0;
  for (const Ordinary& o : kOrdinary) {
    const Reference ref = Undisturbed(o, src.dir);
    for (const Placing& placing : Placings()) {
      // pixpeek makes no file: one placing is enough.
      if (!Writes(o.tool) && !placing.knobs.empty()) continue;
      for (int mask = 1; mask < 8; ++mask) {
        Faults faults = Shimmed(placing.knobs);
        std::string closed;
        for (int fd = 0; fd <= 2; ++fd) {
          if (mask & (1 << fd)) {
            faults.closed.push_back(fd);
            closed += " " + std::to_string(fd);
          }
        }
        SCOPED_TRACE(o.tool + ", " + placing.name + ", descriptors" + closed +
                     " closed");
        ++runs;
        const RunResult r = RunTool(o.tool, Command(o), src.dir, faults).result;
        const bool errOpen = !(mask & 4);
        if (!Writes(o.tool) && (mask & 2)) {
          // A report that cannot be written is a failed run, whatever
          // descriptor the tool opened in its place.
          EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantWrite));
          if (errOpen) {
            EXPECT_EQ(r.err, Banner(o.tool) +
                                 MessageOf(o.tool, Msg::CantWrite, {"stdout"}));
          }
          continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Made(o.tool, r, src.dir / "out.bmp") == ref.made)
            << "what was made differs from the undisturbed run's";
        if (errOpen) {
          EXPECT_EQ(r.err, ref.run.err);
        }
        EXPECT_EQ(src.dir.List(),
                  Writes(o.tool) ? src.With("out.bmp") : src.names)
            << Names(src.dir);
        src.Tidy();
      }
    }
  }
  std::cout << "[  FIGURES ] " << runs
            << " runs with closed standard descriptors\n";
}

// ---------------------------------------------------------------------------
// Readers that go away.

TEST(HardeningOnPosix, ErrorStreamIntoAReaderThatLeft) {
  SmallSources src;
  // The error stream's reader gone before the start, and (pixslim) one that
  // takes 40 bytes of the banner and leaves while the tool waits before its
  // first progress line: every later write fails with EPIPE.
  struct Leaving {
    const char* what;
    long bytes;
    std::string stopAt;
  };
  const Leaving kLeavings[] = {
      {"gone before the start", 0, ""},
      {"gone after 40 bytes", 40, "err:Analyze"},
  };
  for (const Ordinary& o : kOrdinary) {
    const Reference ref = Undisturbed(o, src.dir);
    for (const Leaving& leaving : kLeavings) {
      if (!leaving.stopAt.empty() && o.tool != "pixslim")
        continue;  // no progress
      if (!leaving.stopAt.empty() && !pixtest::kNativeTools)
        continue;  // the stop is the fs shim's
      SCOPED_TRACE(o.tool + ": the error stream's reader " + leaving.what);
      const bool stopping = !leaving.stopAt.empty();
      Faults faults = stopping
                          ? Shimmed({"PIXSHIM_FS_STOP_AT=" + leaving.stopAt})
                          : Faults{};
      faults.errBytes = leaving.bytes;
      int stops = 0;
      if (stopping) faults.onStop = [&](pid_t) { ++stops; };
      const RunResult r = RunTool(o.tool, Command(o), src.dir, faults).result;
      EXPECT_EQ(r.status, 0) << "signal " << r.signal;
      EXPECT_EQ(r.err, ref.run.err.substr(0, leaving.bytes));
      if (stopping) {
        EXPECT_EQ(stops, 1);
      }
      EXPECT_TRUE(Made(o.tool, r, src.dir / "out.bmp") == ref.made)
          << "what was made differs from the undisturbed run's";
      src.Tidy();
    }
  }
  // A refusal keeps its status when its message cannot be shown.
  struct Refused {
    std::string tool;
    Strings args;
    Msg msg;
  };
  const Refused kRefused[] = {
      {"pixpeek", {"missing.bmp"}, Msg::CantOpen},
      {"pixtrim", {"-x=5,5", "f8.bmp", "out.bmp"}, Msg::XCutNone},
      {"pixweld", {"-r", "f8.bmp", "missing.bmp", "out.bmp"}, Msg::CantOpen},
      {"pixslim", {"f8.bmp", "f24.bmp"}, Msg::DestinationExists},
  };
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.tool + ": a refusal into a reader that left");
    Faults faults;
    faults.errBytes = 0;
    const RunResult r = RunTool(c.tool, c.args, src.dir, faults).result;
    EXPECT_EQ(r.status, pixtest::StatusOf(c.msg)) << "signal " << r.signal;
    EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
    src.Tidy();
  }
}

TEST(HardeningOnPosix, StandardOutputIntoAReaderThatLeft) {
  SmallSources src;
  const std::string cantWrite =
      MessageOf("pixpeek", Msg::CantWrite, {"stdout"});
  // pixpeek's report: the quiet end of a pipeline, by SIGPIPE, unless
  // SIGPIPE was ignored when it started.
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored at the start" : "SIGPIPE default");
    Faults faults;
    faults.outBytes = 0;
    if (ignored) faults.ignored = {SIGPIPE};
    const RunResult r =
        RunTool("pixpeek", Command(kOrdinary[0]), src.dir, faults).result;
    if (ignored) {
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantWrite));
      EXPECT_EQ(r.err, Banner("pixpeek") + cantWrite);
    } else {
      EXPECT_EQ(r.signal, SIGPIPE) << "status " << r.status;
      EXPECT_EQ(r.err, Banner("pixpeek"));
    }
  }
  // --help and --version of every tool keep their failed write, either way.
  for (const Ordinary& o : kOrdinary) {
    for (const char* option : {"--help", "--version"}) {
      for (const bool ignored : {false, true}) {
        SCOPED_TRACE(o.tool + " " + option +
                     (ignored ? ", SIGPIPE ignored at the start" : ""));
        Faults faults;
        faults.outBytes = 0;
        if (ignored) faults.ignored = {SIGPIPE};
        const RunResult r = RunTool(o.tool, {option}, src.dir, faults).result;
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantWrite));
        EXPECT_EQ(r.err, Banner(o.tool) +
                             MessageOf(o.tool, Msg::CantWrite, {"stdout"}));
      }
    }
  }
}

#endif  // PIX_E2E_POSIX_TOOLS

#if defined(PIX_E2E_NATIVE)
// ---------------------------------------------------------------------------
// Large sources whose rows take several blocks of reads, for the runs that
// are stopped in the middle of their rows.

// A 24-bit picture 700 x 500 (rows of 2100 bytes, no pad) in bands of the
// three `colors`, mirrored left to right when `mirrored`.
Bytes Bands(const std::vector<uint32_t>& colors, bool mirrored = false) {
  constexpr uint32_t kWidth = 700, kHeight = 500;
  return pixtest::MakeImage(
             kWidth, kHeight, 24, {},
             [&](uint32_t x, uint32_t y) {
               const uint32_t col = mirrored ? kWidth - 1 - x : x;
               return colors[(col / 90 + y / 70 + (col > 2 * y)) % 3];
             })
      .Encode();
}
const std::vector<uint32_t> kColorsA = {0x0000FF, 0xFF0000, 0x00FF00};
const std::vector<uint32_t> kColorsB = {0x123456, 0x654321, 0xABCDEF};

// The runs on a.bmp and b.bmp (both Bands(kColorsA)) that read their rows
// a block at a time: pixtrim cuts columns (whole rows would be copied file
// to file), pixweld puts the sources side by side, pixslim converts to a
// palette.
const Ordinary kLarge[] = {
    {"pixtrim", {"-x=2,600", "a.bmp"}},
    {"pixweld", {"-r", "a.bmp", "b.bmp"}},
    {"pixslim", {"a.bmp"}},
};

const Ordinary& LargeRun(const std::string& tool) {
  for (const Ordinary& o : kLarge) {
    if (o.tool == tool) return o;
  }
  throw std::invalid_argument("no large run of " + tool);
}

struct LargeSources {
  TempDir dir;
  const Strings names{"a.bmp", "b.bmp"};
  LargeSources() {
    for (const auto& n : names) pixtest::WriteFile(dir / n, Bands(kColorsA));
  }
  void Tidy() const { ::Tidy(dir, names); }
};

// The preads and writes to files of a whole undisturbed run of `o` with
// the fs shim's `knobs`, as the shim counts them; the destination is
// removed again.
struct ShimCounts {
  long preads = -1;
  long writes = -1;
};
ShimCounts CountsOf(const Ordinary& o, const TempDir& dir, Strings knobs) {
  TempDir scratch;
  const std::string count = scratch / "count";
  knobs.push_back("PIXSHIM_FS_COUNT=" + count);
  const auto r = RunTool(o.tool, Command(o), dir, Shimmed(knobs));
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  unlink((dir / "out.bmp").c_str());
  const Bytes text = Slurp(count);
  ShimCounts counts;
  if (std::sscanf(std::string(text.begin(), text.end()).c_str(),
                  "pread %ld write %ld", &counts.preads, &counts.writes) != 2) {
    ADD_FAILURE() << "the fs shim reported no counts";
  }
  return counts;
}

// How many preads a whole undisturbed run of `o` makes, as the fs shim
// counts them: "pread:" and that number stops it before its last block of
// source rows.
long PreadsOf(const Ordinary& o, const TempDir& dir) {
  const long preads = CountsOf(o, dir, {}).preads;
  // Headers, palette, and more than one block of rows.
  EXPECT_GE(preads, 5) << o.tool << ": too few reads to stop among the rows";
  return preads;
}

// ---------------------------------------------------------------------------
// Signals while a hidden named temporary exists.

// What the destination's directory holds at a moment of a run.
enum class AtStop {
  Sources,    // the sources alone: no file made yet
  Temporary,  // the hidden temporary besides
  Placed,     // the destination in place
  Copying,    // the hidden temporary and the destination, a copy of it
              // under way
};

// A moment of a run at which a signal comes.
struct Moment {
  const char* what;
  std::string tool;    // empty: every writer
  std::string stopAt;  // PIXSHIM_FS_STOP_AT; "pread:last" before the last
                       // block of source rows
  AtStop made;
};
const Moment kMoments[] = {
    {"before its analysis", "pixslim", "err:Analyze", AtStop::Sources},
    {"before the first write to the temporary", "", "write:1",
     AtStop::Temporary},
    {"at the conversion's progress line", "pixslim", "err:Convert",
     AtStop::Temporary},
    {"before the last block of source rows", "", "pread:last",
     AtStop::Temporary},
    {"right after the destination was put in place", "", "placed",
     AtStop::Placed},
};

// Whether `names`, the directory at a stop, holds what `made` says besides
// the `sources`.
::testing::AssertionResult Holds(const Strings& names, const Strings& sources,
                                 AtStop made) {
  Strings extra;
  for (const auto& n : names) {
    if (std::find(sources.begin(), sources.end(), n) == sources.end())
      extra.push_back(n);
  }
  const bool hidden = !extra.empty() && extra.front()[0] == '.';
  const auto placed =
      std::count(extra.begin(), extra.end(), std::string("out.bmp"));
  const bool ok = made == AtStop::Sources     ? extra.empty()
                  : made == AtStop::Temporary ? extra.size() == 1 && hidden
                  : made == AtStop::Copying
                      ? extra.size() == 2 && hidden && placed == 1
                      : placed == 1;
  if (ok) return ::testing::AssertionSuccess();
  std::string list;
  for (const auto& n : names) list += " " + n;
  return ::testing::AssertionFailure()
         << "the directory at the stop held" << list;
}

TEST(HardeningNative, SignalsOnTheNamedTemporaryPath) {
  LargeSources src;
  int runs = 0;
  for (const Ordinary& o : kLarge) {
    const Reference ref = Undisturbed(o, src.dir);
    const long preads = PreadsOf(o, src.dir);
    auto knobsAt = [&](const std::string& stopAt) {
      return Shimmed(
          {"PIXSHIM_FS_NO_TMPFILE=1",
           "PIXSHIM_FS_STOP_AT=" + (stopAt == "pread:last"
                                        ? "pread:" + std::to_string(preads)
                                        : stopAt)});
    };
    // Sends `sig` at the stop, noting what the directory held then.
    int stops = 0;
    Strings atStop;
    auto signalAtStop = [&](int sig) {
      stops = 0;
      return [&, sig](pid_t pid) {
        ++stops;
        atStop = src.dir.List();
        kill(pid, sig);
      };
    };
    auto check = [&](const RunResult& r, bool whole, int sig) {
      EXPECT_EQ(stops, 1) << "the tool never stopped there";
      if (whole) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.signal, 0);
        EXPECT_TRUE(Slurp(src.dir / "out.bmp") == ref.made)
            << "the destination differs from the undisturbed run's";
        Strings all = src.names;
        all.push_back("out.bmp");
        EXPECT_EQ(src.dir.List(), all) << Names(src.dir);
      } else {
        EXPECT_EQ(r.signal, sig) << "status " << r.status << ", " << r.err;
        EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
      }
      src.Tidy();
    };
    for (const Moment& m : kMoments) {
      if (!m.tool.empty() && m.tool != o.tool) continue;
      for (const EndSignal& es : kEndSignals) {
        const int sig = es.number;
        SCOPED_TRACE(o.tool + ": " + es.name + " " + m.what);
        Faults faults = knobsAt(m.stopAt);
        faults.noCoreDump = true;
        faults.onStop = signalAtStop(sig);
        ++runs;
        const RunResult r = RunTool(o.tool, Command(o), src.dir, faults).result;
        EXPECT_TRUE(Holds(atStop, src.names, m.made));
        check(r, m.made == AtStop::Placed, sig);
      }
    }
    // A signal ignored when the tool started (nohup, a background job)
    // stays ignored: the run goes on to its end.
    for (const EndSignal& es : kEndSignals) {
      const int sig = es.number;
      SCOPED_TRACE(o.tool + ": " + es.name +
                   ", ignored at the start, before the first write to the "
                   "temporary");
      Faults faults = knobsAt("write:1");
      faults.ignored = {sig};
      faults.onStop = signalAtStop(sig);
      ++runs;
      const RunResult r = RunTool(o.tool, Command(o), src.dir, faults).result;
      EXPECT_TRUE(Holds(atStop, src.names, AtStop::Temporary));
      check(r, true, sig);
    }
  }
  std::cout << "[  FIGURES ] " << runs
            << " signalled runs on the named-temporary path\n";
}

#if defined(PIX_PLATFORM_POSIX)

// Where the file system has no hard links, the portable build creates the
// destination's name and copies the finished temporary into it. An ending
// signal during the copy removes both; one ignored at the start lets the
// run finish; a temporary cut short meanwhile fails the run as a write
// does, and both go too.
TEST(HardeningNative, InterruptedCopiesIntoTheNewNameWithPosixCalls) {
  LargeSources src;
  int runs = 0, emptied = 0;
  for (const Ordinary& o : kLarge) {
    const Reference ref = Undisturbed(o, src.dir);
    // The writes into the temporary, and after them those of the copy.
    const long temporary = CountsOf(o, src.dir, {}).writes;
    const long all = CountsOf(o, src.dir, {"PIXSHIM_FS_NO_LINK=1"}).writes;
    ASSERT_GT(all, temporary) << o.tool << ": no write into the new name";
    auto stopAt = [](long write) {
      return Shimmed({"PIXSHIM_FS_NO_LINK=1",
                      "PIXSHIM_FS_STOP_AT=write:" + std::to_string(write)});
    };
    struct CopyMoment {
      const char* what;
      long write;
    };
    std::vector<CopyMoment> moments = {
        {"before the first write of the copy", temporary + 1}};
    if (all > temporary + 1) {
      moments.push_back({"before the last write of the copy", all});
    }
    int stops = 0;
    Strings atStop;
    for (const CopyMoment& m : moments) {
      for (const EndSignal& es : kEndSignals) {
        const int sig = es.number;
        SCOPED_TRACE(o.tool + ": " + es.name + " " + m.what);
        Faults faults = stopAt(m.write);
        faults.noCoreDump = true;
        stops = 0;
        faults.onStop = [&](pid_t pid) {
          ++stops;
          atStop = src.dir.List();
          kill(pid, sig);
        };
        ++runs;
        const RunResult r = RunTool(o.tool, Command(o), src.dir, faults).result;
        EXPECT_EQ(stops, 1) << "the tool never stopped there";
        EXPECT_TRUE(Holds(atStop, src.names, AtStop::Copying));
        EXPECT_EQ(r.signal, sig) << "status " << r.status << ", " << r.err;
        EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
        src.Tidy();
      }
    }
    for (const EndSignal& es : kEndSignals) {
      const int sig = es.number;
      SCOPED_TRACE(o.tool + ": " + es.name +
                   ", ignored at the start, before the first write of the "
                   "copy");
      Faults faults = stopAt(temporary + 1);
      faults.ignored = {sig};
      stops = 0;
      faults.onStop = [&](pid_t pid) {
        ++stops;
        kill(pid, sig);
      };
      ++runs;
      const RunResult r = RunTool(o.tool, Command(o), src.dir, faults).result;
      EXPECT_EQ(stops, 1) << "the tool never stopped there";
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(Slurp(src.dir / "out.bmp") == ref.made)
          << "the destination differs from the undisturbed run's";
      EXPECT_EQ(src.dir.List(), (Strings{"a.bmp", "b.bmp", "out.bmp"}))
          << Names(src.dir);
      src.Tidy();
    }
    // The temporary emptied after the copy's first read: where the copy
    // takes more than one, it cannot be whole.
    if (all > temporary + 1) {
      SCOPED_TRACE(o.tool + ": the temporary emptied during the copy");
      ++emptied;
      Faults faults = stopAt(temporary + 1);
      stops = 0;
      faults.onStop = [&](pid_t) {
        ++stops;
        for (const auto& name : src.dir.List()) {
          if (name[0] == '.') {
            EXPECT_EQ(truncate((src.dir / name).c_str(), 0), 0) << name;
          }
        }
      };
      ++runs;
      const RunResult r = RunTool(o.tool, Command(o), src.dir, faults).result;
      EXPECT_EQ(stops, 1) << "the tool never stopped there";
      EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantWrite)) << r.err;
      EXPECT_TRUE(
          EndsWith(r, o.tool, MessageOf(o.tool, Msg::CantWrite, {"out.bmp"})));
      EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
      src.Tidy();
    }
  }
  EXPECT_GT(emptied, 0) << "no destination took a copy of several writes";
  std::cout << "[  FIGURES ] " << runs
            << " disturbed runs that copy into the new name\n";
}
#endif

#endif  // PIX_E2E_NATIVE

// ---------------------------------------------------------------------------
// Destination names at the length the file system holds, and past it.

TEST(Hardening, LongestDestinationNamesWork) {
  SmallSources src;
  const long nameMax = pathconf(src.dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(nameMax, 12) << "the test's directory holds only short names";
  for (const Ordinary& o : kOrdinary) {
    if (!Writes(o.tool)) continue;
    const Reference ref = Undisturbed(o, src.dir);
    for (const long length : {250L, nameMax}) {
      const std::string name = std::string(length - 4, 'n') + ".bmp";
      for (const Placing& placing : Placings()) {
        SCOPED_TRACE(o.tool + ": a " + std::to_string(length) +
                     "-byte destination name, " + placing.name);
        const RunResult r =
            RunTool(o.tool, Command(o, name), src.dir, Shimmed(placing.knobs))
                .result;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Slurp(src.dir / name) == ref.made)
            << "the destination differs from the one made as out.bmp";
        EXPECT_EQ(src.dir.List(), src.With(name)) << Names(src.dir);
        src.Tidy();
      }
    }
  }
}

TEST(Hardening, NamesTheFileSystemCannotHold) {
  SmallSources src;
  const long nameMax = pathconf(src.dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(nameMax, 0);
  std::string deep;
  while (deep.size() <= PATH_MAX) deep += "d/";
  // The argument, the name the message gives (the file-name rule's), and
  // the fs shim's knobs: a directory of shorter names than the kernel's
  // limit is one whose file system refuses them only when they are made.
  struct TooLong {
    const char* what;
    std::string arg;
    std::string name;
    Strings knobs;
  };
  const std::string component(nameMax - 3, 'n');
  const std::string past64 = std::string(61, 's') + ".bmp";  // 65 bytes
  const TooLong kTooLong[] = {
      {"a last component one byte too long",
       component + ".bmp",
       component + ".bmp",
       {}},
      {"a last component too long once \".bmp\" is added",
       std::string(nameMax - 2, 'n'),
       std::string(nameMax - 2, 'n') + ".bmp",
       {}},
      {"a path longer than PATH_MAX", deep + "out.bmp", deep + "out.bmp", {}},
      {"a last component past the directory's limit of 64 bytes",
       past64,
       past64,
       {"PIXSHIM_FS_NAME_MAX=64"}},
  };
  for (const Ordinary& o : kOrdinary) {
    if (!Writes(o.tool)) continue;
    for (const TooLong& c : kTooLong) {
      if (!c.knobs.empty() && !pixtest::kNativeTools) continue;
      // Windows bounds a path by its own limit, not PATH_MAX.
      if (c.arg == deep + "out.bmp" && !pixtest::kPosixTools) continue;
      // Refused before any source is opened: a missing one is not seen.
      for (const bool missingSource : {false, true}) {
        SCOPED_TRACE(o.tool + ": " + c.what +
                     (missingSource ? ", the source missing" : ""));
        Strings args = Command(o, c.arg);
        if (missingSource) args[args.size() - 2] = "missing.bmp";
        const RunResult r =
            RunTool(o.tool, args, src.dir, Shimmed(c.knobs)).result;
        EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantCreate));
        // No usage text and no pass begun: the message follows the banner.
        EXPECT_EQ(r.err, Banner(o.tool) +
                             MessageOf(o.tool, Msg::CantCreate, {c.name}));
        EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
        src.Tidy();
      }
    }
  }
}

#if defined(PIX_E2E_NATIVE)
// ---------------------------------------------------------------------------
// Sources that change while they are read.

// Dates `path` back, so that any later write changes its modification time
// even where the clock's tick is coarse.
void DateBack(const std::string& path) {
  const timespec past[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0) << path;
}

// What happens to a source while the tool is stopped.
enum class Change {
  Rewritten,       // bytes written over it in place, the size kept
  Truncated,       // cut to half its size
  Grown,           // bytes appended
  ReplacedByName,  // another file renamed over its name
};

void Apply(Change change, const std::string& path, const Bytes& bytes) {
  switch (change) {
    case Change::Rewritten: {
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0),
                static_cast<ssize_t>(bytes.size()));
      close(fd);
      break;
    }
    case Change::Truncated: {
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      ASSERT_EQ(truncate(path.c_str(), st.st_size / 2), 0);
      break;
    }
    case Change::Grown: {
      const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, "tail", 4), 4);
      close(fd);
      break;
    }
    case Change::ReplacedByName:
      pixtest::WriteFile(path + ".new", bytes);
      ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
      break;
  }
}

TEST(HardeningNative, SourcesThatChangeWhileTheyAreRead) {
  // Where the tool is stopped: before its last block of source rows, or
  // (pixslim) between its analysis and its conversion.
  const std::string kLastRows = "pread:last", kConvert = "err:Convert";
  const Bytes other = Bands(kColorsB), mirrored = Bands(kColorsA, true);
  // The sources changed: a.bmp (the first), b.bmp, or both.
  enum Which { kFirst, kSecond, kBoth };
  struct Case {
    std::string tool;
    const char* what;
    std::string stopAt;
    Change change;
    const Bytes* bytes;  // what a rewrite or a replacement writes
    Which which;
  };
  const Case kCases[] = {
      {"pixtrim", "rewritten", kLastRows, Change::Rewritten, &other, kFirst},
      {"pixtrim", "truncated", kLastRows, Change::Truncated, nullptr, kFirst},
      {"pixtrim", "grown", kLastRows, Change::Grown, nullptr, kFirst},
      {"pixtrim", "replaced by rename", kLastRows, Change::ReplacedByName,
       &other, kFirst},
      {"pixweld", "second source rewritten", kLastRows, Change::Rewritten,
       &other, kSecond},
      {"pixweld", "both rewritten", kLastRows, Change::Rewritten, &other,
       kBoth},
      {"pixweld", "first source truncated", kLastRows, Change::Truncated,
       nullptr, kFirst},
      {"pixweld", "second source replaced by rename", kLastRows,
       Change::ReplacedByName, &other, kSecond},
      {"pixslim", "rewritten in colors the analysis never counted", kConvert,
       Change::Rewritten, &other, kFirst},
      {"pixslim", "rewritten in the analysis's colors", kConvert,
       Change::Rewritten, &mirrored, kFirst},
      {"pixslim", "truncated after the analysis", kConvert, Change::Truncated,
       nullptr, kFirst},
      {"pixslim", "truncated during the conversion", kLastRows,
       Change::Truncated, nullptr, kFirst},
      {"pixslim", "replaced by rename after the analysis", kConvert,
       Change::ReplacedByName, &other, kFirst},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tool + ": " + c.what + ", stopped at " + c.stopAt);
    const Strings changed = c.which == kFirst    ? Strings{"a.bmp"}
                            : c.which == kSecond ? Strings{"b.bmp"}
                                                 : Strings{"a.bmp", "b.bmp"};
    LargeSources src;
    const Ordinary& o = LargeRun(c.tool);
    const Reference ref = Undisturbed(o, src.dir);
    const long preads = PreadsOf(o, src.dir);
    for (const auto& n : src.names) DateBack(src.dir / n);
    Faults faults =
        Shimmed({"PIXSHIM_FS_STOP_AT=" +
                 (c.stopAt == "pread:last" ? "pread:" + std::to_string(preads)
                                           : c.stopAt)});
    int stops = 0;
    faults.onStop = [&](pid_t) {
      ++stops;
      for (const auto& n : changed) {
        Apply(c.change, src.dir / n, c.bytes ? *c.bytes : Bytes{});
      }
    };
    const RunResult r = RunTool(c.tool, Command(o), src.dir, faults).result;
    EXPECT_EQ(stops, 1) << "the tool never stopped there";
    if (c.change == Change::ReplacedByName) {
      // The open descriptor still reads the file it opened, whole.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(Slurp(src.dir / "out.bmp") == ref.made)
          << "the destination is not the one of the sources as opened";
      Strings all = src.names;
      all.push_back("out.bmp");
      EXPECT_EQ(src.dir.List(), all) << Names(src.dir);
      continue;
    }
    // The first changed source in the order of the command line is named.
    EXPECT_EQ(r.status, pixtest::StatusOf(Msg::SourceChanged)) << r.err;
    EXPECT_TRUE(EndsWith(
        r, c.tool, MessageOf(c.tool, Msg::SourceChanged, {changed.front()})));
    EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
  }
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Writes `bytes` over the file at `path` in place and puts its
// modification time back to what `before` holds: only its change time,
// which no call can set, tells of the rewrite. Where the clock's tick is
// coarse the change time may not have moved yet; the time is put back
// again until it has.
void RewriteKeepingTheTimes(const std::string& path, const Bytes& bytes,
                            const struct stat& before) {
  Apply(Change::Rewritten, path, bytes);
  const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  struct stat after;
  do {
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    ASSERT_EQ(stat(path.c_str(), &after), 0) << path;
  } while (SameTime(after.st_ctim, before.st_ctim));
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_TRUE(SameTime(after.st_mtim, before.st_mtim));
}

// A source rewritten in place, its size kept and its modification time put
// back: the change time alone shows it, and the run ends as for any other
// change. pixslim is rewritten between its passes in the analysis's
// colors, so that its conversion finds every pixel it counted.
TEST(HardeningNative, SourcesRewrittenWithTheirModificationTimePutBack) {
  const Bytes mirrored = Bands(kColorsA, true);
  struct Case {
    std::string tool;
    std::string stopAt;  // "pread:last": before the last block of rows
  };
  const Case kCases[] = {
      {"pixtrim", "pread:last"},
      {"pixweld", "pread:last"},
      {"pixslim", "err:Convert"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tool + ": a.bmp rewritten, stopped at " + c.stopAt);
    LargeSources src;
    const Ordinary& o = LargeRun(c.tool);
    const long preads = PreadsOf(o, src.dir);
    for (const auto& n : src.names) DateBack(src.dir / n);
    struct stat opened;
    ASSERT_EQ(stat((src.dir / "a.bmp").c_str(), &opened), 0);
    Faults faults =
        Shimmed({"PIXSHIM_FS_STOP_AT=" +
                 (c.stopAt == "pread:last" ? "pread:" + std::to_string(preads)
                                           : c.stopAt)});
    int stops = 0;
    faults.onStop = [&](pid_t) {
      ++stops;
      RewriteKeepingTheTimes(src.dir / "a.bmp", mirrored, opened);
    };
    const RunResult r = RunTool(c.tool, Command(o), src.dir, faults).result;
    EXPECT_EQ(stops, 1) << "the tool never stopped there";
    EXPECT_EQ(r.status, pixtest::StatusOf(Msg::SourceChanged)) << r.err;
    EXPECT_TRUE(
        EndsWith(r, c.tool, MessageOf(c.tool, Msg::SourceChanged, {"a.bmp"})));
    EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
  }
}

// A run-length source cut short between the truncation check and the
// decoder's last read ends the run in the same way, whichever pass of the
// rows meets the end (pixslim reads them twice).
TEST(HardeningNative, RunLengthSourcesThatShrinkWhileTheyAreRead) {
  // Noise in every other stretch keeps the data long: literals, not runs.
  const Bytes encoded =
      pixtest::RunLengthEncoded(
          pixtest::MakeImage(900, 700, 8, {0x0000FF, 0xFF0000, 0x00FF00},
                             [](uint32_t x, uint32_t y) {
                               return (x / 40) % 2 ? (x * 7 + y * 13) % 3
                                                   : (y / 50) % 3;
                             }))
          .Encode();
  const Ordinary kRuns[] = {
      {"pixtrim", {"-x=2,600", "a.bmp"}},
      {"pixweld", {"-u", "a.bmp", "b.bmp"}},
      {"pixslim", {"a.bmp"}},
  };
  for (const Ordinary& o : kRuns) {
    SCOPED_TRACE(o.tool);
    LargeSources src;
    for (const auto& n : src.names) pixtest::WriteFile(src.dir / n, encoded);
    const long preads = PreadsOf(o, src.dir);
    for (const auto& n : src.names) DateBack(src.dir / n);
    Faults faults =
        Shimmed({"PIXSHIM_FS_STOP_AT=pread:" + std::to_string(preads)});
    int stops = 0;
    // Cut at a page boundary, so that the next byte the decoder asks for
    // lies past the end even where it maps the data: zeros read in the
    // rest of a last page would be taken as ends of rows.
    faults.onStop = [&](pid_t) {
      ++stops;
      const off_t keep = static_cast<off_t>(encoded.size() / 2 / 4096 * 4096);
      ASSERT_EQ(truncate((src.dir / "a.bmp").c_str(), keep), 0);
    };
    const RunResult r = RunTool(o.tool, Command(o), src.dir, faults).result;
    EXPECT_EQ(stops, 1) << "the tool never stopped there";
    EXPECT_EQ(r.status, pixtest::StatusOf(Msg::SourceChanged)) << r.err;
    EXPECT_TRUE(
        EndsWith(r, o.tool, MessageOf(o.tool, Msg::SourceChanged, {"a.bmp"})));
    EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
  }
}

#endif  // PIX_E2E_NATIVE

// ---------------------------------------------------------------------------
// Empty names and names that end in '/'.

TEST(Hardening, EmptyArgumentsAreSkipped) {
  SmallSources src;
  for (const Ordinary& o : kOrdinary) {
    const Reference ref = Undisturbed(o, src.dir);
    const Strings args = Command(o);
    for (std::size_t at = 0; at <= args.size(); ++at) {
      Strings with = args;
      with.insert(with.begin() + static_cast<long>(at), "");
      SCOPED_TRACE(o.tool + ": \"\" as argument " + std::to_string(at + 1));
      const RunResult r = RunTool(o.tool, with, src.dir).result;
      if (o.tool == "pixweld" && at == 0) {
        // pixweld's first argument is its option, whatever it holds.
        const auto refusal = Refusal(o.tool, Msg::InvalidOption);
        EXPECT_EQ(r.status, refusal.status);
        EXPECT_EQ(r.ErrAfterBanner(), refusal.err);
        EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
        src.Tidy();
        continue;
      }
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, ref.run.err);
      EXPECT_TRUE(Made(o.tool, r, src.dir / "out.bmp") == ref.made)
          << "what was made differs from the run without the empty argument";
      EXPECT_EQ(src.dir.List(),
                Writes(o.tool) ? src.With("out.bmp") : src.names)
          << Names(src.dir);
      src.Tidy();
    }
  }
  // An empty argument fills no name: the name left missing is reported.
  struct Missing {
    std::string tool;
    Strings args;
    Msg msg;
  };
  const Missing kMissing[] = {
      {"pixpeek", {""}, Msg::NoSource},
      {"pixpeek", {"-a", ""}, Msg::NoSource},
      {"pixtrim", {"", ""}, Msg::NoSource},
      {"pixtrim", {"f8.bmp", ""}, Msg::NoDestination},
      {"pixtrim", {"", "f8.bmp"}, Msg::NoDestination},
      {"pixweld", {"-r", "", "f8.bmp"}, Msg::NoSecondSource},
      {"pixweld", {"-r", "f8.bmp", "", "f24.bmp"}, Msg::NoDestination},
      {"pixweld", {"-r", "", ""}, Msg::NoSource},
      {"pixslim", {"", ""}, Msg::NoSource},
      {"pixslim", {"f24.bmp", ""}, Msg::NoDestination},
  };
  for (const Missing& c : kMissing) {
    std::string line = c.tool;
    for (const auto& a : c.args) line += " \"" + a + "\"";
    SCOPED_TRACE(line);
    const RunResult r = RunTool(c.tool, c.args, src.dir).result;
    const auto refusal = Refusal(c.tool, c.msg);
    EXPECT_EQ(r.status, refusal.status);
    EXPECT_EQ(r.ErrAfterBanner(), refusal.err);
    EXPECT_EQ(src.dir.List(), src.names) << Names(src.dir);
    src.Tidy();
  }
}

TEST(Hardening, DestinationsEndingInSlashAreRefused) {
  SmallSources src;
  const std::string sub = src.dir / "sub";
  const Strings before = src.With("sub");
  const Strings kSlashed = {"sub/", "missing/", sub + "/", "f8.bmp/", "sub.d/"};
  for (const Ordinary& o : kOrdinary) {
    if (!Writes(o.tool)) continue;
    for (const std::string& dest : kSlashed) {
      SCOPED_TRACE(o.tool + ": destination " + dest);
      ASSERT_TRUE(std::filesystem::create_directory(sub));
      const RunResult r = RunTool(o.tool, Command(o, dest), src.dir).result;
      // pixtrim and pixslim put their result into a directory so named,
      // under the source's name.
      if ((o.tool == "pixtrim" || o.tool == "pixslim") &&
          (dest == "sub/" || dest == sub + "/")) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(src.dir.List(), before) << Names(src.dir);
        EXPECT_TRUE(pixtest::Exists(sub + "/f24.bmp")) << Names(src.dir);
        src.Tidy();
        continue;
      }
      EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantCreate));
      const std::string seen = pixtest::ToolSees(dest, src.dir.path());
      EXPECT_EQ(r.err,
                Banner(o.tool) + MessageOf(o.tool, Msg::CantCreate, {seen}));
      EXPECT_EQ(src.dir.List(), before) << Names(src.dir);
      EXPECT_TRUE(std::filesystem::is_empty(sub))
          << "a file was made in the directory named";
      src.Tidy();
    }
  }
}

// ---------------------------------------------------------------------------
// Header fields that a cut-out must not copy.

TEST(Hardening, CutOutHeaderHasOnePlaneAndNoCountBeyondItsPalette) {
  struct Fields {
    uint16_t bits;
    uint16_t planes;
    uint32_t clrUsed;
    uint32_t clrImportant;
    uint32_t wantUsed;
    uint32_t wantImportant;
  };
  const Fields kFields[] = {
      {8, 30000, 0, 0xFFFFFFFF, 0, 256},
      {8, 0, 300, 7, 256, 7},
      {4, 2, 16, 17, 16, 16},
      {1, 1, 0, 2, 0, 2},
      {24, 30000, 5, 0xFFFFFFFF, 0, 0},
  };
  TempDir dir;
  for (const Fields& f : kFields) {
    SCOPED_TRACE(std::to_string(f.bits) + " bits, biPlanes " +
                 std::to_string(f.planes) + ", biClrUsed " +
                 std::to_string(f.clrUsed) + ", biClrImportant " +
                 std::to_string(f.clrImportant));
    pixtest::TestImage img = pixtest::MakeF(9, 7, f.bits);
    img.ih.biPlanes = f.planes;
    img.ih.biClrUsed = f.clrUsed;
    img.ih.biClrImportant = f.clrImportant;
    pixtest::WriteFile(dir / "src.bmp", img.Encode());
    const RunResult r =
        RunTool("pixtrim", {"-x=1,6", "src.bmp", "out.bmp"}, dir).result;
    ASSERT_EQ(r.status, 0) << r.err;
    pixtest::TestImage cut;
    ASSERT_TRUE(pixtest::DecodeImage(Slurp(dir / "out.bmp"), cut));
    EXPECT_EQ(cut.ih.biPlanes, 1);
    EXPECT_EQ(cut.ih.biClrUsed, f.wantUsed);
    EXPECT_EQ(cut.ih.biClrImportant, f.wantImportant);
    unlink((dir / "out.bmp").c_str());
  }
}

}  // namespace
