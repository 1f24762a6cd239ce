// SPDX-License-Identifier: MIT
// --replace and --sync on the writing tools: a destination that exists is
// replaced by the same bytes a run into a new name makes, the source
// itself among them, with the old file's mode; what a rename would cut off
// (a symbolic link, a file of several names) and a directory are refused
// with nothing changed; an unwritable folder keeps the old file; a failure
// or a signal at each step of the placing leaves the old file whole until
// the rename and never a temporary; and the syncs come in their order, as
// the fs shim traces them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "e2e_tools.hpp"
#include "expected.hpp"
#include "run_checks.hpp"
#include "runner.hpp"

#if defined(PIX_E2E_POSIX_TOOLS)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostile_run.hpp"
#endif

namespace {

using pixtest::Bytes;
using pixtest::EndsWith;
using pixtest::Joined;
using pixtest::Lines;
using pixtest::Msg;
using pixtest::Names;
using pixtest::Slurp;
using pixtest::TempDir;

using Strings = std::vector<std::string>;

const Strings kWriters = {"pixtrim", "pixweld", "pixslim"};

// The command line that makes `dest` from `src` with the options `options`
// in front: pixtrim cuts, pixweld attaches the source to itself.
Strings Args(const std::string& tool, const Strings& options,
             const std::string& src, const std::string& dest) {
  Strings args = options;
  if (tool == "pixtrim") args.push_back("-x=1,20");
  if (tool == "pixweld") args.insert(args.end(), {"-r", src});
  args.insert(args.end(), {src, dest});
  return args;
}

// A source whose every writer makes a file that differs from it.
Bytes Source() { return pixtest::MakeF(33, 21, 24).Encode(); }

// What each writer makes of Source() into a new name.
Bytes Reference(const std::string& tool) {
  TempDir dir;
  pixtest::WriteFile(dir / "src.bmp", Source());
  const auto r =
      pixtest::RunTool(tool, Args(tool, {}, "src.bmp", "new.bmp"), dir.path());
  EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
  return Slurp(dir / "new.bmp");
}

TEST(Replace, InPlaceMakesWhatARunIntoANewNameMakes) {
  const Bytes old = pixtest::MakeF(9, 5, 8).Encode();
  struct Case {
    const char* what;
    Strings options;
    std::string dest;  // "src.bmp": the source replaced by its own result
    bool exists;
  };
  const Case cases[] = {
      {"an existing file replaced", {"--replace"}, "out.bmp", true},
      {"the source replaced", {"--replace"}, "src.bmp", true},
      {"--replace and --sync, options after the names too",
       {"--sync", "--replace"},
       "out.bmp",
       true},
      {"--replace into a new name", {"--replace"}, "out.bmp", false},
      {"--sync into a new name", {"--sync"}, "out.bmp", false},
  };
  for (const auto& tool : kWriters) {
    const Bytes ref = Reference(tool);
    for (const Case& c : cases) {
      SCOPED_TRACE(tool + ": " + c.what);
      TempDir dir;
      pixtest::WriteFile(dir / "src.bmp", Source());
      if (c.exists && c.dest != "src.bmp") {
        pixtest::WriteFile(dir / c.dest, old);
      }
#if defined(PIX_E2E_POSIX_TOOLS)
      // The old file's mode goes to the new one; a new name gets the
      // mode of a plain create.
      const mode_t mask = umask(022);
      umask(mask);
      const mode_t mode = c.exists ? 0604 : 0666 & ~mask;
      if (c.exists) chmod((dir / c.dest).c_str(), mode);
      // Root may give the new file the old one's owner and group; others
      // keep their own, as the old file is theirs too.
      const uid_t owner = geteuid() == 0 && c.exists ? 65534 : geteuid();
      const gid_t group = geteuid() == 0 && c.exists ? 65534 : getegid();
      if (c.exists) chown((dir / c.dest).c_str(), owner, group);
#endif
      const auto r = pixtest::RunTool(
          tool, Args(tool, c.options, "src.bmp", c.dest), dir.path());
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(Slurp(dir / c.dest) == ref) << "a destination that differs";
      Strings names = {"src.bmp"};
      if (c.dest != "src.bmp") names.insert(names.begin(), c.dest);
      EXPECT_EQ(dir.List(), names) << Names(dir);
#if defined(PIX_E2E_POSIX_TOOLS)
      struct stat st;
      ASSERT_EQ(stat((dir / c.dest).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(st.st_uid, owner);
      EXPECT_EQ(st.st_gid, group);
#endif
    }
  }
}

TEST(Replace, OptionsAsTheToolsReadThem) {
  TempDir dir;
  pixtest::WriteFile(dir / "src.bmp", Source());
  const Bytes before = Slurp(dir / "src.bmp");
  struct Case {
    Strings options;
    std::string dest;
    std::optional<Msg> refusal;  // none where the run succeeds
  };
  const Case cases[] = {
      // Without --replace an existing file stays refused.
      {{}, "src.bmp", Msg::DestinationExists},
      {{"--sync"}, "src.bmp", Msg::DestinationExists},
      // The options take no value.
      {{"--replace=yes"}, "src.bmp", Msg::InvalidOption},
      {{"--sync="}, "src.bmp", Msg::InvalidOption},
      {{"--replaced"}, "src.bmp", Msg::UnknownLongOption},
      // Nothing to replace on the standard output: accepted.
      {{"--replace", "--sync"}, "-", std::nullopt},
  };
  for (const auto& tool : kWriters) {
    for (const Case& c : cases) {
      std::string what = tool;
      for (const auto& o : c.options) what += " " + o;
      SCOPED_TRACE(what + " into " + c.dest);
      const auto r = pixtest::RunTool(
          tool, Args(tool, c.options, "src.bmp", c.dest), dir.path());
      if (!c.refusal) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == Reference(tool));
      } else {
        const auto want = *c.refusal == Msg::DestinationExists
                              ? pixtest::Refusal(tool, *c.refusal, {c.dest})
                              : pixtest::Refusal(tool, *c.refusal);
        EXPECT_EQ(r.status, want.status) << r.err;
        EXPECT_EQ(r.ErrAfterBanner(), want.err);
      }
      EXPECT_EQ(dir.List(), Strings{"src.bmp"}) << Names(dir);
      EXPECT_TRUE(Slurp(dir / "src.bmp") == before);
    }
  }
}

#if defined(PIX_E2E_POSIX_TOOLS)
// The entries of `dir` with what each holds: its bytes, or where it links.
std::vector<std::pair<std::string, std::string>> Contents(const TempDir& dir) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& name : dir.List()) {
    const std::string path = dir / name;
    struct stat st;
    lstat(path.c_str(), &st);
    std::string held;
    if (S_ISLNK(st.st_mode)) {
      char target[256];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      held = "-> " + std::string(target, n > 0 ? n : 0);
    } else if (S_ISREG(st.st_mode)) {
      const Bytes b = Slurp(path);
      held = std::string(b.begin(), b.end()) + " links " +
             std::to_string(st.st_nlink);
    } else {
      held = "(directory)";
    }
    all.emplace_back(name, held);
  }
  return all;
}

TEST(ReplaceOnPosix, WhatARenameWouldCutOffIsRefused) {
  struct Case {
    const char* what;
    std::string dest;
  };
  const Case cases[] = {
      {"a symbolic link to a file", "link.bmp"},
      {"a dangling symbolic link", "dangling.bmp"},
      {"a file with a second hard link", "old.bmp"},
      {"the second name of that file", "second.bmp"},
      {"a directory", "folder.bmp"},
  };
  for (const auto& tool : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tool + ": " + c.what);
      TempDir dir;
      pixtest::WriteFile(dir / "src.bmp", Source());
      pixtest::WriteFile(dir / "old.bmp", pixtest::MakeF(9, 5, 8).Encode());
      ASSERT_EQ(link((dir / "old.bmp").c_str(), (dir / "second.bmp").c_str()),
                0);
      ASSERT_EQ(symlink("src.bmp", (dir / "link.bmp").c_str()), 0);
      ASSERT_EQ(symlink("gone.bmp", (dir / "dangling.bmp").c_str()), 0);
      ASSERT_EQ(mkdir((dir / "folder.bmp").c_str(), 0755), 0);
      const auto before = Contents(dir);
      const auto r = pixtest::RunTool(
          tool, Args(tool, {"--replace"}, "src.bmp", c.dest), dir.path());
      const auto want =
          pixtest::Refusal(tool, Msg::DestinationExists, {c.dest});
      EXPECT_EQ(r.status, want.status) << r.err;
      EXPECT_EQ(r.ErrAfterBanner(), want.err);
      EXPECT_TRUE(Contents(dir) == before) << Names(dir);
    }
  }
}

TEST(ReplaceOnPosix, UnwritableFolderKeepsTheOldFile) {
  // Root ignores permissions, so there the tool runs as an unprivileged
  // user, from copies of the tools and sources that user can reach.
  const uid_t nobody = 65534;
  const bool root = geteuid() == 0;
  if (root && !pixtest::CanRunAs(nobody)) {
    GTEST_SKIP() << "root here cannot become uid " << nobody
                 << ", so an unwritable folder cannot be shown";
  }
  pixtest::ReachableTools reachable;
  TempDir dir("/tmp");
  chmod(dir.path().c_str(), 0755);
  const std::string ro = dir / "ro";
  ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
  pixtest::WriteFile(ro + "/src.bmp", Source());
  const Bytes old = pixtest::MakeF(9, 5, 8).Encode();
  pixtest::WriteFile(ro + "/out.bmp", old);
  // The files are the user's to write, the folder is not.
  for (const char* name : {"/src.bmp", "/out.bmp"}) {
    chmod((ro + name).c_str(), 0666);
  }
  chmod(ro.c_str(), 0555);
  for (const auto& tool : kWriters) {
    for (const std::string dest : {"out.bmp", "src.bmp"}) {
      SCOPED_TRACE(tool + " --replace into " + dest);
      const Bytes before = Slurp(ro + "/" + dest);
      pixtest::Faults faults;
      if (root) faults.user = nobody;
      const auto r = pixtest::RunWithFaults(
          reachable[tool], Args(tool, {"--replace"}, "src.bmp", dest), ro,
          faults);
      EXPECT_EQ(r.result.status, pixtest::StatusOf(Msg::CantCreate))
          << r.result.err;
      EXPECT_TRUE(EndsWith(r.result, tool,
                           pixtest::MessageOf(tool, Msg::CantCreate, {dest})));
      EXPECT_TRUE(Slurp(ro + "/" + dest) == before);
      Strings left;
      for (const auto& entry : std::filesystem::directory_iterator(ro)) {
        left.push_back(entry.path().filename().string());
      }
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, (Strings{"out.bmp", "src.bmp"}));
    }
  }
  chmod(ro.c_str(), 0755);
}

#if defined(PIX_E2E_NATIVE)
TEST(ReplaceNative, EveryStepInterruptedLeavesTheOldFileOrTheNewOne) {
  enum class Left { Old, New };
  struct Step {
    const char* what;
    std::string knob;  // PIXSHIM_FS_FAIL or PIXSHIM_FS_STOP_AT
    bool stop;         // a SIGTERM at the stop, else the call fails
    int status;        // 128 + SIGTERM where the signal ends the run
    Left left;
  };
  const int killed = 128 + SIGTERM,
            cantWrite = pixtest::StatusOf(Msg::CantWrite);
  const Step steps[] = {
      {"the data sync fails", "fdatasync", false, cantWrite, Left::Old},
      {"the mode cannot be set", "fchmod", false, cantWrite, Left::Old},
      {"the owner cannot be set", "fchown", false, cantWrite, Left::Old},
      {"the owner may not be set", "fchown:EPERM", false, 0, Left::New},
      {"the rename fails", "rename", false, cantWrite, Left::Old},
      // Past the rename the new file stays; the failure is still told.
      {"the folder sync fails", "fsync", false, cantWrite, Left::New},
      // Before the placing begins a signal ends the run; once it has begun
      // the signals wait, and the run ends whole.
      {"a signal before the first write", "write:1", true, killed, Left::Old},
      {"a signal before the owner is set", "before:fchown", true, 0, Left::New},
      {"a signal before the data sync", "before:fdatasync", true, 0, Left::New},
      {"a signal before the rename", "before:rename", true, 0, Left::New},
      {"a signal after the rename", "placed", true, 0, Left::New},
      {"a signal before the folder sync", "before:fsync", true, 0, Left::New},
  };
  TempDir scratch;
  const Bytes old = pixtest::MakeF(9, 5, 8).Encode();
  for (const auto& tool : kWriters) {
    const Bytes ref = Reference(tool);
    for (const std::string dest : {"out.bmp", "src.bmp"}) {
      for (const Step& step : steps) {
        SCOPED_TRACE(tool + " --replace into " + dest + ": " + step.what);
        TempDir dir;
        pixtest::WriteFile(dir / "src.bmp", Source());
        if (dest != "src.bmp") pixtest::WriteFile(dir / dest, old);
        const Bytes before = Slurp(dir / dest);
        const Strings names = dir.List();
        const std::string trace = scratch / "trace";
        unlink(trace.c_str());
        pixtest::Faults faults;
        faults.preload = {pixtest::kFsShim};
        faults.env = {"PIXSHIM_FS_TRACE=" + trace,
                      (step.stop ? "PIXSHIM_FS_STOP_AT=" : "PIXSHIM_FS_FAIL=") +
                          step.knob};
        faults.noCoreDump = true;
        int stops = 0;
        Bytes atStop;
        faults.onStop = [&](pid_t pid) {
          ++stops;
          atStop = Slurp(dir / dest);
          kill(pid, SIGTERM);
        };
        const auto r =
            pixtest::RunWithFaults(pixtest::ToolPath(tool),
                                   Args(tool, {"--replace"}, "src.bmp", dest),
                                   dir.path(), faults)
                .result;
        EXPECT_EQ(r.status, step.status) << r.err;
        if (step.status == cantWrite) {
          EXPECT_TRUE(EndsWith(
              r, tool, pixtest::MessageOf(tool, Msg::CantWrite, {dest})));
        }
        EXPECT_TRUE(Slurp(dir / dest) ==
                    (step.left == Left::Old ? before : ref))
            << "the name holds neither file";
        EXPECT_EQ(dir.List(), names) << "left behind:" << Names(dir);
        if (step.stop) {
          EXPECT_EQ(stops, 1) << "the tool never stopped there";
          // Up to the rename the old file is what the name holds.
          const bool renamed =
              step.knob == "placed" || step.knob == "before:fsync";
          EXPECT_TRUE(atStop == (renamed ? ref : before));
        } else {
          const std::string call = step.knob.substr(0, step.knob.find(':'));
          const Strings calls = Lines(trace);
          EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end())
              << "no " << call << " was made: " << Joined(calls);
        }
      }
    }
  }
}

TEST(ReplaceNative, TheDataSyncComesBeforeTheNameAndTheFolderSyncAfter) {
  struct Way {
    const char* what;
    Strings options;
    Strings knobs;
    bool exists;  // the destination is there before the run
    Strings calls;
  };
  const Way ways[] = {
#if defined(PIX_PLATFORM_LINUX)
    {"--sync, an anonymous temporary",
     {"--sync"},
     {},
     false,
     {"tmpfile", "fdatasync", "linkat", "fsync"}},
    {"--sync, a hidden named temporary linked",
     {"--sync"},
     {"PIXSHIM_FS_NO_TMPFILE=1"},
     false,
     {"tmpfile refused", "create hidden", "fdatasync", "link", "fsync"}},
    {"--sync, a hidden named temporary renamed",
     {"--sync"},
     {"PIXSHIM_FS_NO_TMPFILE=1", "PIXSHIM_FS_NO_LINK=1"},
     false,
     {"tmpfile refused", "create hidden", "fdatasync", "link refused",
      "renameat2", "fsync"}},
#else
    {"--sync, a hidden named temporary linked",
     {"--sync"},
     {},
     false,
     {"create hidden", "fdatasync", "link", "fsync"}},
    {"--sync, the new name created and the temporary copied into it",
     {"--sync"},
     {"PIXSHIM_FS_NO_LINK=1"},
     false,
     {"create hidden", "fdatasync", "link refused", "create", "fdatasync",
      "fsync"}},
#endif
    {"--replace over a file",
     {"--replace"},
     {},
     true,
     {"create hidden", "fchown", "fchmod", "fdatasync", "rename", "fsync"}},
    {"--replace and --sync into a new name",
     {"--replace", "--sync"},
     {},
     false,
     {"create hidden", "fdatasync", "rename", "fsync"}},
  };
  TempDir scratch;
  for (const auto& tool : kWriters) {
    const Bytes ref = Reference(tool);
    for (const Way& way : ways) {
      SCOPED_TRACE(tool + ": " + way.what);
      TempDir dir;
      pixtest::WriteFile(dir / "src.bmp", Source());
      if (way.exists) {
        pixtest::WriteFile(dir / "out.bmp", pixtest::MakeF(9, 5, 8).Encode());
      }
      const std::string trace = scratch / "trace";
      unlink(trace.c_str());
      pixtest::Faults faults;
      faults.preload = {pixtest::kFsShim};
      faults.env = way.knobs;
      faults.env.push_back("PIXSHIM_FS_TRACE=" + trace);
      const auto r =
          pixtest::RunWithFaults(pixtest::ToolPath(tool),
                                 Args(tool, way.options, "src.bmp", "out.bmp"),
                                 dir.path(), faults)
              .result;
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(Slurp(dir / "out.bmp") == ref);
      Strings calls = Lines(trace);
      std::erase_if(calls, [](const std::string& call) {
        return call.rfind("copy_file_range", 0) == 0;
      });
      EXPECT_EQ(Joined(calls), Joined(way.calls));
    }
  }
}
TEST(ReplaceNative, AFailedSyncOfANewFileLeavesNothing) {
  struct Way {
    const char* what;
    Strings knobs;
  };
  const Way ways[] = {
      {"the file system's temporary", {}},
      {"a hidden named temporary", {"PIXSHIM_FS_NO_TMPFILE=1"}},
      {"a hidden named temporary, no hard links",
       {"PIXSHIM_FS_NO_TMPFILE=1", "PIXSHIM_FS_NO_LINK=1"}},
  };
  for (const auto& tool : kWriters) {
    for (const Way& way : ways) {
      for (const std::string call : {"fdatasync", "fsync"}) {
        SCOPED_TRACE(tool + " --sync, " + way.what + ": " + call + " fails");
        TempDir dir;
        pixtest::WriteFile(dir / "src.bmp", Source());
        pixtest::Faults faults;
        faults.preload = {pixtest::kFsShim};
        faults.env = way.knobs;
        faults.env.push_back("PIXSHIM_FS_FAIL=" + call);
        const auto r =
            pixtest::RunWithFaults(pixtest::ToolPath(tool),
                                   Args(tool, {"--sync"}, "src.bmp", "out.bmp"),
                                   dir.path(), faults)
                .result;
        EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantWrite)) << r.err;
        EXPECT_TRUE(EndsWith(
            r, tool, pixtest::MessageOf(tool, Msg::CantWrite, {"out.bmp"})));
        EXPECT_EQ(dir.List(), Strings{"src.bmp"}) << Names(dir);
      }
    }
  }
}
#endif  // PIX_E2E_NATIVE
#endif  // PIX_E2E_POSIX_TOOLS

}  // namespace
