// Fault injection on the built writing tools: writes that fail, a
// destination that cannot be created, an allocation that cannot be had, and
// SIGKILL in the middle of a run. Whatever happens, the destination appears
// whole or not at all, and nothing else is left in its directory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "hostile_run.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::TempDir;

const char* const kWriters[] = {"pixtrim", "pixweld", "pixslim"};

// The writing tools that are built, with a note for each one that is not.
std::vector<std::string> BuiltWriters() {
  std::vector<std::string> tools;
  for (const char* t : kWriters) {
    if (access(pixtest::ToolPath(t).c_str(), X_OK) == 0) {
      tools.push_back(t);
    } else {
      std::cout << "[  NOTE    ] " << t << " is not built yet: skipped\n";
    }
  }
  return tools;
}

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

// The error stream after the banner, with pixslim's progress lines (which
// come before a failure in the conversion pass) left out.
std::string Message(const pixtest::RunResult& r) {
  std::string err = r.ErrAfterBanner();
  for (const char* pass : {"Analyze : ", "Convert : "}) {
    if (err.rfind(pass, 0) == 0) err = err.substr(err.find('\n') + 1);
  }
  return err;
}

std::string Names(const TempDir& dir) {
  std::string s;
  for (const auto& n : dir.List()) s += " " + n;
  return s;
}

// The whole file at `path`, read in large blocks (the support helper reads
// byte by byte, too slow for the large destinations here under the
// sanitizers); empty when it cannot be read.
Bytes Slurp(const std::string& path) {
  Bytes bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  std::vector<uint8_t> block(1 << 20);
  for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;)
    bytes.insert(bytes.end(), block.begin(), block.begin() + n);
  close(fd);
  return bytes;
}

// A 24-bit image of `width` x `height` in five colors, in bands that run
// across rows and columns, written straight into its bytes.
Bytes LargeImage(uint32_t width, uint32_t height) {
  pix::BITMAPFILEHEADER fh;
  pix::BITMAPINFOHEADER ih;
  pix::MakeFreshHeader(width, height, 24, fh, ih);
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

TEST(Faults, WritesThatFailLeaveNothingBehind) {
  const auto tools = BuiltWriters();
  if (tools.empty()) GTEST_SKIP() << "no writing tool is built yet";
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
        EXPECT_EQ(r.result.status, 255);
        EXPECT_EQ(Message(r.result), "Can't Write " + dest + " !!\n");
        EXPECT_EQ(fx.dir.List(), std::vector<std::string>{"src.bmp"})
            << Names(fx.dir);
      }
    }
  }
  std::cout << "[  FIGURES ] " << injected << " runs with failing writes\n";
}

TEST(Faults, DestinationThatCannotBeCreated) {
  const auto tools = BuiltWriters();
  if (tools.empty()) GTEST_SKIP() << "no writing tool is built yet";
  Fixture fx(pixtest::MakeF(9, 5, 4).Encode());
  ASSERT_EQ(mkdir((fx.dir / "ro").c_str(), 0555), 0);
  chmod((fx.dir / "ro").c_str(), 0555);
  // Root ignores permissions, so there the tool runs as an unprivileged
  // user, who must reach and read the source.
  const uid_t nobody = 65534;
  const bool root = geteuid() == 0;
  chmod(fx.dir.path().c_str(), 0755);
  chmod(fx.src.c_str(), 0644);
  const std::vector<std::string> before{"ro", "src.bmp"};
  struct Where {
    std::string name;
    std::string dest;
    bool unwritable;
  };
  const Where wheres[] = {
      {"missing directory", fx.dir / "missing/out.bmp", false},
      {"a file as the directory", fx.dir / "src.bmp/out.bmp", false},
      {"unwritable directory", fx.dir / "ro/out.bmp", true},
  };
  long injected = 0;
  for (const auto& tool : tools) {
    for (const auto& w : wheres) {
      SCOPED_TRACE(tool + ": " + w.name);
      pixtest::Faults faults;
      if (w.unwritable && root) faults.user = nobody;
      const auto r =
          RunWriter(tool, Args(tool, fx.src, w.dest), fx.dir.path(), faults);
      if (w.unwritable && root && r.result.status == 126) {
        std::cout << "[  SKIPPED ] " << tool << ": " << w.name
                  << ": cannot run as an unprivileged user here\n";
        continue;
      }
      ++injected;
      EXPECT_EQ(r.result.status, 17) << r.result.err;
      EXPECT_EQ(Message(r.result), "Can't Create " + w.dest + " !!\n");
      EXPECT_EQ(fx.dir.List(), before) << Names(fx.dir);
      DIR* ro = opendir((fx.dir / "ro").c_str());
      ASSERT_NE(ro, nullptr);
      int entries = 0;
      while (readdir(ro)) ++entries;
      closedir(ro);
      EXPECT_EQ(entries, 2) << "the unwritable directory is not empty";
    }
  }
  std::cout << "[  FIGURES ] " << injected
            << " runs with a destination that cannot be created\n";
}

TEST(Faults, AllocationThatCannotBeHad) {
  if (pixtest::kSanitized) {
    GTEST_SKIP() << "an address-space limit leaves no room for the "
                    "sanitizers' shadow memory";
  }
  const auto tools = BuiltWriters();
  if (tools.empty()) GTEST_SKIP() << "no writing tool is built yet";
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
      EXPECT_EQ(r.result.status, 14);
      EXPECT_EQ(r.result.ErrAfterBanner(), "Can Not allocate memory !!\n");
      EXPECT_EQ(fx.dir.List(), std::vector<std::string>{"src.bmp"})
          << Names(fx.dir);
    }
    EXPECT_GT(refused, 0) << tool << ": no limit let it start and then fail";
    std::cout << "[  FIGURES ] " << tool << ": " << refused
              << " address-space limits refused with status 14 (of " << started
              << " runs that started)\n";
  }
}

TEST(Faults, KilledRunsLeaveNothingOrTheWholeDestination) {
  const auto tools = BuiltWriters();
  if (tools.empty()) GTEST_SKIP() << "no writing tool is built yet";
  Fixture fx(LargeImage(4000, 3000));
  const int probe = open(fx.dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) {
    GTEST_SKIP() << "no anonymous temporary files on " << fx.dir.path()
                 << ": a kill may leave a hidden named one";
  }
  close(probe);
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
    int killed = 0, whole = 0;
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
      const auto names = fx.dir.List();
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
              << " runs left the whole destination\n";
  }
}

}  // namespace
