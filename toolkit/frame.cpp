// SPDX-License-Identifier: MIT
#include "frame.hpp"

#include <cctype>
#include <new>

#include "platform.hpp"

namespace pix {

namespace {

constexpr int kToolCount = 4;

struct Row {
  Err err;
  int status;
  bool usage;
  // Message per tool, in the order of Tool: Weld, Slim, Trim, Peek. "%s"
  // marks where the names go, in order.
  const char* text[kToolCount];
};

// The one table of every message, status and usage flag. The texts are
// part of the tools' interface, which scripts match byte for byte: their
// spellings ("Argment", "Souce", "Cant' Find", "Hight", ...) stay as they
// are.
constexpr Row kRows[] = {
    {Err::Ok, 0, false, {"", "", "", ""}},
    {Err::NoArgument,
     1,
     true,
     {"Argment No Set !!\n", "Argment No Set !!\n",
      "Input File No Present !!\n", "Argment AND BMP File is No Present !!\n"}},
    {Err::InvalidOption,
     5,
     true,
     {"Invalid option !!\n", "Invalid option !!\n", "OptionInvalid !!\n",
      "Invalid option !!\n"}},
    {Err::NoSource,
     11,
     true,
     {"Souce File is No Present !!\n", "Souce File is No Present !!\n",
      "Input File No Present !!\n", "BMP File is No Present !!\n"}},
    {Err::NoSecondSource,
     11,
     true,
     {"Souce File is No Present !!\n", "Souce File is No Present !!\n",
      "Input File No Present !!\n", "BMP File is No Present !!\n"}},
    {Err::NoDestination,
     11,
     true,
     {"Output File is No Present !!\n", "Output File No Present !!\n",
      "Output File No Present !!\n", "Output File No Present !!\n"}},
    {Err::DestinationExists,
     4,
     true,
     {"This %s is EXIST !!\n", "This %s is EXIST !!\n", "This %s is EXIST !!\n",
      "This %s is EXIST !!\n"}},
    {Err::CantOpen,
     2,
     true,
     {"Cant' Find %s !!:\n", "Cant' Find %s !!:\n", "Cant' Find %s !!:\n",
      "Can't Find %s !!:\n"}},
    {Err::NotBmp,
     3,
     true,
     {"This %s is Not BMP Files !!\n", "This %s is Not BMP Files !!\n",
      "This %s is Not BMP Files !!\n", "This %s is Not BMP Files !!\n"}},
    {Err::Compressed,
     12,
     true,
     {"This %s is RLE Compress !!\n", "This %s is RLE Compress !!\n",
      "This %s is RLE Compress !!\n", "This %s is RLE Compress !!\n"}},
    {Err::WidthFirstLarger,
     8,
     true,
     {" %s Width Too Large to %s !!\n", "", "", ""}},
    {Err::WidthSecondLarger,
     9,
     true,
     {" %s Width Too Large to %s !!\n", "", "", ""}},
    {Err::HeightFirstLarger,
     6,
     true,
     {" %s Hight Too Large to %s !!\n", "", "", ""}},
    {Err::HeightSecondLarger,
     7,
     true,
     {" %s Hight Too Large to %s !!\n", "", "", ""}},
    {Err::XStartAfterEnd,
     13,
     false,
     {"", "", "ERROR : Too big Start to End in X_DATA\n", ""}},
    {Err::XCutNone,
     13,
     false,
     {"", "", "ERROR : Cut pixel is None in X_DATA\n", ""}},
    {Err::YStartAfterEnd,
     13,
     false,
     {"", "", "ERROR : Too big Start to End in Y_DATA\n", ""}},
    {Err::YCutNone,
     13,
     false,
     {"", "", "ERROR : Cut pixel is None in Y_DATA\n", ""}},
    {Err::NoMemory,
     14,
     false,
     {"Can Not allocate memory !!\n", "Can Not allocate memory !!\n",
      "Can Not allocate memory !!\n", "Can Not allocate memory !!\n"}},
    {Err::Unsupported,
     15,
     true,
     {"This %s is Unsupported BMP !! (%s)\n",
      "This %s is Unsupported BMP !! (%s)\n",
      "This %s is Unsupported BMP !! (%s)\n",
      "This %s is Unsupported BMP !! (%s)\n"}},
    {Err::TooShort,
     16,
     true,
     {"This %s is Too Short !!\n", "This %s is Too Short !!\n",
      "This %s is Too Short !!\n", "This %s is Too Short !!\n"}},
    {Err::CantCreate,
     17,
     false,
     {"Can't Create %s !!\n", "Can't Create %s !!\n", "Can't Create %s !!\n",
      "Can't Create %s !!\n"}},
    {Err::SourceChanged,
     18,
     false,
     {"This %s changed while it was read !!\n",
      "This %s changed while it was read !!\n",
      "This %s changed while it was read !!\n",
      "This %s changed while it was read !!\n"}},
    {Err::CantWrite,
     255,
     false,
     {"Can't Write %s !!\n", "Can't Write %s !!\n", "Can't Write %s !!\n",
      "Can't Write %s !!\n"}},
};

const Row& RowOf(Err err) {
  for (const Row& row : kRows) {
    if (row.err == err) return row;
  }
  return kRows[0];
}

// The usage texts, with "%s" where the program name goes. Their spellings
// stay as they are, like the messages'.
constexpr const char* kUsage[kToolCount] = {
    "Usage:\n%s  -option [Souce1 BMP FILE] [Souce2 BMP FILE] [OUT PUT BMP "
    "FILE]\n-option :\n\t\t-u\tSouce2 attach to Souce1 Up\n\t\t-d\tSouce2 "
    "attach to Souce1 Low\n\t\t-r\tSouce2 attach to Souce1 "
    "Right\n\t\t-l\tSouce2 attach to Souce1 Left\n",
    "Usage:\n%s [Souce BMP FILE] [OUT PUT BMP FILE]\n",
    "Usage:\n%s [-option] [Souce Bmp File] [Destnation Bmp File]\n-option "
    ":\n\t\t-x=[start,][end]\n\t\t-y=[start,][end]\n",
    "Usage:\n\t%s [-option] [Bitmap File]\noption:\n\t-a All Infomation "
    "Printing\n\t-p Palette Infomation Printing\n\t-h BMP Header Infomation "
    "Printing\n",
};

void Put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// Writes `format` to `stream` with each "%s" replaced by the next of
// `values`, so names are never read as conversions. Allocates nothing.
void PutSubstituted(std::FILE* stream, std::string_view format,
                    std::initializer_list<std::string_view> values) {
  auto next = values.begin();
  std::size_t done = 0;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%' || format[i + 1] != 's') continue;
    Put(stream, format.substr(done, i - done));
    if (next != values.end()) Put(stream, *next++);
    done = i + 2;
    ++i;
  }
  Put(stream, format.substr(done));
}

// Flushes the report stream; a failed write or flush is a failed run.
bool FlushOut(const Console& con) {
  return std::fflush(con.out) == 0 && !std::ferror(con.out);
}

void PutBanner(const Frame& frame) {
  Put(frame.con.err, frame.programName);
  Put(frame.con.err, " " PIX_VERSION "  tools for uncompressed BMP images\n");
}

// Reports `outcome` (message, then usage where it follows) and returns its
// exit status.
int Finish(const Frame& frame, const Outcome& outcome) {
  if (outcome.err != Err::Ok) {
    WriteMessage(frame.con.err, frame.tool, outcome);
    if (UsageFollows(outcome.err)) {
      WriteUsage(frame.con.err, frame.tool, frame.programName);
    }
  }
  std::fflush(frame.con.err);
  return StatusOf(outcome.err);
}

}  // namespace

std::string_view ProgramName(std::string_view invocation) {
  const auto slash = invocation.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos
                              ? invocation
                              : invocation.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return name;
}

void WriteUsage(std::FILE* stream, Tool tool, std::string_view programName) {
  PutSubstituted(stream, kUsage[static_cast<int>(tool)], {programName});
}

void WriteMessage(std::FILE* stream, Tool tool, const Outcome& outcome) {
  const Row& row = RowOf(outcome.err);
  const std::string_view second =
      outcome.err == Err::Unsupported ? outcome.reason : outcome.name2;
  PutSubstituted(stream, row.text[static_cast<int>(tool)],
                 {outcome.name, second});
}

int StatusOf(Err err) { return RowOf(err).status; }

bool UsageFollows(Err err) { return RowOf(err).usage; }

bool IsOptionArgument(std::string_view arg) {
  if (arg.empty()) return false;
  if (arg[0] == '-') return true;
  return arg[0] == '/' && arg.find('/', 1) == std::string_view::npos;
}

char OptionLetter(std::string_view arg) {
  if (arg.size() < 2) return '\0';
  return static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
}

std::string ApplyFileNameRule(std::string_view arg) {
  std::string name(arg);
  if (name.find('.') == std::string::npos) name += ".bmp";
  return name;
}

void FillNameSlot(std::vector<std::string*> slots, std::string name) {
  for (std::string* slot : slots) {
    if (slot->empty()) {
      *slot = std::move(name);
      return;
    }
  }
  if (!slots.empty()) *slots.back() = std::move(name);
}

Outcome ProbeDestination(std::string_view argument, std::string& name) {
  if (!argument.empty() && argument.back() == '/') {
    return Fail(Err::CantCreate, std::string(argument));
  }
  name = ApplyFileNameRule(argument);
  const platform::Status probed = platform::ProbeName(name.c_str());
  if (probed == platform::Status::Exists) {
    return Fail(Err::DestinationExists, name);
  }
  if (probed == platform::Status::TooLong) return Fail(Err::CantCreate, name);
  // A missing directory fails later, at the creation; a last component the
  // directory cannot hold fails now, before any work is done.
  const auto slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : name.substr(0, slash);
  const uint64_t maxName = platform::LongestName(dir.c_str());
  const std::size_t last =
      name.size() - (slash == std::string::npos ? 0 : slash + 1);
  if (maxName > 0 && last > maxName) {
    return Fail(Err::CantCreate, name);
  }
  return Outcome{};
}

int RunFrame(Tool tool, int argc, const char* const* argv, Console con,
             Body body) {
  platform::OpenClosedStandardStreams();
  const bool pipeWasIgnored = platform::BrokenPipeSignalIgnored();
  platform::IgnoreWriteSignals();
  const Frame frame{tool, ProgramName(argc > 0 && argv[0] ? argv[0] : ""), con};
  PutBanner(frame);
  if (argc < 2) return Finish(frame, Fail(Err::NoArgument));
  const std::string_view first = argv[1];
  Outcome outcome;
  const bool helpOrVersion =
      argc == 2 && (first == "--help" || first == "--version");
  if (helpOrVersion) {
    if (first == "--help") {
      WriteUsage(con.out, tool, frame.programName);
    } else {
      Put(con.out, frame.programName);
      Put(con.out, " " PIX_VERSION "\n");
    }
  } else {
    // Every allocation of the run lies inside this handler; the outcome it
    // gives holds no names, so reporting it allocates nothing either.
    try {
      Frame bodyFrame = frame;
      const std::vector<std::string> args(argv + 1, argv + argc);
      outcome = body(bodyFrame, args);
    } catch (const std::bad_alloc&) {
      outcome = Fail(Err::NoMemory);
    }
  }
  if (outcome.err == Err::Ok && !FlushOut(con)) {
    if (tool == Tool::Peek && !helpOrVersion &&
        platform::FailedOnBrokenPipe() && !pipeWasIgnored) {
      platform::EndByBrokenPipe();
    }
    outcome = Fail(Err::CantWrite, "stdout");
  }
  return Finish(frame, outcome);
}

}  // namespace pix
