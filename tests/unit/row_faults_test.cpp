// SPDX-License-Identifier: MIT
// The faults that the writers' rows meet, in one table: each way a writer
// moves rows (a stretch of the file copied as it is, or rows read and
// written through the buffers), with a destination that cannot grow or a
// source that delivers less than it held when it was opened, must end with
// the error that names the failing side.
#include <fcntl.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cut.hpp"
#include "destination.hpp"
#include "ranges.hpp"
#include "rows_helpers.hpp"
#include "runner.hpp"
#include "source.hpp"
#include "weld_fixture.hpp"

namespace pix {
namespace {

using pixtest::Bytes;
using pixtest::TempDir;

// A writer run on the sources at `paths` into `out`; `fault` runs once the
// sources are open and the destination is created, right before the rows.
// Gives the error of the rows (or of the commit) and the failing source.
using Writer =
    std::function<Err(const std::string paths[2], const std::string& out,
                      const std::function<void()>& fault, unsigned& failed)>;

// pixtrim's rows of the cut-out `range` of source 1.
Writer Trim(CropRange range) {
  return [range](const std::string paths[2], const std::string& out,
                 const std::function<void()>& fault, unsigned& failed) {
    failed = 0;
    Source src;
    EXPECT_EQ(OpenSources({{src, paths[0]}}, SourceUse::Crop).err, Err::Ok);
    CropRange r = range;
    EXPECT_EQ(FitRange(src.geometry(), r), Err::Ok);
    Destination dst;
    EXPECT_EQ(dst.Prepare(
                  out, RowStride(r.width(), src.geometry().bits()).value_or(0)),
              Err::Ok);
    EXPECT_EQ(dst.Create(), Err::Ok);
    fault();
    const Err err = WriteCut(src.rows(), r, dst);
    return err == Err::Ok ? dst.Commit() : err;
  };
}

// pixweld's rows of both sources joined in direction `a`.
Writer Join(weld::Attach a) {
  return [a](const std::string paths[2], const std::string& out,
             const std::function<void()>& fault, unsigned& failed) {
    const Welded w = Weld(paths, a, out, fault);
    failed = w.failed;
    return w.err;
  };
}

// The destination's copy of all stored rows of source 1.
Writer CopyAll() {
  return [](const std::string paths[2], const std::string& out,
            const std::function<void()>& fault, unsigned& failed) {
    failed = 0;
    Source src;
    EXPECT_EQ(OpenSources({{src, paths[0]}}, SourceUse::Convert).err, Err::Ok);
    Destination dst;
    EXPECT_EQ(dst.Prepare(out), Err::Ok);
    EXPECT_EQ(dst.Create(), Err::Ok);
    fault();
    src.rows().SeekRow(0, src.geometry().height());
    const Err err = dst.CopyRows(src.rows(), src.geometry().height());
    return err == Err::Ok ? dst.Commit() : err;
  };
}

enum class Fault { DestinationFull, SourceShrinks };

#if defined(_WIN32)
// Windows reads its sources, never maps them: a source that shrinks shows
// as a short read.
bool MappedFaultsGiveTheirPage(const TempDir&) { return true; }
#else
// The page whose access ended in the SIGBUS of MappedFaultsGiveTheirPage.
volatile std::uintptr_t gFaultPage = 0;

// Whether a read past the end of a mapped file that was cut short raises a
// SIGBUS that gives the page it touched, which the row reader's handler
// maps zeros over. The kernel does; qemu-user (7.2, s390x) gives an address
// whose two 32-bit halves are swapped, and the reader then cannot tell the
// fault for its own. Tried in a child, which no handler of the tests
// outlives.
bool MappedFaultsGiveTheirPage(const TempDir& dir) {
  const std::string path = dir / "probe";
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (page <= 0 || fd < 0 || ftruncate(fd, 4 * page) != 0) _exit(2);
    void* base = mmap(nullptr, 4 * page, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED || ftruncate(fd, page) != 0) _exit(2);
    const auto* bytes = static_cast<const volatile uint8_t*>(base);
    gFaultPage = reinterpret_cast<std::uintptr_t>(bytes + 2 * page);
    struct sigaction action {};
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = [](int, siginfo_t* info, void*) {
      const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
      _exit(at - at % static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) ==
                    gFaultPage
                ? 0
                : 1);
    };
    sigaction(SIGBUS, &action, nullptr);
    (void)bytes[2 * page];
    _exit(3);
  }
  int ws = 0;
  return waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}
#endif

// A destination is made full by a file size limit, which Windows lacks.
#if defined(PIX_PLATFORM_WINDOWS)
constexpr Fault kFaults[] = {Fault::SourceShrinks};
#else
constexpr Fault kFaults[] = {Fault::DestinationFull, Fault::SourceShrinks};
#endif

TEST(RowFaults, EachFailureNamesItsSide) {
  std::mt19937 rng(9);
  const bool shrinks = MappedFaultsGiveTheirPage(TempDir());
  bool leftOut = false;
  // 24-bit rows without pad: copied as a stretch of the file where the
  // writer keeps whole rows; 8-bit rows of one palette, which stack as
  // they are too.
  const Bytes f24 = pixtest::RandomRows(rng, 3000, 40, 24);
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < 256; ++i) palette.push_back(i * 0x10101);
  const Bytes f8 = pixtest::RandomRows(rng, 3000, 40, 8, 0, palette);
  const struct {
    const char* writer;
    const char* transfer;
    Writer run;
    const Bytes* second;
  } ways[] = {
      {"pixtrim", "whole rows, a stretch of the file", Trim({}), &f24},
      {"pixtrim", "a middle block, row by row", Trim({100, 2000, 3, 30}), &f24},
      {"pixweld", "stacked, a stretch of each file", Join(weld::kUp), &f8},
      {"pixweld", "stacked, rows built", Join(weld::kDown), &f24},
      {"pixweld", "side by side", Join(weld::kRight), &f8},
      {"row copy", "a stretch of the file", CopyAll(), &f24},
  };
  for (const auto& way : ways) {
    for (const Fault fault : kFaults) {
      for (unsigned side = 0; side < 2; ++side) {
        const bool two = std::string(way.writer) == "pixweld";
        if (side == 1 && (!two || fault == Fault::DestinationFull)) continue;
        if (fault == Fault::SourceShrinks && !shrinks) {
          leftOut = true;
          continue;
        }
        SCOPED_TRACE(std::string(way.writer) + ", " + way.transfer + ", " +
                     (fault == Fault::DestinationFull
                          ? "destination full"
                          : "source " + std::to_string(side + 1) + " shrinks"));
        TempDir dir;
        const std::string paths[2] = {dir / "1.bmp", dir / "2.bmp"};
        pixtest::WriteFile(paths[0], way.second == &f8 && two ? f8 : f24);
        pixtest::WriteFile(paths[1], *way.second);
        unsigned failed = 9;
        Err err = Err::Ok;
        if (fault == Fault::DestinationFull) {
#if !defined(PIX_PLATFORM_WINDOWS)
          pixtest::FileSizeLimit limit(100000);
          err = way.run(
              paths, dir / "out.bmp", [] {}, failed);
          EXPECT_EQ(err, Err::CantWrite);
#endif
        } else {
          err = way.run(
              paths, dir / "out.bmp",
              [&] {
                std::error_code ec;
                std::filesystem::resize_file(paths[side], 20000, ec);
                ASSERT_FALSE(ec) << ec.message();
              },
              failed);
          EXPECT_EQ(err, Err::SourceChanged);
          EXPECT_EQ(failed, side);
        }
        // A failed destination leaves nothing behind.
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"1.bmp", "2.bmp"}));
      }
    }
  }
  if (leftOut) {
    GTEST_SKIP() << "the sources that shrink were left out: a SIGBUS here "
                    "does not give the page of the access (an emulator's "
                    "fault), so no reader can take it for its own";
  }
}

}  // namespace
}  // namespace pix
