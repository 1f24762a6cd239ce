// SPDX-License-Identifier: MIT
// Fault injection on the built tools: writes that fail, a destination that
// cannot be created, allocations that cannot be had (under an address-space
// limit, and each allocation of a run in turn through the preloaded
// allocator), SIGKILL in the middle of a run, and the file systems that the
// preloaded fs shim makes (no anonymous temporaries, no hard links, no
// kernel copy, a destination that appears meanwhile). Whatever happens, the
// destination appears whole or not at all, an existing file is never
// replaced, and nothing else is left in its directory. Every test here
// needs the tools to be POSIX programs (FaultsOnPosix); those with an
// address-space limit or a preloaded library need this build's own tools,
// run natively (FaultsNative).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "bmpfile.hpp"
#include "built_ways.hpp"
#include "expected.hpp"
#include "hostile_run.hpp"
#include "run_checks.hpp"
#include "runner.hpp"
#include "shims.h"

#if defined(PIX_E2E_POSIX_TOOLS)
namespace {

using pixtest::Bytes;
using pixtest::EndsWith;
using pixtest::Joined;
using pixtest::Lines;
using pixtest::Msg;
using pixtest::Names;
using pixtest::Slurp;
using pixtest::TempDir;

const std::vector<std::string> kWriters = {"pixtrim", "pixweld", "pixslim"};

// The command line that makes `dest` from `src`: pixweld attaches the
// source to itself, in `weldOption`'s direction.
std::vector<std::string> Args(const std::string& tool, const std::string& src,
                              const std::string& dest,
                              const std::string& weldOption = "-r") {
  if (tool == "pixweld") return {weldOption, src, src, dest};
  return {src, dest};
}

pixtest::FaultRun RunWriter(const std::string& tool,
                            const std::vector<std::string>& args,
                            const std::string& cwd,
                            pixtest::Faults faults = {}) {
  return pixtest::RunWithFaults(pixtest::ToolPath(tool), args, cwd, faults);
}

// A 24-bit image of `width` x `height` in five colors, in bands that run
// across rows and columns, written straight into its bytes.
Bytes LargeImage(uint32_t width, uint32_t height) {
  pix::BITMAPFILEHEADER fh;
  pix::BITMAPINFOHEADER ih;
  pix::MakeFreshHeader(width, height, pix::BitCount::TwentyFour, fh, ih);
  const auto fhb = pix::EncodeFileHeader(fh);
  const auto ihb = pix::EncodeInfoHeader(ih);
  const uint32_t stride = (3 * width + 3) / 4 * 4;
  Bytes f(54 + uint64_t{stride} * height, 0);
  std::copy(fhb.begin(), fhb.end(), f.begin());
  std::copy(ihb.begin(), ihb.end(), f.begin() + 14);
  const uint32_t colors[] = {0x0000FF, 0xFF0000, 0x00FF00, 0xFFFFFF, 0x808000};
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = &f[54 + uint64_t{stride} * y];
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = colors[(x / 50 + y / 40 + (x > y ? 1 : 0)) % 5];
      row[3 * x] = static_cast<uint8_t>(c);
      row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return f;
}

// Writes `image` as src.bmp in `dir` and makes one reference destination of
// each tool from it, outside `dir`.
struct Fixture {
  TempDir dir;
  TempDir refs;
  std::string src;
  explicit Fixture(const Bytes& image) : src(dir / "src.bmp") {
    pixtest::WriteFile(src, image);
  }
  Bytes Reference(const std::string& tool, const std::string& weld = "-r") {
    const std::string out = refs / (tool + weld + ".bmp");
    if (!pixtest::Exists(out)) {
      const auto r = RunWriter(tool, Args(tool, src, out, weld), refs.path());
      EXPECT_EQ(r.result.status, 0) << tool << ": " << r.result.err;
    }
    return Slurp(out);
  }
};

TEST(FaultsOnPosix, WritesThatFailLeaveNothingBehind) {
  const auto& tools = kWriters;
  // A small image, whose whole destination goes out in the final flush, and
  // one large enough that writes also fail in the middle of the rows.
  long injected = 0;
  for (const Bytes& image : {pixtest::MakeF(33, 21, 8).Encode(),
                             pixtest::MakeF(401, 300, 24).Encode()}) {
    Fixture fx(image);
    for (const auto& tool : tools) {
      const Bytes ref = fx.Reference(tool);
      const rlim_t size = ref.size();
      const std::string dest = fx.dir / "out.bmp";
      for (rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{14}, rlim_t{54},
                           rlim_t{1077}, size / 3, size / 2, size - 1, size}) {
        SCOPED_TRACE(tool + " " + std::to_string(ref.size()) +
                     "-byte destination, file size limit " +
                     std::to_string(limit));
        pixtest::Faults faults;
        faults.fileSize = limit;
        faults.ignoreXfsz = true;
        const auto r =
            RunWriter(tool, Args(tool, fx.src, dest), fx.dir.path(), faults);
        if (limit >= size) {
          EXPECT_EQ(r.result.status, 0) << r.result.err;
          EXPECT_EQ(fx.dir.List(),
                    (std::vector<std::string>{"out.bmp", "src.bmp"}));
          EXPECT_TRUE(Slurp(dest) == ref);
          unlink(dest.c_str());
          continue;
        }
        ++injected;
        EXPECT_EQ(r.result.status, pixtest::StatusOf(Msg::CantWrite));
        EXPECT_TRUE(EndsWith(r.result, tool,
                             pixtest::MessageOf(tool, Msg::CantWrite, {dest})));
        EXPECT_EQ(fx.dir.List(), std::vector<std::string>{"src.bmp"})
            << Names(fx.dir);
      }
    }
  }
  std::cout << "[  FIGURES ] " << injected << " runs with failing writes\n";
}

TEST(FaultsOnPosix, DestinationThatCannotBeCreated) {
  // Root ignores permissions, so there the tool runs as an unprivileged
  // user, who must reach the tool and read the source wherever the checkout
  // lies: both are copied to directories under /tmp that anyone can enter.
  const uid_t nobody = 65534;
  const bool root = geteuid() == 0;
  const bool unprivileged = !root || pixtest::CanRunAs(nobody);
  pixtest::ReachableTools reachable;
  TempDir dir("/tmp");
  chmod(dir.path().c_str(), 0755);
  const std::string src = dir / "src.bmp";
  pixtest::WriteFile(src, pixtest::MakeF(9, 5, 4).Encode());
  chmod(src.c_str(), 0644);
  ASSERT_EQ(mkdir((dir / "ro").c_str(), 0555), 0);
  chmod((dir / "ro").c_str(), 0555);
  const std::vector<std::string> before{"ro", "src.bmp"};
  struct Where {
    std::string name;
    std::string dest;
    bool unwritable;
  };
  const Where wheres[] = {
      {"missing directory", dir / "missing/out.bmp", false},
      {"a file as the directory", dir / "src.bmp/out.bmp", false},
      {"unwritable directory", dir / "ro/out.bmp", true},
  };
  long injected = 0;
  for (const auto& tool : kWriters) {
    for (const auto& w : wheres) {
      SCOPED_TRACE(tool + ": " + w.name);
      if (w.unwritable && !unprivileged) continue;
      pixtest::Faults faults;
      if (w.unwritable && root) faults.user = nobody;
      const auto r = pixtest::RunWithFaults(
          reachable[tool], Args(tool, src, w.dest), dir.path(), faults);
      ++injected;
      EXPECT_EQ(r.result.status, pixtest::StatusOf(Msg::CantCreate))
          << r.result.err;
      EXPECT_TRUE(EndsWith(
          r.result, tool, pixtest::MessageOf(tool, Msg::CantCreate, {w.dest})));
      EXPECT_EQ(dir.List(), before) << Names(dir);
      DIR* ro = opendir((dir / "ro").c_str());
      ASSERT_NE(ro, nullptr);
      int entries = 0;
      while (readdir(ro)) ++entries;
      closedir(ro);
      EXPECT_EQ(entries, 2) << "the unwritable directory is not empty";
    }
  }
  std::cout << "[  FIGURES ] " << injected
            << " runs with a destination that cannot be created\n";
  if (!unprivileged) {
    GTEST_SKIP() << "root here cannot become uid " << nobody
                 << ", so an unwritable directory cannot be shown";
  }
}

#if defined(PIX_E2E_NATIVE)
// An emulator's own memory counts under the limit too: only a tool that
// runs natively has the whole address space to itself.
TEST(FaultsNative, AllocationThatCannotBeHad) {
  if (pixtest::kSanitized) {
    GTEST_SKIP() << "an address-space limit leaves no room for the "
                    "sanitizers' shadow memory";
  }
  const auto& tools = kWriters;
  // 1 bit a pixel at nearly the widest accepted width: a 2 MB row and a
  // 64 MB line of cells, in a file of two rows. The row's pad byte keeps the
  // tools from copying the rows as they are, which needs no row of memory.
  constexpr uint32_t kWidth = (1u << 24) - 8;
  Fixture fx(
      pixtest::MakeImage(kWidth, 2, 1, {0x102030, 0xF0E0D0},
                         [](uint32_t x, uint32_t y) { return (x / 3 + y) % 2; })
          .Encode());
  const std::string dest = fx.dir / "out.bmp";
  for (const auto& tool : tools) {
    // Up and down keep the width: side by side would be too wide.
    const Bytes ref = fx.Reference(tool, "-u");
    int refused = 0, started = 0;
    // From too little to start at all up to enough to finish: every limit
    // between fails some allocation, each one a different one.
    for (rlim_t mb = 2; mb <= 256; mb += 2) {
      SCOPED_TRACE(tool + ": address space limit " + std::to_string(mb) +
                   " MB");
      pixtest::Faults faults;
      faults.addressSpace = mb << 20;
      const auto r = RunWriter(tool, Args(tool, fx.src, dest, "-u"),
                               fx.dir.path(), faults);
      if (!r.started(tool)) {
        EXPECT_EQ(fx.dir.List(), std::vector<std::string>{"src.bmp"});
        continue;
      }
      ++started;
      if (r.result.status == 0) {
        EXPECT_TRUE(Slurp(dest) == ref);
        unlink(dest.c_str());
        break;
      }
      ++refused;
      EXPECT_EQ(r.result.status, pixtest::StatusOf(Msg::NoMemory));
      EXPECT_EQ(r.result.ErrAfterBanner(),
                pixtest::MessageOf(tool, Msg::NoMemory));
      EXPECT_EQ(fx.dir.List(), std::vector<std::string>{"src.bmp"})
          << Names(fx.dir);
    }
    EXPECT_GT(refused, 0) << tool << ": no limit let it start and then fail";
    std::cout << "[  FIGURES ] " << tool << ": " << refused
              << " address-space limits refused with status 14 (of " << started
              << " runs that started)\n";
  }
}
#endif

// Removes the hidden temporaries (".pix" and 8 hex digits) from `names`
// and from `dir`; returns how many there were.
int RemoveHiddenTemporaries(const TempDir& dir,
                            std::vector<std::string>& names) {
  int removed = 0;
  std::erase_if(names, [&](const std::string& name) {
    if (name.size() != 12 || name.rfind(".pix", 0) != 0) return false;
    unlink((dir / name).c_str());
    ++removed;
    return true;
  });
  return removed;
}

TEST(FaultsOnPosix, KilledRunsLeaveNothingOrTheWholeDestination) {
  const auto& tools = kWriters;
  Fixture fx(LargeImage(4000, 3000));
#if defined(PIX_PLATFORM_LINUX)
  // The temporary is anonymous: a kill leaves nothing.
  constexpr bool kNamedTemporary = false;
  const int probe = open(fx.dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) {
    GTEST_SKIP() << "no anonymous temporary files on " << fx.dir.path()
                 << ": a kill may leave a hidden named one";
  }
  close(probe);
#else
  // The portable build's temporary has a name from the start, which a kill
  // may leave behind: one hidden file at most, and never a partial
  // destination.
  constexpr bool kNamedTemporary = true;
#endif
  std::random_device rd;
  const unsigned seed = rd();
  std::mt19937 random(seed);
  SCOPED_TRACE("random seed " + std::to_string(seed));
  const std::string dest = fx.dir / "out.bmp";
  for (const auto& tool : tools) {
    const Bytes ref = fx.Reference(tool);
    // How long a whole run takes here, so that the kills spread over it.
    const auto timed = RunWriter(tool, Args(tool, fx.src, dest), fx.dir.path());
    ASSERT_EQ(timed.result.status, 0);
    unlink(dest.c_str());
    const int span = std::max(20, static_cast<int>(timed.seconds * 1250));
    int killed = 0, whole = 0, temporaries = 0;
    for (int k = 0; k < 10; ++k) {
      pixtest::Faults faults;
      faults.killAfterMs = std::uniform_int_distribution<int>(0, span)(random);
      SCOPED_TRACE(tool + ": SIGKILL after " +
                   std::to_string(faults.killAfterMs) + " ms");
      const auto r =
          RunWriter(tool, Args(tool, fx.src, dest), fx.dir.path(), faults);
      if (r.result.status == 128 + SIGKILL) {
        ++killed;
      } else {
        EXPECT_EQ(r.result.status, 0) << r.result.err;
      }
      auto names = fx.dir.List();
      if (kNamedTemporary) {
        const int left = RemoveHiddenTemporaries(fx.dir, names);
        EXPECT_LE(left, 1) << "more than one temporary";
        if (left > 0) {
          EXPECT_EQ(r.result.status, 128 + SIGKILL)
              << "a run that was not killed left its temporary";
        }
        temporaries += left;
      }
      if (names.size() == 2) {
        ++whole;
        EXPECT_EQ(names, (std::vector<std::string>{"out.bmp", "src.bmp"}));
        EXPECT_TRUE(Slurp(dest) == ref) << "a partial destination";
        unlink(dest.c_str());
      } else {
        EXPECT_EQ(names, std::vector<std::string>{"src.bmp"}) << Names(fx.dir);
      }
    }
    std::cout << "[  FIGURES ] " << tool << ": 10 kills within " << span
              << " ms: " << killed << " ended the run, " << whole
              << " runs left the whole destination";
    if (kNamedTemporary) std::cout << ", " << temporaries << " a temporary";
    std::cout << "\n";
  }
}

#if defined(PIX_E2E_NATIVE)
// ---------------------------------------------------------------------------
// Every allocation refused in turn, through the preloaded allocator.

// What the allocation shim tells of a run (see shims.h); allocations is -1
// when it wrote nothing.
struct AllocReport {
  long allocations = -1;
  long refused = -1;
  int textSeen = -1;
};

AllocReport ReadAllocReport(const std::string& path) {
  const Bytes b = Slurp(path);
  const std::string text(b.begin(), b.end());
  AllocReport r;
  if (std::sscanf(text.c_str(), "allocations %ld refused %ld text-seen %d",
                  &r.allocations, &r.refused, &r.textSeen) != 3) {
    return AllocReport{};
  }
  return r;
}

// The sources of the allocation runs: an asymmetric 8-bit and 24-bit
// picture, a 4-bit one whose palette differs from the 8-bit one's, a
// tall 1-bit one whose every color shows in its first row (pixslim then
// shows the stars of the rows left at once), and a run-length encoded one
// (pixpeek's verdict decodes it).
const std::pair<const char*, Bytes> kAllocSources[] = {
    {"f8.bmp", pixtest::MakeF(9, 5, 8).Encode()},
    {"f24.bmp", pixtest::MakeF(9, 5, 24).Encode()},
    {"g4.bmp", pixtest::MakeImage(
                   9, 5, 4, {0x102030, 0xA0B0C0, 0x00FF00, 0x7F7F7F, 0x123456},
                   [](uint32_t x, uint32_t y) { return (x * 3 + y) % 5; })
                   .Encode()},
    {"tall1.bmp", pixtest::MakeF(9, 120, 1).Encode()},
    {"r8.bmp", pixtest::RunLengthEncoded(pixtest::MakeF(9, 5, 8)).Encode()},
    // A name that holds the characters of a pattern, taken as it is here
    // and only after the expansion has looked at it.
    {"p*t?.bmp", pixtest::MakeF(9, 5, 24).Encode()},
};

// A run on those sources, in their directory; the writers make out.bmp.
struct AllocCase {
  std::string tool;
  std::vector<std::string> args;
  // The source whose bytes the standard input gives ("-"), if any.
  std::string input = "";
};
const AllocCase kAllocCases[] = {
    {"pixpeek", {"-a", "f8.bmp"}},
    {"pixpeek", {"f24.bmp"}},
    {"pixpeek", {"--json", "-a", "f8.bmp", "r8.bmp"}},
    {"pixpeek", {"--verbose", "-p", "r8.bmp", "g4.bmp"}},
    {"pixpeek", {"-h", "f8.bmp", "p*t?.bmp"}},
    {"pixtrim", {"-x=1,6", "-y=1,3", "f8.bmp", "out.bmp"}},
    {"pixtrim", {"f24.bmp", "out.bmp"}},
    {"pixweld", {"-r", "f8.bmp", "g4.bmp", "out.bmp"}},
    {"pixweld", {"-u", "g4.bmp", "f24.bmp", "out.bmp"}},
    {"pixslim", {"f8.bmp", "out.bmp"}},
    {"pixslim", {"f24.bmp", "out.bmp"}},
    {"pixslim", {"tall1.bmp", "out.bmp"}},
    // The standard streams: the copy's buffer, and the standard output.
    {"pixpeek", {"--verbose", "-"}, "r8.bmp"},
    {"pixtrim", {"-x=1,6", "-", "-"}, "f8.bmp"},
    {"pixweld", {"-r", "f8.bmp", "-", "out.bmp"}, "g4.bmp"},
    {"pixslim", {"-", "-"}, "f24.bmp"},
    // The destination's options: encoded rows, their temporary and the
    // widened rows.
    {"pixtrim", {"--rle", "-x=1,6", "f8.bmp", "out.bmp"}},
    {"pixslim", {"--rle", "--bits=8", "g4.bmp", "out.bmp"}},
    {"pixweld", {"--rle", "--opaque", "-u", "f8.bmp", "f8.bmp", "-"}},
};

// `faults` with the standard input of `c`, read from `dir`.
pixtest::Faults WithInput(const AllocCase& c, const TempDir& dir,
                          pixtest::Faults faults = {}) {
  if (!c.input.empty()) {
    const Bytes bytes = Slurp(dir / c.input);
    faults.streams.input = std::string(bytes.begin(), bytes.end());
  }
  return faults;
}

// `text` on one line, control characters as C escapes.
std::string Escaped(const std::string& text) {
  std::string s;
  for (const char c : text) {
    s += c == '\n' ? "\\n" : c == '\b' ? "\\b" : std::string(1, c);
  }
  return s;
}

std::string CaseName(const AllocCase& c) {
  std::string s = c.tool;
  for (const auto& a : c.args) s += " " + a;
  return s;
}

// What a run made: pixpeek's report, or a writer's destination (on the
// standard output for "-").
Bytes Made(const AllocCase& c, const pixtest::RunResult& r,
           const TempDir& dir) {
  if (c.tool == "pixpeek" || c.args.back() == "-") {
    return Bytes(r.out.begin(), r.out.end());
  }
  return Slurp(dir / "out.bmp");
}

// A run of `c` with the allocation shim and `knobs`; the report is read
// and removed.
pixtest::RunResult RunAlloc(const AllocCase& c, const TempDir& dir,
                            const TempDir& scratch,
                            std::vector<std::string> knobs,
                            AllocReport& report) {
  const std::string reportPath = scratch / "report";
  unlink(reportPath.c_str());
  pixtest::Faults faults;
  faults.preload = {pixtest::kAllocShim};
  faults.env = std::move(knobs);
  faults.env.push_back("PIXSHIM_ALLOC_REPORT=" + reportPath);
  const auto run =
      RunWriter(c.tool, c.args, dir.path(), WithInput(c, dir, faults));
  report = ReadAllocReport(reportPath);
  return run.result;
}

TEST(FaultsNative, EveryAllocationRefusedInTurn) {
  if (pixtest::kSanitized) {
    GTEST_SKIP() << "AddressSanitizer's allocator replaces malloc, so the "
                    "allocation shim cannot be preloaded";
  }
  TempDir dir, scratch;
  std::vector<std::string> sources;
  for (const auto& [name, bytes] : kAllocSources) {
    pixtest::WriteFile(dir / name, bytes);
    sources.push_back(name);
  }
  std::sort(sources.begin(), sources.end());
  std::vector<std::string> withDest = sources;
  withDest.push_back("out.bmp");
  std::sort(withDest.begin(), withDest.end());

  long runs = 0;
  for (const AllocCase& c : kAllocCases) {
    const std::string what = CaseName(c);
    SCOPED_TRACE(what);
    const auto plain =
        RunWriter(c.tool, c.args, dir.path(), WithInput(c, dir)).result;
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Bytes ref = Made(c, plain, dir);
    unlink((dir / "out.bmp").c_str());

    AllocReport counted;
    const auto count = RunAlloc(c, dir, scratch, {}, counted);
    ASSERT_EQ(count.status, 0) << count.err;
    ASSERT_TRUE(Made(c, count, dir) == ref) << "the shim changed the run";
    unlink((dir / "out.bmp").c_str());
    ASSERT_GT(counted.allocations, 0) << "the shim counted nothing";
    ASSERT_EQ(counted.refused, 0);

    // Every n from the first allocation in main to one past the last, each
    // ending the run as a whole: what went wrong where.
    std::string faults;
    for (long n = 1; n <= counted.allocations + 1; ++n, ++runs) {
      AllocReport report;
      const auto r =
          RunAlloc(c, dir, scratch,
                   {"PIXSHIM_ALLOC_FAIL_FROM=" + std::to_string(n)}, report);
      const Bytes made = Made(c, r, dir);
      const auto names = dir.List();
      unlink((dir / "out.bmp").c_str());
      std::string p;
      if (n <= counted.allocations && report.refused <= 0)
        p += " no allocation was refused;";
      if (r.status >= 128) {
        const bool banner = r.err.rfind(pixtest::Banner(c.tool), 0) == 0;
        p += " ended by signal " + std::to_string(r.status - 128) + ", " +
             (banner ? "after the banner: \"" + Escaped(r.ErrAfterBanner())
                     : "no banner: \"" + Escaped(r.err)) +
             "\";";
      } else if (r.status == 0) {
        if (!(made == ref)) p += " a destination that differs;";
        if (names !=
            (c.tool == "pixpeek" || c.args.back() == "-" ? sources : withDest))
          p += " directory holds " + Joined(names) + ";";
      } else {
        if (r.status != pixtest::StatusOf(Msg::NoMemory))
          p += " status " + std::to_string(r.status) + ";";
        if (!EndsWith(r, c.tool, pixtest::MessageOf(c.tool, Msg::NoMemory)))
          p += " error stream \"" + Escaped(r.err) + "\";";
        if (names != sources) p += " directory holds " + Joined(names) + ";";
        // The report goes out as it is made; what came out must be its
        // beginning (the standard output's too).
        if ((c.tool == "pixpeek" || c.args.back() == "-") &&
            std::string(ref.begin(), ref.end()).rfind(r.out, 0) != 0)
          p += " a report that is not the whole one's beginning;";
      }
      if (n == counted.allocations + 1 && r.status != 0)
        p += " no allocation refused, yet it failed;";
      if (!p.empty())
        faults += "\n  from allocation " + std::to_string(n) + ":" + p;
    }
    EXPECT_TRUE(faults.empty())
        << what << " (" << counted.allocations << " allocations):" << faults;
  }
  std::cout << "[  FIGURES ] " << runs
            << " runs with one allocation after another refused\n";
}

TEST(FaultsNative, PixslimAllocatesNothingOnceItsProgressBegins) {
  if (pixtest::kSanitized) {
    GTEST_SKIP() << "AddressSanitizer's allocator replaces malloc, so the "
                    "allocation shim cannot be preloaded";
  }
  TempDir dir, scratch;
  for (const auto& [name, bytes] : kAllocSources)
    pixtest::WriteFile(dir / name, bytes);
  for (const AllocCase& c : kAllocCases) {
    if (c.tool != "pixslim") continue;
    SCOPED_TRACE(CaseName(c));
    const auto plain =
        RunWriter(c.tool, c.args, dir.path(), WithInput(c, dir)).result;
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Bytes ref = Made(c, plain, dir);
    unlink((dir / "out.bmp").c_str());
    AllocReport report;
    const auto r =
        RunAlloc(c, dir, scratch, {"PIXSHIM_ALLOC_FAIL_AFTER=Analyze"}, report);
    EXPECT_EQ(report.textSeen, 1) << "the shim did not see the progress line";
    EXPECT_EQ(report.refused, 0) << "allocations after the progress began";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, plain.err);
    EXPECT_TRUE(Made(c, r, dir) == ref) << "a destination that differs";
    unlink((dir / "out.bmp").c_str());
  }
}

// `image` with the 32-bit field at `offset` set to `value`.
Bytes With32(Bytes image, std::size_t offset, uint32_t value) {
  pix::Store32(&image[offset], value);
  return image;
}

// A `bits`-bit image of `width` x 1 pixels, every byte 0.
Bytes BlankRow(uint32_t width, uint16_t bits) {
  pix::BITMAPFILEHEADER fh;
  pix::BITMAPINFOHEADER ih;
  pix::MakeFreshHeader(width, 1, pixtest::Bits(bits), fh, ih);
  Bytes f(fh.bfSize, 0);
  const auto fhb = pix::EncodeFileHeader(fh);
  const auto ihb = pix::EncodeInfoHeader(ih);
  std::copy(fhb.begin(), fhb.end(), f.begin());
  std::copy(ihb.begin(), ihb.end(), f.begin() + 14);
  return f;
}

// A refusal allocates nothing, so that no allocation can turn it into
// status 14: with every allocation refused from where the run reaches the
// check that refuses, the refusal is reported as it is. Where that is, a
// reference run shows, which fails at the step before the check and
// allocates nothing after it: the refused run must make no allocation
// more. The names are long enough that a copy of one would allocate.
TEST(FaultsNative, ARefusalNeedsNoMemory) {
  if (pixtest::kSanitized) {
    GTEST_SKIP() << "AddressSanitizer's allocator replaces malloc, so the "
                    "allocation shim cannot be preloaded";
  }
  const std::string narrow = "a-source-of-a-negative-width.bmp",
                    shortHeader = "a-source-with-a-7-byte-header.bmp",
                    threeBits = "a-source-of-three-bits-a-pixel.bmp",
                    wide = "a-source-half-as-wide-as-too-wide.bmp",
                    thin = "a-source-one-pixel-wide.bmp",
                    missing = "a-source-that-is-not-there.bmp",
                    good = "a-source-that-passes-the-checks.bmp",
                    out = "a-destination-too-large-to-write.bmp";
  const Bytes f8 = pixtest::MakeF(9, 5, 8).Encode();
  TempDir dir, scratch;
  pixtest::WriteFile(dir / narrow, With32(f8, 18, static_cast<uint32_t>(-3)));
  pixtest::WriteFile(dir / shortHeader, With32(f8, 14, 7));
  Bytes bits3 = f8;
  pix::Store16(&bits3[28], 3);
  pixtest::WriteFile(dir / threeBits, bits3);
  pixtest::WriteFile(dir / good, f8);
  // Side by side, two rows of 2^23 + 1 pixels are wider than 2^24.
  pixtest::WriteFile(dir / wide, BlankRow((1u << 23) + 1, 1));
  pixtest::WriteFile(dir / thin, BlankRow(1, 1));
  const auto sources = dir.List();

  const struct {
    std::string tool;
    std::vector<std::string> refused;
    std::string name, reason;
    std::vector<std::string> reference;
    int referenceStatus;
  } cases[] = {
      {"pixtrim",
       {narrow, "out.bmp"},
       narrow,
       "width -3",
       {missing, "out.bmp"},
       2},
      {"pixslim",
       {shortHeader, "out.bmp"},
       shortHeader,
       "info header of 7 bytes",
       {missing, "out.bmp"},
       2},
      {"pixweld",
       {"-r", good, threeBits, "out.bmp"},
       threeBits,
       "3 bits per pixel",
       {"-r", good, missing, "out.bmp"},
       2},
      {"pixweld",
       {"-r", wide, wide, out},
       out,
       "destination too large",
       {"-u", wide, thin, out},
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CaseName({c.tool, c.refused}));
    AllocReport before;
    const auto ref = RunAlloc({c.tool, c.reference}, dir, scratch, {}, before);
    ASSERT_EQ(ref.status, c.referenceStatus) << ref.err;
    ASSERT_GT(before.allocations, 0);
    AllocReport report;
    const auto r = RunAlloc(
        {c.tool, c.refused}, dir, scratch,
        {"PIXSHIM_ALLOC_FAIL_FROM=" + std::to_string(before.allocations + 1)},
        report);
    const pixtest::Answer want =
        pixtest::Refusal(c.tool, Msg::Unsupported, {c.name, c.reason});
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(r.ErrAfterBanner(), want.err);
    EXPECT_EQ(report.allocations, before.allocations)
        << "the refusal allocated";
    EXPECT_EQ(dir.List(), sources);
  }
}

// ---------------------------------------------------------------------------
// The ways a destination is put in place, forced through the fs shim.

// A way the file system makes the destination appear, and the calls of the
// shim's trace that it gives (kernel copies left out).
struct Placing {
  const char* name;
  std::vector<std::string> knobs;
  std::vector<std::string> calls;
};

// Runs every writer through each of `placings` on two sources, plainly and
// with the destination appearing just before the last call of the way
// (which must then refuse it): the calls traced are the way's, a kernel
// copy is tried where the rows allow it if `kernelCopies`, and never
// otherwise, and the directory holds the destination (or the file that
// appeared) and the source alone. Returns how many runs there were.
long RunPlacings(const std::vector<Placing>& placings, bool kernelCopies) {
  TempDir scratch;
  // A small picture whose rows are built in memory, and 24-bit rows without
  // pad and with more than 256 colors, which every writer copies file to
  // file (pixweld stacking the picture on itself).
  struct Source {
    const char* name;
    Bytes bytes;
    bool kernelCopy;
  };
  const Source kSources[] = {
      {"8-bit picture", pixtest::MakeF(9, 5, 8).Encode(), false},
      {"rows copied as they are",
       pixtest::MakeImage(4, 70, 24, {},
                          [](uint32_t x, uint32_t y) {
                            return (y * 4 + x) * 0x010203u & 0xFFFFFF;
                          })
           .Encode(),
       true},
  };
  const std::string raceText = PIXSHIM_RACE_TEXT;
  long runs = 0;
  for (const Source& source : kSources) {
    TempDir dir;
    const std::string src = dir / "src.bmp", dest = dir / "out.bmp";
    pixtest::WriteFile(src, source.bytes);
    for (const auto& tool : kWriters) {
      const auto args = Args(tool, src, dest, "-u");
      const auto plain = RunWriter(tool, args, dir.path());
      EXPECT_EQ(plain.result.status, 0) << plain.result.err;
      const Bytes ref = Slurp(dest);
      unlink(dest.c_str());
      for (const Placing& placing : placings) {
        for (const bool race : {false, true}) {
          SCOPED_TRACE(tool + " on " + source.name + ": " + placing.name +
                       (race ? ", the destination appearing meanwhile" : ""));
          ++runs;
          const std::string trace = scratch / "trace";
          unlink(trace.c_str());
          pixtest::Faults faults;
          faults.preload = {pixtest::kFsShim};
          faults.env = placing.knobs;
          faults.env.push_back("PIXSHIM_FS_TRACE=" + trace);
          if (race) faults.env.push_back("PIXSHIM_FS_RACE=" + dest);
          const auto r = RunWriter(tool, args, dir.path(), faults).result;

          // The way taken is the one asked for, and a kernel copy was tried
          // where the rows allow it.
          auto calls = placing.calls;
          if (race) calls.insert(calls.end() - 1, "race");
          std::vector<std::string> seen, copies;
          for (const auto& line : Lines(trace)) {
            (line.rfind("copy_file_range", 0) == 0 ? copies : seen)
                .push_back(line);
          }
          EXPECT_EQ(Joined(seen), Joined(calls));
          if (source.kernelCopy && kernelCopies) {
            const bool refused =
                std::count(placing.knobs.begin(), placing.knobs.end(),
                           "PIXSHIM_FS_NO_COPY=1") != 0;
            const std::string copy =
                refused ? "copy_file_range refused" : "copy_file_range";
            EXPECT_FALSE(copies.empty()) << "no kernel copy was tried";
            for (const auto& c : copies) EXPECT_EQ(c, copy);
          } else if (!kernelCopies) {
            EXPECT_EQ(Joined(copies), "") << "a kernel copy was tried";
          }

          EXPECT_EQ(dir.List(),
                    (std::vector<std::string>{"out.bmp", "src.bmp"}))
              << Names(dir);
          const Bytes made = Slurp(dest);
          if (race) {
            const auto refusal =
                pixtest::Refusal(tool, Msg::DestinationExists, {dest});
            EXPECT_EQ(r.status, refusal.status) << r.err;
            EXPECT_TRUE(EndsWith(r, tool, refusal.err));
            EXPECT_TRUE(std::string(made.begin(), made.end()) == raceText)
                << "the file that appeared was replaced";
          } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(made == ref) << "a destination that differs";
          }
          unlink(dest.c_str());
        }
      }
    }
  }
  return runs;
}

#if defined(PIX_PLATFORM_LINUX)
TEST(FaultsNative, EveryWayTheDestinationIsPutInPlaceOnLinux) {
  const std::vector<Placing> placings = {
      {"anonymous temporary, linked", {}, {"tmpfile", "linkat"}},
      {"hidden named temporary, linked",
       {"PIXSHIM_FS_NO_TMPFILE=1"},
       {"tmpfile refused", "create hidden", "link"}},
      {"hidden named temporary renamed, no hard links",
       {"PIXSHIM_FS_NO_TMPFILE=1", "PIXSHIM_FS_NO_LINK=1"},
       {"tmpfile refused", "create hidden", "link refused", "renameat2"}},
      {"anonymous temporary, kernel copy refused",
       {"PIXSHIM_FS_NO_COPY=1"},
       {"tmpfile", "linkat"}},
  };
  // Where the file system itself has no anonymous temporaries, the ways
  // that start with one cannot be shown here.
  TempDir probeDir;
  const int probe =
      open(probeDir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool anonymous = probe >= 0;
  if (anonymous) close(probe);
  std::vector<Placing> shown;
  for (const Placing& p : placings) {
    if (anonymous || p.calls.front() != "tmpfile") shown.push_back(p);
  }
  const long runs = RunPlacings(shown, pix::built_ways::kKernelCopies);
  std::cout << "[  FIGURES ] " << runs
            << " runs through the ways a destination is put in place\n";
  if (!anonymous) {
    GTEST_SKIP() << "no anonymous temporary files on " << probeDir.path()
                 << ": the ways that start with one were left out";
  }
}
#endif

#if defined(PIX_PLATFORM_POSIX)
// The portable build tries no anonymous temporary and no kernel copy;
// without hard links it creates the destination's name, refusing an
// existing one, and copies the temporary into it.
TEST(FaultsNative, EveryWayTheDestinationIsPutInPlaceWithPosixCalls) {
  const std::vector<Placing> placings = {
      {"hidden named temporary, linked", {}, {"create hidden", "link"}},
      {"no hard links: the name created and the temporary copied into it",
       {"PIXSHIM_FS_NO_LINK=1"},
       {"create hidden", "link refused", "create"}},
  };
  const long runs = RunPlacings(placings, false);
  std::cout << "[  FIGURES ] " << runs
            << " runs through the ways a destination is put in place\n";
}
#endif

#endif  // PIX_E2E_NATIVE

}  // namespace
#endif  // PIX_E2E_POSIX_TOOLS
