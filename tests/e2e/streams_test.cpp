// SPDX-License-Identifier: MIT
// End-to-end tests of the standard streams: "-" as a source reads the
// standard input, as the destination writes the standard output, and a
// source that can be read only in order (a pipe, a FIFO, a device) is
// first copied into an unnamed file in $TMPDIR. Every run through the
// streams must give the bytes of the same run on files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bmpfile.hpp"
#include "e2e_tools.hpp"
#include "expected.hpp"
#include "hostile_run.hpp"
#include "run_checks.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::Faults;
using pixtest::Msg;
using pixtest::RunResult;
using pixtest::Streams;
using pixtest::TempDir;
using pixtest::TestImage;
using Strings = std::vector<std::string>;

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A picture of `image`'s geometry and bit count with other pixels, so that
// a join shows which source went where.
TestImage Other(const TestImage& image) {
  const uint32_t width = static_cast<uint32_t>(image.ih.biWidth);
  const uint32_t height = static_cast<uint32_t>(image.ih.biHeight);
  const uint16_t bits = image.ih.biBitCount;
  const uint32_t colors = bits <= 8 ? 1u << bits : 0;
  return pixtest::MakeImage(width, height, bits, image.palette,
                            [&](uint32_t x, uint32_t y) {
                              const uint32_t v = x * 7 + y * 3;
                              return colors ? v % colors : 0x10305u * (v % 251);
                            });
}

// A run of `tool` in `dir` with $TMPDIR set to `tmp`, the standard streams
// `streams`, and the further `faults`.
RunResult RunIn(const std::string& tool, const Strings& args,
                const std::string& dir, const std::string& tmp,
                const Streams& streams, Faults faults = {}) {
  // Windows programs under wine take their temporary folder from the Wine
  // prefix, and wine itself keeps its server under $TMPDIR: there the tools
  // use the prefix's folder, which tests/windows/smoke.sh looks at.
  if (!pixtest::ToolsOnWindows()) faults.env.push_back("TMPDIR=" + tmp);
  faults.streams = streams;
  return pixtest::RunWithFaults(pixtest::ToolPath(tool), args, dir, faults)
      .result;
}

Streams Piped(const Bytes& bytes) {
  Streams s;
  s.input = Text(bytes);
  return s;
}

// The sources: larger than the copy's 256 KB chunk and than a pipe holds
// (8 and 24 bits), run-length data, and a small 1-bit image.
struct Sources {
  std::vector<TestImage> images{
      pixtest::MakeF(701, 500, 8), pixtest::MakeF(401, 300, 24),
      pixtest::RunLengthEncoded(pixtest::MakeF(97, 61, 8)),
      pixtest::MakeF(33, 20, 1)};
};

// One command line on files, a.bmp the source that the standard input
// stands for, b.bmp a second source and out.bmp the destination, and the
// same command through the streams.
struct Command {
  std::string tool;
  Strings onFiles;
  Strings onStreams;
};

const Command kCommands[] = {
    {"pixslim", {"a.bmp", "out.bmp"}, {"-", "-"}},
    {"pixslim", {"--", "a.bmp", "out.bmp"}, {"--", "-", "-"}},
    {"pixtrim", {"-x=0,9", "a.bmp", "out.bmp"}, {"-x=0,9", "-", "-"}},
    {"pixtrim", {"a.bmp", "out.bmp"}, {"-", "-"}},
    {"pixtrim", {"-y=3,", "a.bmp", "out.bmp"}, {"-", "-y=3,", "--", "-"}},
    {"pixweld", {"-r", "a.bmp", "b.bmp", "out.bmp"}, {"-r", "-", "b.bmp", "-"}},
    {"pixweld", {"-d", "b.bmp", "a.bmp", "out.bmp"}, {"-d", "b.bmp", "-", "-"}},
    {"pixweld",
     {"-l", "a.bmp", "b.bmp", "out.bmp"},
     {"-l", "--", "-", "b", "-"}},
};

// Run-length encoded destinations, whose codes go through a temporary of
// their own (so not in kCommands, which no temporary folder stops).
const Command kEncodedCommands[] = {
    {"pixslim", {"--rle", "a.bmp", "out.bmp"}, {"--rle", "-", "-"}},
    {"pixtrim",
     {"-x=1,", "--rle", "a.bmp", "out.bmp"},
     {"-x=1,", "--rle", "-", "-"}},
    {"pixweld",
     {"--rle", "-d", "b.bmp", "a.bmp", "out.bmp"},
     {"-d", "b.bmp", "-", "--rle", "-"}},
};

TEST(Streams, EveryToolThroughTheStreamsWritesWhatItWritesOnFiles) {
  const Sources sources;
  int compared = 0;
  for (const TestImage& image : sources.images) {
    const Bytes a = image.Encode();
    const Bytes b = Other(image).Encode();
    std::vector<Command> commands(std::begin(kCommands), std::end(kCommands));
    commands.insert(commands.end(), std::begin(kEncodedCommands),
                    std::end(kEncodedCommands));
    for (const Command& c : commands) {
      SCOPED_TRACE(c.tool + " " + ::testing::PrintToString(c.onStreams) + ", " +
                   std::to_string(image.ih.biBitCount) + " bits, " +
                   std::to_string(a.size()) + " bytes");
      TempDir files, streamed, tmp;
      for (const TempDir* dir : {&files, &streamed}) {
        pixtest::WriteFile(*dir / "b.bmp", b);
      }
      pixtest::WriteFile(files / "a.bmp", a);
      const RunResult onFiles =
          pixtest::RunTool(c.tool, c.onFiles, files.path());
      const RunResult onStreams =
          RunIn(c.tool, c.onStreams, streamed.path(), tmp.path(), Piped(a));
      EXPECT_EQ(onStreams.status, onFiles.status) << onStreams.err;
      // The names shown are "-" in place of a.bmp and out.bmp.
      EXPECT_EQ(onStreams.err,
                Replaced(Replaced(onFiles.err, "a.bmp", "-"), "out.bmp", "-"));
      if (onFiles.status == 0) {
        ++compared;
        EXPECT_TRUE(Text(pixtest::Slurp(files / "out.bmp")) == onStreams.out)
            << "the standard output differs from the file ("
            << onStreams.out.size() << " bytes)";
      }
      EXPECT_EQ(streamed.List(), Strings{"b.bmp"});
      EXPECT_EQ(tmp.List(), Strings{}) << "the copy was left behind";
    }
  }
  EXPECT_GT(compared, 20);
}

TEST(Streams, PixpeekReportsTheStandardInput) {
  TempDir dir, tmp;
  const Bytes a = pixtest::MakeF(97, 61, 8).Encode();
  pixtest::WriteFile(dir / "a.bmp", a);
  const struct {
    Strings onFile;
    Strings onStream;
  } cases[] = {
      {{"a.bmp"}, {"-"}},
      {{"-a", "--verbose", "a.bmp"}, {"-a", "--verbose", "-"}},
      {{"--json", "-p", "--", "a.bmp"}, {"--json", "-p", "--", "-"}},
      {{"a.bmp", "a.bmp"}, {"-", "a.bmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.onStream));
    const RunResult onFile = pixtest::RunTool("pixpeek", c.onFile, dir.path());
    const RunResult onStream =
        RunIn("pixpeek", c.onStream, dir.path(), tmp.path(), Piped(a));
    ASSERT_EQ(onFile.status, 0) << onFile.err;
    EXPECT_EQ(onStream.status, 0) << onStream.err;
    // The JSON object and the heading of the first name name it "-".
    std::string expected = onFile.out;
    for (const char* shown : {"\"a.bmp\"", "==> a.bmp <=="}) {
      const std::string name = shown;
      const auto at = expected.find(name);
      if (at != std::string::npos) {
        expected.replace(at, name.size(), Replaced(name, "a.bmp", "-"));
      }
    }
    EXPECT_EQ(onStream.out, expected);
    EXPECT_EQ(onStream.err, onFile.err);
  }
  EXPECT_EQ(tmp.List(), Strings{});
}

#if defined(PIX_E2E_POSIX_TOOLS)
// Writes bytes into a FIFO from a thread of the test, as the program before
// it in a pipeline would: its open waits for the tool's.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, const Bytes& bytes)
      : path_(path), thread_([this, path, bytes] {
          const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
          for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
          }
          if (fd >= 0) close(fd);
          done_ = true;
        }) {}
  // A writer whose FIFO no tool opened, or read to its end, still waits:
  // the test opens the other end and drains it until the thread is done.
  ~FifoWriter() {
    const int fd = done_ ? -1 : open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    while (fd >= 0 && !done_) {
      pollfd ready{fd, POLLIN, 0};
      char block[65536];
      if (poll(&ready, 1, 50) > 0 && read(fd, block, sizeof block) < 0 &&
          errno != EAGAIN) {
        break;
      }
    }
    thread_.join();
    if (fd >= 0) close(fd);
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A FIFO, /dev/stdin and the /dev/fd/N of a pipe are read as "-" is: whole,
// through their copy (POSIX names of the streams).
TEST(StreamsOnPosix, PipesAndDevicesGivenByNameAreReadLikeTheStandardInput) {
  signal(SIGPIPE, SIG_IGN);  // a writer whose reader is gone fails quietly
  const Bytes a = pixtest::MakeF(701, 500, 8).Encode();
  TempDir files;
  pixtest::WriteFile(files / "a.bmp", a);
  const RunResult slim =
      pixtest::RunTool("pixslim", {"a.bmp", "out.bmp"}, files.path());
  ASSERT_EQ(slim.status, 0) << slim.err;
  const Bytes slimmed = pixtest::Slurp(files / "out.bmp");
  const RunResult peek =
      pixtest::RunTool("pixpeek", {"-a", "a.bmp"}, files.path());
  ASSERT_EQ(peek.status, 0) << peek.err;
  {
    SCOPED_TRACE("a FIFO by name");
    TempDir dir, tmp;
    ASSERT_EQ(mkfifo((dir / "in.bmp").c_str(), 0600), 0);
    {
      FifoWriter writer(dir / "in.bmp", a);
      const RunResult r =
          RunIn("pixslim", {"in.bmp", "out.bmp"}, dir.path(), tmp.path(), {});
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_TRUE(pixtest::Slurp(dir / "out.bmp") == slimmed);
    {
      FifoWriter writer(dir / "in.bmp", a);
      const RunResult r =
          RunIn("pixpeek", {"-a", "in.bmp"}, dir.path(), tmp.path(), {});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, peek.out);
    }
    {
      // What the FIFO gives is checked as a file's bytes are.
      FifoWriter writer(dir / "in.bmp", Bytes{'M', 'B', 0});
      const RunResult r =
          RunIn("pixtrim", {"in.bmp", "-"}, dir.path(), tmp.path(), {});
      const pixtest::Answer no =
          pixtest::Refusal("pixtrim", Msg::NotBmp, {"in.bmp"});
      EXPECT_EQ(r.status, no.status);
      EXPECT_EQ(r.ErrAfterBanner(), no.err);
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(tmp.List(), Strings{});
  }
  for (const char* name : {"/dev/stdin", "/dev/fd/0"}) {
    SCOPED_TRACE(name);
    TempDir dir, tmp;
    const RunResult r = RunIn("pixslim", {"--quiet", name, "-"}, dir.path(),
                              tmp.path(), Piped(a));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == Text(slimmed));
    EXPECT_EQ(tmp.List(), Strings{});
    EXPECT_EQ(dir.List(), Strings{});
  }
}
#endif  // PIX_E2E_POSIX_TOOLS

// A standard input that is a regular file is read where it lies, without a
// copy: a temporary folder that does not exist stops no such run.
TEST(Streams, AStandardInputThatIsAFileIsReadInPlace) {
  const Bytes a = pixtest::MakeF(401, 300, 24).Encode();
  TempDir files;
  pixtest::WriteFile(files / "a.bmp", a);
  const Bytes b = Other(pixtest::MakeF(401, 300, 24)).Encode();
  pixtest::WriteFile(files / "b.bmp", b);
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.tool + " " + ::testing::PrintToString(c.onStreams));
    TempDir dir;
    pixtest::WriteFile(dir / "b.bmp", b);
    const RunResult onFiles = pixtest::RunTool(c.tool, c.onFiles, files.path());
    ASSERT_EQ(onFiles.status, 0) << onFiles.err;
    const Bytes expected = pixtest::Slurp(files / "out.bmp");
    ASSERT_EQ(unlink((files / "out.bmp").c_str()), 0);
    Streams s;
    s.inputPath = files / "a.bmp";
    const RunResult r =
        RunIn(c.tool, c.onStreams, dir.path(), dir / "no-such-folder", s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == Text(expected));
    // Both ends regular files: the standard output too is written in place,
    // by the kernel's copies where the tool makes them.
    s.outputPath = dir / "stdout";
    const RunResult toFile =
        RunIn(c.tool, c.onStreams, dir.path(), dir / "no-such-folder", s);
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_TRUE(pixtest::Slurp(dir / "stdout") == expected);
    EXPECT_EQ(dir.List(), (Strings{"b.bmp", "stdout"}));
  }
}

// The standard input can be read only once: pixweld and pixpeek refuse a
// second "-" before they read anything; a lone "-" before pixweld's
// direction stays an invalid option.
TEST(Streams, TheStandardInputIsOneSourceAtMost) {
  TempDir dir, tmp;
  const Bytes a = pixtest::MakeF(9, 5, 8).Encode();
  const struct {
    std::string tool;
    Strings args;
  } cases[] = {
      {"pixweld", {"-r", "-", "-", "out.bmp"}},
      {"pixweld", {"-u", "-", "--", "-", "-"}},
      {"pixweld", {"-", "-r", "a.bmp", "b.bmp"}},
      {"pixpeek", {"-", "-a", "--", "-"}},
      {"pixpeek", {"--json", "-", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + ::testing::PrintToString(c.args));
    const RunResult r = RunIn(c.tool, c.args, dir.path(), tmp.path(), Piped(a));
    const pixtest::Answer no = pixtest::Refusal(c.tool, Msg::InvalidOption);
    EXPECT_EQ(r.status, no.status);
    EXPECT_EQ(r.ErrAfterBanner(), no.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.List(), Strings{});
    EXPECT_EQ(tmp.List(), Strings{});
  }
}

#if defined(PIX_E2E_POSIX_TOOLS)
// The ways a stream's copy fails: a temporary folder that is missing or no
// folder, or a full one (a file size limit stands for the full disk). Each is
// status 255 naming the folder; nothing is written, and nothing left. The
// folder is given as $TMPDIR and the disk filled by a file size limit, both
// POSIX means.
TEST(StreamsOnPosix, ACopyThatCannotBeMadeOrWrittenNamesTheTemporaryFolder) {
  const Bytes a = pixtest::MakeF(701, 500, 8).Encode();
  const Bytes b = Other(pixtest::MakeF(701, 500, 8)).Encode();
  const struct {
    std::string tool;
    Strings args;
  } commands[] = {
      {"pixslim", {"-", "out.bmp"}},          {"pixtrim", {"-x=3", "-", "-"}},
      {"pixweld", {"-d", "b.bmp", "-", "-"}}, {"pixpeek", {"-"}},
      {"pixpeek", {"--json", "-"}},
  };
  using Fault = pixtest::TempFault;
  for (const Fault fault : pixtest::kTempFaults) {
    for (const auto& c : commands) {
      SCOPED_TRACE(c.tool + " " + ::testing::PrintToString(c.args) +
                   (fault == Fault::Missing    ? ", a missing folder"
                    : fault == Fault::NoFolder ? ", a file for a folder"
                                               : ", a full folder"));
      TempDir dir, tmp;
      pixtest::WriteFile(dir / "b.bmp", b);
      Faults faults;
      const std::string folder = pixtest::BrokenTempFolder(fault, tmp, faults);
      const RunResult r =
          RunIn(c.tool, c.args, dir.path(), folder, Piped(a), faults);
      const std::string message =
          pixtest::MessageOf(c.tool, Msg::CantWrite, {folder});
      EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantWrite)) << r.err;
      EXPECT_EQ(r.ErrAfterBanner(), message);
      if (c.args.front() == "--json") {
        EXPECT_EQ(r.out,
                  "[\n{\"name\":\"-\",\"error\":{\"status\":255,\"message\":"
                  "\"Can't Write " +
                      folder + " !!\"}}\n]\n");
      } else {
        EXPECT_EQ(r.out, "");
      }
      EXPECT_EQ(dir.List(), Strings{"b.bmp"});
      EXPECT_EQ(tmp.List(),
                fault == Fault::NoFolder ? Strings{"file"} : Strings{});
    }
  }
}
#endif  // PIX_E2E_POSIX_TOOLS

#if defined(PIX_E2E_NATIVE)
// Where the temporary folder has no unnamed files, the copy gets a hidden
// name that goes at once: the run is the same, and nothing is left. The fs
// shim makes such a folder, so the tools are this build's own.
TEST(StreamsNative, TheCopyTakesAHiddenNameWhereTheFolderHasNoUnnamedFiles) {
  const Bytes a = pixtest::MakeF(401, 300, 24).Encode();
  TempDir files, dir, tmp;
  pixtest::WriteFile(files / "a.bmp", a);
  const RunResult onFiles =
      pixtest::RunTool("pixtrim", {"-y=5,", "a.bmp", "out.bmp"}, files.path());
  ASSERT_EQ(onFiles.status, 0) << onFiles.err;
  Faults faults;
  faults.preload = {pixtest::kFsShim};
  faults.env = {"PIXSHIM_FS_NO_TMPFILE=1",
                "PIXSHIM_FS_TRACE=" + (dir / "trace")};
  const RunResult r = RunIn("pixtrim", {"-y=5,", "-", "-"}, dir.path(),
                            tmp.path(), Piped(a), faults);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == Text(pixtest::Slurp(files / "out.bmp")));
  EXPECT_NE(Text(pixtest::Slurp(dir / "trace")).find("create hidden\n"),
            std::string::npos);
  EXPECT_EQ(tmp.List(), Strings{});
  EXPECT_EQ(dir.List(), Strings{"trace"});
}
#endif

#if defined(PIX_E2E_POSIX_TOOLS)
// An image is no text for a terminal: "-" as the destination is refused
// there, at the destination's step, before any source is opened. The
// terminal is a pseudo-terminal (under wine a console would stand between).
TEST(StreamsOnPosix, AStandardOutputThatIsATerminalIsRefused) {
  TempDir dir, tmp;
  pixtest::WriteFile(dir / "a.bmp", pixtest::MakeF(9, 5, 8).Encode());
  const struct {
    std::string tool;
    Strings args;
  } cases[] = {
      {"pixslim", {"a.bmp", "-"}},
      {"pixslim", {"missing.bmp", "-"}},
      {"pixtrim", {"-", "-"}},
      {"pixtrim", {"-x=1", "a.bmp", "--", "-"}},
      {"pixweld", {"-r", "a.bmp", "-", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + ::testing::PrintToString(c.args));
    Streams s;
    s.outputTerminal = true;
    const RunResult r = RunIn(c.tool, c.args, dir.path(), tmp.path(), s);
    const pixtest::Answer no = pixtest::Refusal(c.tool, Msg::CantCreate, {"-"});
    EXPECT_EQ(r.status, no.status);
    EXPECT_EQ(r.ErrAfterBanner(), no.err);
    EXPECT_EQ(r.out, "") << "the terminal showed something";
    EXPECT_EQ(dir.List(), Strings{"a.bmp"});
  }
  // pixpeek's report is text, for a terminal as ever.
  Streams s;
  s.outputTerminal = true;
  const RunResult r = RunIn("pixpeek", {"a.bmp"}, dir.path(), tmp.path(), s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("File Size            = ", 0), 0u) << r.out;
}
#endif  // PIX_E2E_POSIX_TOOLS

#if defined(PIX_E2E_NATIVE)
// What went out on the standard output cannot be called back: a run that
// fails after its first bytes went out ends with its status, the bytes out
// being the start of the image.
TEST(StreamsNative, ARunThatFailsAfterItsOutputBeganEndsWithItsStatus) {
  const Bytes a = pixtest::MakeF(401, 300, 24).Encode();
  TempDir files;
  pixtest::WriteFile(files / "a.bmp", a);
  const Strings onFiles = {"-x=0,399", "a.bmp", "out.bmp"};
  ASSERT_EQ(pixtest::RunTool("pixtrim", onFiles, files.path()).status, 0);
  const std::string whole = Text(pixtest::Slurp(files / "out.bmp"));
  ASSERT_GT(whole.size(), 300000u);
  const Strings args = {"-x=0,399", "a.bmp", "-"};
  {
    SCOPED_TRACE("a reader that goes away after 1000 bytes");
    TempDir dir, tmp;
    pixtest::WriteFile(dir / "a.bmp", a);
    Faults faults;
    faults.outBytes = 1000;
    const RunResult r =
        RunIn("pixtrim", args, dir.path(), tmp.path(), {}, faults);
    EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantWrite)) << r.err;
    EXPECT_EQ(r.ErrAfterBanner(),
              pixtest::MessageOf("pixtrim", Msg::CantWrite, {"-"}));
    EXPECT_EQ(r.out, whole.substr(0, 1000));
  }
  {
    SCOPED_TRACE("a closed standard output");
    TempDir dir, tmp;
    pixtest::WriteFile(dir / "a.bmp", a);
    Faults faults;
    faults.closed = {1};
    const RunResult r =
        RunIn("pixtrim", args, dir.path(), tmp.path(), {}, faults);
    EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantWrite)) << r.err;
    EXPECT_EQ(r.ErrAfterBanner(),
              pixtest::MessageOf("pixtrim", Msg::CantWrite, {"-"}));
  }
  {
    SCOPED_TRACE("the source grows after the first 256 KB went out");
    TempDir dir, tmp;
    pixtest::WriteFile(dir / "a.bmp", a);
    Faults faults;
    faults.preload = {pixtest::kFsShim};
    faults.env = {"PIXSHIM_FS_STOP_AT=write:2"};
    int stops = 0;
    faults.onStop = [&](pid_t) {
      ++stops;
      std::ofstream(dir / "a.bmp", std::ios::app | std::ios::binary) << 'x';
    };
    const RunResult r =
        RunIn("pixtrim", args, dir.path(), tmp.path(), {}, faults);
    EXPECT_EQ(stops, 1) << "the tool never stopped there";
    EXPECT_EQ(r.status, pixtest::StatusOf(Msg::SourceChanged)) << r.err;
    EXPECT_EQ(r.ErrAfterBanner(),
              pixtest::MessageOf("pixtrim", Msg::SourceChanged, {"a.bmp"}));
    // Every byte went out before the last check found the change.
    EXPECT_TRUE(r.out == whole) << r.out.size() << " bytes out";
  }
}
#endif

// A file named "-" is reached with its directory in front; "-.bmp", which a
// lone "-" named before, by its whole name.
TEST(Streams, FilesNamedDashAreReachedByTheirPaths) {
  const Bytes a = pixtest::MakeF(9, 5, 8).Encode();
  TempDir files;
  pixtest::WriteFile(files / "a.bmp", a);
  ASSERT_EQ(
      pixtest::RunTool("pixslim", {"a.bmp", "out.bmp"}, files.path()).status,
      0);
  const Bytes expected = pixtest::Slurp(files / "out.bmp");
  for (const char* name : {"./-", "-.bmp"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    pixtest::WriteFile(dir / (name[0] == '.' ? "-" : name), a);
    const RunResult r =
        pixtest::RunTool("pixslim", {name, "out.bmp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(pixtest::Slurp(dir / "out.bmp") == expected);
  }
}

}  // namespace
