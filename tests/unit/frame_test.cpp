// SPDX-License-Identifier: MIT
// Unit tests of the frame and what it stands on: the program name, the
// argument rules, the existence probe, the outcomes and their reasons, and
// the table of messages, statuses and usage texts.
#include "frame.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#if defined(PIX_PLATFORM_WINDOWS)
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "bmpfile.hpp"
#include "destination_probe.hpp"
#include "errors.hpp"
#include "expected.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "runner.hpp"

namespace pix {
namespace {

// What `write` writes to a stream, as a string.
template <typename Write>
std::string Written(Write write) {
#if defined(PIX_PLATFORM_WINDOWS)
  // Windows' C library has no memory streams: a file, read back.
  pixtest::TempDir dir;
  // Binary mode keeps each "\n" a single byte; in text mode Windows would write it as two. The
  // plus sign lets the same stream be read back.
  std::FILE* stream = std::fopen((dir / "stream").c_str(), "w+b");
  write(stream);
  // C requires a repositioning between writing to a stream and reading from it; this also goes
  // back to the first byte.
  std::rewind(stream);
  std::string s;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) {
    s.append(block, n);
  }
  std::fclose(stream);
  return s;
#else
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  write(stream);
  // The pointer and the size are only dependable after a flush or a close, so the stream is closed
  // before the text is copied.
  std::fclose(stream);
  // Taking the length from `size` keeps zero bytes inside the text, which a plain C string copy
  // would cut at.
  std::string s(text, size);
  // The buffer of open_memstream belongs to the caller and was allocated by the C library, hence
  // free and not delete.
  std::free(text);
  return s;
#endif
}

// Where a name may begin with '/': a '/' argument with a further '/' is a
// name on POSIX, an option on Windows.
#if defined(PIX_PLATFORM_WINDOWS)
constexpr bool kSlashNames = false;
#else
constexpr bool kSlashNames = true;
#endif

std::string MessageText(Tool tool, const Outcome& outcome) {
  return Written([&](std::FILE* f) { WriteMessage(f, tool, outcome); });
}

std::string UsageText(Tool tool, std::string_view programName) {
  return Written([&](std::FILE* f) { WriteUsage(f, tool, programName); });
}

// Everything up to the last '/' or '\\' goes, then the last extension of what remains. So "a.b.c"
// loses only ".c", and the dot in "dir.d/pixslim" does not count because it belongs to the
// directory.
TEST(Frame, ProgramName) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"tools\\pixpeek.exe", "pixpeek"},
               {"./build/bin/pixpeek", "pixpeek"},
               {"/usr/bin/pixtrim", "pixtrim"},
               {"a.b.c", "a.b"},
               {"pixweld", "pixweld"},
               {"dir.d/pixslim", "pixslim"},
               {"", ""},
               {"a-very-long-program-name-that-no-buffer-cuts.exe",
                "a-very-long-program-name-that-no-buffer-cuts"}};
  for (const auto& c : cases) EXPECT_EQ(ProgramName(c.path), c.name) << c.path;
}

// A lone "-" is a name while a lone "/" is an option without a letter. Letters come back in lower
// case ("/P" gives 'p'), and only the first one matters ("-header" gives 'h').
TEST(Frame, OptionsAndFileNames) {
  const struct {
    const char* arg;
    bool option;
    char letter;
  } cases[] = {{"-a", true, 'a'},
               {"/P", true, 'p'},
               {"-", false, 0},
               {"/", true, '\0'},
               {"-header", true, 'h'},
               {"/data/x.bmp", !kSlashNames, 'd'},
               {"/tmp/", !kSlashNames, 't'},
               {"picture", false, 0},
               {"x-y", false, 0},
               {"C:\\data\\x.bmp", false, 0},
               {".\\x.bmp", false, 0},
               {"\\\\server\\share\\x.bmp", false, 0},
               {"", false, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsOptionArgument(c.arg), c.option) << c.arg;
    // The letter is compared only where the platform takes the argument as an option;
    // "/data/x.bmp" has the letter 'd' on Windows alone.
    if (c.option) {
      EXPECT_EQ(OptionLetter(c.arg), c.letter) << c.arg;
    }
  }
  // The extension is added only when the whole argument has no dot. A trailing dot is enough to
  // keep "PICTURE." as it is, and so is a dot in the directory part, as in "./dir/name".
  EXPECT_EQ(ApplyFileNameRule("PICTURE"), "PICTURE.bmp");
  EXPECT_EQ(ApplyFileNameRule("PICTURE."), "PICTURE.");
  EXPECT_EQ(ApplyFileNameRule("..\\PICS\\SUNSET"), "..\\PICS\\SUNSET");
  EXPECT_EQ(ApplyFileNameRule("./dir/name"), "./dir/name");
  const std::string longName(5000, 'n');
  EXPECT_EQ(ApplyFileNameRule(longName), longName + ".bmp");
  // The standard stream's "-" is no file name to complete; a source in
  // /dev/ is a device or a pipe, never a file the rule could find.
  const struct {
    // The columns are the argument, its completion as a file name and its completion as a source.
    // The last two differ only for names under "/dev/" without a dot: "/devices/x" and the
    // relative "dev/stdin" are completed in both.
    const char* arg;
    const char* file;
    const char* source;
  } streams[] = {{"-", "-", "-"},
                 {"--", "--.bmp", "--.bmp"},
                 {"-x", "-x.bmp", "-x.bmp"},
                 {"/dev/stdin", "/dev/stdin.bmp", "/dev/stdin"},
                 {"/dev/fd/63", "/dev/fd/63.bmp", "/dev/fd/63"},
                 {"dev/stdin", "dev/stdin.bmp", "dev/stdin.bmp"},
                 {"/devices/x", "/devices/x.bmp", "/devices/x.bmp"},
                 {"/dev/x.bmp", "/dev/x.bmp", "/dev/x.bmp"}};
  for (const auto& c : streams) {
    EXPECT_EQ(ApplyFileNameRule(c.arg), c.file) << c.arg;
    EXPECT_EQ(ApplySourceNameRule(c.arg), c.source) << c.arg;
  }
}

// What the walker reports for one argument: its kind and, for a long
// option, its name and value.
struct Walked {
  ArgumentKind kind;
  std::string text;
  // The defaults let a table row for a name or a short option give just its kind and text; the
  // comparison then also demands that the walker left the other fields empty.
  std::string name = "";
  std::string value = "";
  bool hasValue = false;
  bool operator==(const Walked&) const = default;
};

// GoogleTest prints failing values through this operator. The "(=)" tells "--name=", which has an
// empty value, from "--name", which has none.
std::ostream& operator<<(std::ostream& os, const Walked& w) {
  return os << static_cast<int>(w.kind) << " '" << w.text << "' name '"
            << w.name << "' value '" << w.value << "'"
            << (w.hasValue ? " (=)" : "");
}

TEST(Arguments, TheWalkerClassifiesEachArgumentAndHonoursTheEndMarker) {
  using K = ArgumentKind;
  const struct {
    std::vector<std::string> args;
    std::vector<Walked> walked;
  } cases[] = {
      {{}, {}},
      // An absolute POSIX path is a name where names may begin with '/';
      // on Windows every argument that begins with '/' is an option.
      {{"a.bmp", "", "x-y", "/data/x.bmp"},
       {{K::Name, "a.bmp"},
        {K::Name, ""},
        {K::Name, "x-y"},
        {pix::platform::NamesBeginWithSlash() ? K::Name : K::ShortOption,
         "/data/x.bmp"}}},
      {{"-x=1,2", "/P", "-", "/", "-r"},
       {{K::ShortOption, "-x=1,2"},
        {K::ShortOption, "/P"},
        {K::Name, "-"},
        {K::ShortOption, "/"},
        {K::ShortOption, "-r"}}},
      {{"--quiet", "--name=value", "--name=", "--=v", "--a=b=c", "---x"},
       {{K::LongOption, "--quiet", "quiet"},
        {K::LongOption, "--name=value", "name", "value", true},
        {K::LongOption, "--name=", "name", "", true},
        {K::LongOption, "--=v", "", "v", true},
        {K::LongOption, "--a=b=c", "a", "b=c", true},
        {K::LongOption, "---x", "-x"}}},
      // Long options anywhere among the names.
      {{"in", "--quiet", "out"},
       {{K::Name, "in"},
        {K::LongOption, "--quiet", "quiet"},
        {K::Name, "out"}}},
      // After the first "--" everything is a name, a second "--" too.
      {{"-x=1", "--", "--quiet", "-r", "/x", "--", ""},
       {{K::ShortOption, "-x=1"},
        {K::EndOfOptions, "--"},
        {K::Name, "--quiet"},
        {K::Name, "-r"},
        {K::Name, "/x"},
        {K::Name, "--"},
        {K::Name, ""}}},
      {{"--"}, {{K::EndOfOptions, "--"}}},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    std::vector<Walked> walked;
    // The walker hands out views into c.args, not copies, so the strings must stay alive and
    // unmoved while its arguments are in use.
    ArgumentWalker walker(c.args);
    for (Argument a; walker.Next(a);) {
      walked.push_back({a.kind, std::string(a.text), std::string(a.name),
                        std::string(a.value), a.hasValue});
      // The views lie in the arguments themselves.
      const std::string& given = c.args.at(walked.size() - 1);
      // The walker reports each argument exactly once, so the latest entry's index is also the
      // argument's index. With a surplus report, at() throws instead of reading past the vector.
      EXPECT_EQ(a.text.data(), given.data()) << label;
      if (a.hasValue) {
        // A value runs to the end of its argument, since the split is at the first '=': "--a=b=c"
        // gives the name "a" and the value "b=c".
        EXPECT_EQ(a.value.data() + a.value.size(), given.data() + given.size())
            << label;
      }
    }
    EXPECT_EQ(walked, c.walked) << label;
    Argument past;
    past.text = "untouched";
    // Once the arguments are used up, Next returns false and leaves its output as it was, so a
    // caller must not read that output as a new argument.
    EXPECT_FALSE(walker.Next(past));
    EXPECT_EQ(past.text, "untouched");
  }
}

// The error depends on the name alone: a name the frame knows is an invalid option here, with or
// without a value, and any other is unknown. Names are case-sensitive, so "--Quiet" is unknown,
// and "--=" has an empty name.
TEST(Arguments, ALongOptionReachingAToolIsRefused) {
  const struct {
    const char* arg;
    Err err;
  } cases[] = {
      {"--bogus", Err::UnknownLongOption},
      {"--bogus=1", Err::UnknownLongOption},
      {"--x=1,2", Err::UnknownLongOption},
      {"--Quiet", Err::UnknownLongOption},
      {"--=", Err::UnknownLongOption},
      // The frame's own, out of their place.
      {"--help", Err::InvalidOption},
      {"--version", Err::InvalidOption},
      {"--quiet=yes", Err::InvalidOption},
      {"--help=", Err::InvalidOption},
  };
  for (const auto& c : cases) {
    const Argument a = ClassifyArgument(c.arg);
    ASSERT_EQ(a.kind, ArgumentKind::LongOption) << c.arg;
    EXPECT_EQ(RefuseLongOption(a), c.err) << c.arg;
  }
}

// A body that keeps what the frame gave it and refuses the run with a
// message that the usage text follows.
class Recorder final : public Body {
 public:
  // Copies the arguments, because the test compares them after RunFrame has returned. Failing with
  // NoSource gives the run a known status, 11, and a message after which the usage text is due.
  Outcome Run(Frame& frame, const std::vector<std::string>& args) override {
    ran = true;
    quiet = frame.quiet;
    seen = args;
    return Fail(Err::NoSource);
  }
  // Stays false when the frame refuses the run by itself, which is how the test tells the two
  // kinds of failure apart.
  bool ran = false;
  bool quiet = false;
  std::vector<std::string> seen;
};

TEST(Frame, QuietIsTakenOutBeforeTheBannerAndTheBody) {
  const std::string banner = pixtest::Banner("t");
  const std::string refusal = "Souce File is No Present !!\n";
  const std::string usage = UsageText(Tool::Slim, "t");
  const struct {
    std::vector<std::string> args;  // after the program name
    bool ran;
    std::vector<std::string> seen;  // what the body got
    // Quiet removes the banner and the usage text but leaves the error message itself. Rows with
    // "--quiet" before any "--" therefore expect the refusal alone.
    std::string err;
  } cases[] = {
      {{"a", "b"}, true, {"a", "b"}, banner + refusal + usage},
      {{"--quiet", "a", "--quiet", "b", "--quiet"}, true, {"a", "b"}, refusal},
      // After the "--" it is the body's, as is one with a value.
      {{"a", "--", "--quiet"},
       true,
       {"a", "--", "--quiet"},
       banner + refusal + usage},
      {{"--quiet", "--", "--quiet"}, true, {"--", "--quiet"}, refusal},
      {{"--quiet=1", "a"}, true, {"--quiet=1", "a"}, banner + refusal + usage},
      {{"", "--quiet"}, true, {""}, refusal},
      // Nothing left: no argument at all.
      {{"--quiet"}, false, {}, "Argment No Set !!\n"},
      {{"--quiet", "--quiet"}, false, {}, "Argment No Set !!\n"},
      {{}, false, {}, banner + "Argment No Set !!\n" + usage},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    // The first entry stands for the program name, which is why the banner and the usage text
    // above are made for "t". The others point into c.args, which outlives the call.
    std::vector<const char*> argv = {"t"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    Recorder body;
    int status = -1;
    const std::string err = Written([&](std::FILE* f) {
      status = RunFrame(Tool::Slim, static_cast<int>(argv.size()), argv.data(),
                        Console{stdout, f}, body);
    });
    EXPECT_EQ(err, c.err) << label;
    // 11 is the status of the body's NoSource; 1 is that of NoArgument, which the frame returns
    // without running the body when no argument is left.
    EXPECT_EQ(status, c.ran ? 11 : 1) << label;
    EXPECT_EQ(body.ran, c.ran) << label;
    EXPECT_EQ(body.seen, c.seen) << label;
    if (c.ran) {
      // rfind with position 0 only tests whether the text begins with the banner, and any result
      // but 0 means it does not. The expected flag thus follows from the expected output: no
      // banner, quiet run.
      EXPECT_EQ(body.quiet, c.err.rfind(banner, 0) != 0) << label;
    }
  }
}

TEST(Frame, NameSlotsFillInOrderThenReplaceTheLast) {
  const std::string args[] = {"one", "two", "three", "four"};
  std::string_view a, b, c;
  // Each call puts the name into the first slot still empty and, once all are taken, overwrites
  // the last. "four" thus replaces "three", while the first two names stay.
  for (const std::string& n : args) FillNameSlot({&a, &b, &c}, n);
  EXPECT_EQ(a, "one");
  EXPECT_EQ(b, "two");
  EXPECT_EQ(c, "four");
  // The slots view the arguments themselves.
  EXPECT_EQ(c.data(), args[3].data());
  std::string_view only;
  // With a single slot, the first is also the last, so the second name replaces the first.
  for (const char* n : {"x", "y"}) FillNameSlot({&only}, n);
  EXPECT_EQ(only, "y");
}

TEST(Frame, NamesSplitIntoTheirDirectoryAndLastComponent) {
  const struct {
    const char* name;
    const char* directory;
    // Offset at which the last component begins. It equals the name's length when nothing follows
    // the separator, as in "d/e/" with 4.
    std::size_t last;
  } cases[] = {
    {"a.bmp", ".", 0},
    {"/a.bmp", "/", 1},
    {"d/a.bmp", "d", 2},
    {"d/e/", "d/e", 4},
    {"d//a", "d/", 3},
#if defined(PIX_PLATFORM_WINDOWS)
    // '\\' and '/' alike, and a drive's letter and colon.
    {"\\a.bmp", "\\", 1},
    {"d\\a.bmp", "d", 2},
    {"d/e\\f", "d/e", 4},
    {"d\\e/f", "d\\e", 4},
    {"C:x.bmp", "C:", 2},
    {"C:\\x.bmp", "C:\\", 3},
    {"C:/x", "C:/", 3},
    {"C:d\\x", "C:d", 4},
    {"C:", "C:", 2},
    {"\\\\server\\share\\x.bmp", "\\\\server\\share", 15},
    {"sub\\", "sub", 4},
#else
    // '\\' and ':' are characters of a name like any other.
    {"d\\a.bmp", ".", 0},
    {"C:\\x.bmp", ".", 0},
    {"C:x", ".", 0},
#endif
  };
  for (const auto& c : cases) {
    // The directory loses just the one separator before the last component: "d//a" gives "d/". A
    // root keeps its separator, since "/" without it would name nothing, and a bare name gets "."
    // so the directory can still be used as a path.
    const platform::NameSplit split = platform::SplitName(c.name);
    EXPECT_EQ(split.directory, c.directory) << c.name;
    EXPECT_EQ(split.last, c.last) << c.name;
  }
}

#if !defined(PIX_PLATFORM_WINDOWS)
// POSIX only: a dangling symbolic link, a FIFO and an unreadable file.
TEST(FramePosix, ExistenceProbeCountsEveryDirectoryEntry) {
  pixtest::TempDir dir;
  // Names with a dot, which the file-name rule leaves as they are.
  const std::string file = dir / "file.bmp", locked = dir / "locked.bmp",
                    dangling = dir / "dangling.bmp", fifo = dir / "fifo.bmp",
                    sub = dir / "sub.d";
  pixtest::WriteFile(file, {1});
  pixtest::WriteFile(locked, {1});
  // Without any permission the file cannot be opened by an ordinary user, so a probe that tried to
  // open it would wrongly take the name as free.
  chmod(locked.c_str(), 0);
  // The link's target does not exist, so a check that follows links would find nothing. The entry
  // itself is there and must count.
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
  // Opening a FIFO can block until the other end is opened as well, so the probe has to find it
  // without waiting on it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  std::string name;
  for (const auto& entry : {file, locked, dangling, fifo, sub}) {
    EXPECT_EQ(ProbeDestination(entry, name).err, Err::DestinationExists)
        << entry;
  }
  // The probed name is the completed one: "absent" becomes "absent.bmp", and that is what `name`
  // holds afterwards.
  EXPECT_EQ(ProbeDestination(dir / "absent", name).err, Err::Ok);
  EXPECT_EQ(name, dir / "absent.bmp");
  // A directory that does not exist is no reason to refuse here: the probe only reports that
  // nothing bears this name.
  EXPECT_EQ(ProbeDestination(dir / "absent/below", name).err, Err::Ok);
  // The outcome views the name it shows: the argument, or `name`.
  const std::string folder = dir / "sub.d/";
  const Outcome slash = ProbeDestination(folder, name);
  // A name ending in a separator has no last component to create, so it is refused as CantCreate
  // even though the folder exists, rather than reported as an existing destination.
  EXPECT_EQ(slash.err, Err::CantCreate);
  EXPECT_EQ(slash.name.data(), folder.data());
  const Outcome taken = ProbeDestination(file, name);
  // The shown name lives in `name`, so the outcome must be used before that string is changed or
  // goes away.
  EXPECT_EQ(taken.name.data(), name.data());
}
#endif

#if defined(PIX_PLATFORM_WINDOWS)
// Windows: a read-only file, a folder, names with '\\', a folder's name
// ending in a separator and a drive alone name no file.
TEST(FrameWindows, ExistenceProbeCountsEveryDirectoryEntry) {
  pixtest::TempDir dir;
  const std::string file = dir / "file.bmp", locked = dir / "locked.bmp",
                    sub = dir / "sub.d";
  pixtest::WriteFile(file, {1});
  pixtest::WriteFile(locked, {1});
  ASSERT_EQ(_chmod(locked.c_str(), _S_IREAD), 0);
  ASSERT_EQ(_mkdir(sub.c_str()), 0);
  std::string name;
  // The last entry is the first file again, spelled with a backslash, so both separators must lead
  // to the same entry.
  for (const auto& entry : {file, locked, sub, dir.path() + "\\file.bmp"}) {
    EXPECT_EQ(ProbeDestination(entry, name).err, Err::DestinationExists)
        << entry;
  }
  EXPECT_EQ(ProbeDestination(dir / "absent", name).err, Err::Ok);
  EXPECT_EQ(name, dir / "absent.bmp");
  EXPECT_EQ(ProbeDestination(dir.path() + "\\absent\\below", name).err,
            Err::Ok);
  // A folder name ending in either separator and a bare drive both have an empty last component,
  // so there is nothing to create.
  for (const std::string& folder :
       {dir / "sub.d\\", dir / "sub.d/", std::string("C:")}) {
    const Outcome o = ProbeDestination(folder, name);
    EXPECT_EQ(o.err, Err::CantCreate) << folder;
    EXPECT_EQ(o.name.data(), folder.data());
  }
  // Windows refuses to delete a read-only file, so write permission is restored before the
  // directory object goes out of scope.
  _chmod(locked.c_str(), _S_IREAD | _S_IWRITE);
}
#endif

// The longest last component: 255 bytes on the file systems of POSIX
// systems, 255 UTF-16 units on Windows, so that 200 characters of three
// bytes fit there only.
TEST(Frame, ExistenceProbeRefusesALastComponentTooLong) {
  pixtest::TempDir dir;
  std::string wide;
  // Each character takes three bytes in UTF-8 but one UTF-16 unit. With ".bmp" the name is 604
  // bytes long, yet only 204 units, which is why the expected result depends on the platform.
  for (int i = 0; i < 200; ++i) wide += "\xe4\xb8\xad";  // U+4E2D
  // The ASCII names sit on either side of the limit: 251 + 4 = 255 still fits and 252 + 4 = 256
  // does not. All of them already have their extension, so the file-name rule adds nothing to the
  // length.
  const struct {
    std::string last;
    Err err;
  } cases[] = {
    {std::string(251, 'n') + ".bmp", Err::Ok},
    {std::string(252, 'n') + ".bmp", Err::CantCreate},
#if defined(PIX_PLATFORM_WINDOWS)
    {wide + ".bmp", Err::Ok},
#else
    {wide + ".bmp", Err::CantCreate},
#endif
  };
  std::string name;
  for (const auto& c : cases) {
    EXPECT_EQ(ProbeDestination(dir / c.last, name).err, c.err)
        << c.last.size() << " bytes";
  }
}

// The smallest 32- and 64-bit numbers are included because their magnitude does not fit the signed
// type itself; negating them to print the digits would overflow.
TEST(Outcome, ReasonsAreTextNumberTextCutToTheirCapacity) {
  const struct {
    Reason reason;
    const char* text;
  } cases[] = {
      {"bit fields", "bit fields"},
      {{"width ", -3}, "width -3"},
      {{"info header of ", 7, " bytes"}, "info header of 7 bytes"},
      {{"", 16, " bits per pixel"}, "16 bits per pixel"},
      {{"height ", INT32_MIN}, "height -2147483648"},
      {{"n ", INT64_MIN, "."}, "n -9223372036854775808."},
      {{"n ", INT64_MAX}, "n 9223372036854775807"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reason.text(), c.text);
  const std::string longText(100, 'x');
  // The limit holds for text alone and for text followed by a number: if the text already fills
  // the reason, the number is dropped entirely.
  EXPECT_EQ(Reason(longText.c_str()).text(),
            longText.substr(0, Reason::kCapacity));
  EXPECT_EQ(Reason(longText, 12345).text(),
            longText.substr(0, Reason::kCapacity));
  // Two characters of room are left, so the number 12345 is cut to "12" and "after" is lost. The
  // cut falls wherever the capacity ends, even in the middle of a number.
  const std::string before(Reason::kCapacity - 2, 'b');
  EXPECT_EQ(Reason(before, 12345, "after").text(), before + "12");
}

TEST(Outcome, AWritingStepNamesTheSourceThatChangedElseTheDestination) {
  const std::string source = "src.bmp", destination = "dst.bmp";
  const struct {
    Err err;
    const std::string* shown;
  } cases[] = {
      {Err::SourceChanged, &source},   {Err::CantWrite, &destination},
      {Err::CantCreate, &destination}, {Err::DestinationExists, &destination},
      {Err::NoMemory, &destination},
  };
  for (const auto& c : cases) {
    const Outcome o = WritingOutcome(c.err, source, destination);
    EXPECT_EQ(o.err, c.err);
    // Comparing addresses, not characters, proves that the outcome refers to the caller's string.
    // Both names must therefore outlive the outcome.
    EXPECT_EQ(o.name.data(), c.shown->data()) << StatusOf(c.err);
    EXPECT_TRUE(o.name2.empty());
  }
  const Outcome ok = WritingOutcome(Err::Ok, source, destination);
  EXPECT_EQ(ok.err, Err::Ok);
  // Success carries no name, so there is nothing that a message could show.
  EXPECT_TRUE(ok.name.empty());
}

TEST(Frame, LadderRowsGiveMessageUsageAndStatus) {
  // The texts are compared byte for byte, spelling and spacing included, and differ between tools.
  // The name "a%sb" must appear as it is, which fails if a name is ever used as a format string.
  // For the size errors, the first name given is the one shown first.
  const struct {
    Tool tool;
    Outcome outcome;
    const char* text;
    bool usage;
    int status;
  } cases[] = {
      {Tool::Weld, Fail(Err::NoArgument), "Argment No Set !!\n", true, 1},
      {Tool::Trim, Fail(Err::NoArgument), "Input File No Present !!\n", true,
       1},
      {Tool::Peek, Fail(Err::NoArgument),
       "Argment AND BMP File is No Present !!\n", true, 1},
      {Tool::Trim, Fail(Err::InvalidOption), "OptionInvalid !!\n", true, 5},
      {Tool::Peek, Fail(Err::InvalidOption), "Invalid option !!\n", true, 5},
      {Tool::Trim, Fail(Err::UnknownLongOption), "Invalid option !!\n", true,
       5},
      {Tool::Weld, Fail(Err::NoDestination), "Output File is No Present !!\n",
       true, 11},
      {Tool::Slim, Fail(Err::NoDestination), "Output File No Present !!\n",
       true, 11},
      {Tool::Peek, Fail(Err::NoSource), "BMP File is No Present !!\n", true,
       11},
      {Tool::Slim, Fail(Err::DestinationExists, "o.bmp"),
       "This o.bmp is EXIST !!\n", true, 4},
      {Tool::Trim, Fail(Err::CantOpen, "a%sb"), "Cant' Find a%sb !!:\n", true,
       2},
      {Tool::Peek, Fail(Err::CantOpen, "a"), "Can't Find a !!:\n", true, 2},
      {Tool::Weld, Fail(Err::NotBmp, "a"), "This a is Not BMP Files !!\n", true,
       3},
      {Tool::Weld, Fail(Err::Compressed, "a"), "This a is RLE Compress !!\n",
       true, 12},
      {Tool::Weld, Fail(Err::WidthSecondLarger, "two", "one"),
       " two Width Too Large to one !!\n", true, 9},
      {Tool::Weld, Fail(Err::HeightFirstLarger, "one", "two"),
       " one Hight Too Large to two !!\n", true, 6},
      {Tool::Trim, Fail(Err::YCutNone), "ERROR : Cut pixel is None in Y_DATA\n",
       false, 13},
      {Tool::Slim, Fail(Err::NoMemory), "Can Not allocate memory !!\n", false,
       14},
      {Tool::Trim, Outcome{Err::Unsupported, "s", {}, "16 bits per pixel"},
       "This s is Unsupported BMP !! (16 bits per pixel)\n", true, 15},
      {Tool::Slim, Fail(Err::TooShort, "s"), "This s is Too Short !!\n", true,
       16},
      {Tool::Weld, Fail(Err::CantCreate, "d"), "Can't Create d !!\n", false,
       17},
      {Tool::Peek, Fail(Err::CantWrite, "stdout"), "Can't Write stdout !!\n",
       false, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageText(c.tool, c.outcome), c.text);
    EXPECT_EQ(UsageFollows(c.outcome.err), c.usage) << c.text;
    EXPECT_EQ(StatusOf(c.outcome.err), c.status) << c.text;
  }
  EXPECT_EQ(StatusOf(Err::Ok), 0);
}

// The texts, statuses and usage flags of every error as the tools have
// always had them, one text per tool in the order Weld, Slim, Trim, Peek
// ("" where a tool shows nothing).
struct TableRow {
  // The exit status, which several errors may share: both the missing source and the missing
  // destination end with 11, and the four cut errors with 13.
  int status;
  bool usage;
  const char* text[4];
};
// A row's position is the numeric value of its error, so a new error needs its row at the same
// place as in Err, and reordering one without the other shifts every text after it.
constexpr TableRow kTable[] = {
    {0, false, {"", "", "", ""}},
    {1,
     true,
     {"Argment No Set !!\n", "Argment No Set !!\n",
      "Input File No Present !!\n", "Argment AND BMP File is No Present !!\n"}},
    {5,
     true,
     {"Invalid option !!\n", "Invalid option !!\n", "OptionInvalid !!\n",
      "Invalid option !!\n"}},
    // An unknown long option: the shared text in every tool, pixtrim's
    // too (a row the tools have had since they took long options).
    {5,
     true,
     {"Invalid option !!\n", "Invalid option !!\n", "Invalid option !!\n",
      "Invalid option !!\n"}},
    {11,
     true,
     {"Souce File is No Present !!\n", "Souce File is No Present !!\n",
      "Input File No Present !!\n", "BMP File is No Present !!\n"}},
    {11,
     true,
     {"Souce File is No Present !!\n", "Souce File is No Present !!\n",
      "Input File No Present !!\n", "BMP File is No Present !!\n"}},
    {11,
     true,
     {"Output File is No Present !!\n", "Output File No Present !!\n",
      "Output File No Present !!\n", "Output File No Present !!\n"}},
    {4,
     true,
     {"This %s is EXIST !!\n", "This %s is EXIST !!\n", "This %s is EXIST !!\n",
      "This %s is EXIST !!\n"}},
    {2,
     true,
     {"Cant' Find %s !!:\n", "Cant' Find %s !!:\n", "Cant' Find %s !!:\n",
      "Can't Find %s !!:\n"}},
    {3,
     true,
     {"This %s is Not BMP Files !!\n", "This %s is Not BMP Files !!\n",
      "This %s is Not BMP Files !!\n", "This %s is Not BMP Files !!\n"}},
    {12,
     true,
     {"This %s is RLE Compress !!\n", "This %s is RLE Compress !!\n",
      "This %s is RLE Compress !!\n", "This %s is RLE Compress !!\n"}},
    {8, true, {" %s Width Too Large to %s !!\n", "", "", ""}},
    {9, true, {" %s Width Too Large to %s !!\n", "", "", ""}},
    {6, true, {" %s Hight Too Large to %s !!\n", "", "", ""}},
    {7, true, {" %s Hight Too Large to %s !!\n", "", "", ""}},
    {13, false, {"", "", "ERROR : Too big Start to End in X_DATA\n", ""}},
    {13, false, {"", "", "ERROR : Cut pixel is None in X_DATA\n", ""}},
    {13, false, {"", "", "ERROR : Too big Start to End in Y_DATA\n", ""}},
    {13, false, {"", "", "ERROR : Cut pixel is None in Y_DATA\n", ""}},
    {14,
     false,
     {"Can Not allocate memory !!\n", "Can Not allocate memory !!\n",
      "Can Not allocate memory !!\n", "Can Not allocate memory !!\n"}},
    {15,
     true,
     {"This %s is Unsupported BMP !! (%s)\n",
      "This %s is Unsupported BMP !! (%s)\n",
      "This %s is Unsupported BMP !! (%s)\n",
      "This %s is Unsupported BMP !! (%s)\n"}},
    {16,
     true,
     {"This %s is Too Short !!\n", "This %s is Too Short !!\n",
      "This %s is Too Short !!\n", "This %s is Too Short !!\n"}},
    {17,
     false,
     {"Can't Create %s !!\n", "Can't Create %s !!\n", "Can't Create %s !!\n",
      "Can't Create %s !!\n"}},
    {18,
     false,
     {"This %s changed while it was read !!\n",
      "This %s changed while it was read !!\n",
      "This %s changed while it was read !!\n",
      "This %s changed while it was read !!\n"}},
    {255,
     false,
     {"Can't Write %s !!\n", "Can't Write %s !!\n", "Can't Write %s !!\n",
      "Can't Write %s !!\n"}},
};
// This compares the lengths only and relies on CantWrite being the last error. Rows in the wrong
// order still compile and show up as failures in the test below.
static_assert(std::size(kTable) == static_cast<std::size_t>(Err::CantWrite) + 1,
              "one row per error, in the order of Err");

TEST(Frame, EveryToolAndErrorKeepsItsTextStatusAndUsageFlag) {
  const Tool tools[] = {Tool::Weld, Tool::Slim, Tool::Trim, Tool::Peek};
  for (std::size_t e = 0; e < std::size(kTable); ++e) {
    const auto err = static_cast<Err>(e);
    const TableRow& row = kTable[e];
    EXPECT_EQ(StatusOf(err), row.status) << e;
    EXPECT_EQ(UsageFollows(err), row.usage) << e;
    for (std::size_t t = 0; t < std::size(tools); ++t) {
      // The names in place of the "%s" marks, the reason second where
      // Err::Unsupported shows one.
      std::string text = row.text[t];
      // Marks are filled from left to right. Unsupported shows one name and then the reason, so
      // the second replacement is "R" there and the second name elsewhere.
      const std::string_view names[] = {"N1",
                                        err == Err::Unsupported ? "R" : "N2"};
      std::size_t next = 0;
      for (std::size_t at = text.find("%s");
           at != std::string::npos && next < std::size(names);
           at = text.find("%s", at)) {
        text.replace(at, 2, names[next]);
        // The search goes on after the inserted name, so inserted text is never searched for
        // further marks.
        at += names[next++].size();
      }
      // All three strings are set for every error, including those that show fewer, so a message
      // that printed one too many would fail the comparison.
      const Outcome o{err, "N1", "N2", "R"};
      EXPECT_EQ(MessageText(tools[t], o), text) << e << " of tool " << t;
      // The text written to a stream and the one returned as a string must be the same for every
      // tool and error.
      EXPECT_EQ(MessageOf(tools[t], o), text) << e << " of tool " << t;
    }
  }
}

// A body that reports failures on its way and then ends with `last`.
class ReportingBody final : public Body {
 public:
  ReportingBody(std::vector<Outcome> reported, Outcome last)
      : reported_(std::move(reported)), last_(last) {}
  // Writes one "part" to standard output before handing over each outcome, successes included. The
  // number of parts then shows whether the body carried on after a failure instead of being
  // stopped.
  Outcome Run(Frame& frame, const std::vector<std::string>&) override {
    for (const Outcome& o : reported_) {
      std::fputs("part\n", frame.con.out);
      ReportAndGoOn(frame, o);
    }
    // Returned to the frame rather than reported here, so a failure in it takes the path of an
    // error that ends the run.
    return last_;
  }

 private:
  // The outcomes hold views of their names, not copies; the tests build them from string literals,
  // which live as long as the program.
  std::vector<Outcome> reported_;
  Outcome last_;
};

// The first failure sets the status, not the last or the largest: NotBmp then CantOpen gives 3,
// and the reverse gives 2. Reported failures bring no usage text, and once one was reported, a
// failure that ends the run brings none either.
TEST(Frame, FailuresReportedOnTheWayGoOnAndTheFirstGivesTheStatus) {
  const std::string cantFind = "Can't Find a !!:\n";
  const std::string notBmp = "This b is Not BMP Files !!\n";
  const struct {
    std::vector<Outcome> reported;
    Outcome last;
    std::string err;
    int status;
  } cases[] = {
      {{Fail(Err::CantOpen, "a"), Outcome{}, Fail(Err::NotBmp, "b")},
       Outcome{},
       cantFind + notBmp,
       2},
      {{Fail(Err::NotBmp, "b"), Fail(Err::CantOpen, "a")},
       Outcome{},
       notBmp + cantFind,
       3},
      {{Outcome{}, Outcome{}}, Outcome{}, "", 0},
      // A failure that ends the run still shows; the status stays the
      // first one's.
      {{Fail(Err::NotBmp, "b")},
       Fail(Err::NoMemory),
       notBmp + "Can Not allocate memory !!\n",
       3},
      // The body's own failure, nothing reported before: as always, with
      // the usage text.
      {{},
       Fail(Err::CantOpen, "a"),
       cantFind + UsageText(Tool::Peek, "pixpeek"),
       2},
  };
  for (const auto& c : cases) {
    ReportingBody body(c.reported, c.last);
    int status = -1;
    std::string out;
    // The captures are nested because both streams must be open during the one run; keeping them
    // apart shows that messages go to the error stream and the parts to the output stream.
    const std::string err = Written([&](std::FILE* errStream) {
      out = Written([&](std::FILE* outStream) {
        const char* argv[] = {"pixpeek", "x"};
        status =
            RunFrame(Tool::Peek, 2, argv, Console{outStream, errStream}, body);
      });
    });
    EXPECT_EQ(status, c.status) << c.err;
    EXPECT_EQ(err,
              "pixpeek " PIX_TEST_VERSION "  tools for BMP images\n" + c.err);
    // One part is due for each reported outcome, whether or not it was a failure.
    std::string parts;
    for (std::size_t i = 0; i < c.reported.size(); ++i) parts += "part\n";
    EXPECT_EQ(out, parts);
  }
}

TEST(Frame, UsageTexts) {
  const struct {
    Tool tool;
    const char* name;
  } tools[] = {{Tool::Weld, "pixweld"},
               {Tool::Slim, "pixslim"},
               {Tool::Trim, "pixtrim"},
               {Tool::Peek, "pixpeek"}};
  for (const auto& t : tools) {
    // A program name containing "%s" must come through unchanged, which shows that it is inserted
    // as text and never interpreted as a format.
    EXPECT_EQ(UsageText(t.tool, "p%sq"), pixtest::Usage(t.name, "p%sq"))
        << t.name;
  }
  EXPECT_EQ(UsageText(Tool::Slim, "pixslim"),
            "Usage:\npixslim [Souce BMP FILE] [OUT PUT BMP FILE]\n");
  EXPECT_EQ(UsageText(Tool::Trim, "t"),
            "Usage:\nt [-option] [Souce Bmp File] [Destnation Bmp File]\n"
            "-option :\n\t\t-x=[start,][end]\n\t\t-y=[start,][end]\n");
  // For the two longer texts only the opening is spelled out here, cut to the exact length of the
  // literal: 18 characters for this one and 17 for the next, newlines and tabs counted. The full
  // texts are compared in the loop above.
  EXPECT_EQ(UsageText(Tool::Weld, "w").substr(0, 18), "Usage:\nw  -option ");
  EXPECT_EQ(UsageText(Tool::Peek, "p").substr(0, 17), "Usage:\n\tp [-optio");
}

}  // namespace
}  // namespace pix
