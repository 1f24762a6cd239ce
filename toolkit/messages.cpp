// SPDX-License-Identifier: MIT
#include "messages.hpp"

#include <initializer_list>
#include <iterator>
#include <span>

#include "platform.hpp"

namespace pix {

namespace {

// The texts keep their spellings ("Argment", "Souce", "Cant' Find",
// "Hight", ...) as they are. "%s" marks where the names go, in order.

// An error's status, usage flag and the message that every tool shows for
// it unless the tool has its own.
struct Row {
  Err err;
  int status;
  bool usage;
  const char* text;
};

// One row per error, in the order of Err.
constexpr Row kRows[] = {
    {Err::Ok, 0, false, ""},
    {Err::NoArgument, 1, true, "Argment No Set !!\n"},
    {Err::InvalidOption, 5, true, "Invalid option !!\n"},
    // No tool has a text of its own for it, pixtrim neither.
    {Err::UnknownLongOption, 5, true, "Invalid option !!\n"},
    {Err::NoSource, 11, true, "Souce File is No Present !!\n"},
    {Err::NoSecondSource, 11, true, "Souce File is No Present !!\n"},
    {Err::NoDestination, 11, true, "Output File No Present !!\n"},
    {Err::DestinationExists, 4, true, "This %s is EXIST !!\n"},
    {Err::CantOpen, 2, true, "Cant' Find %s !!:\n"},
    {Err::NotBmp, 3, true, "This %s is Not BMP Files !!\n"},
    {Err::Compressed, 12, true, "This %s is RLE Compress !!\n"},
    // pixweld's size rules and pixtrim's ranges: their texts are those
    // tools' own.
    {Err::WidthFirstLarger, 8, true, ""},
    {Err::WidthSecondLarger, 9, true, ""},
    {Err::HeightFirstLarger, 6, true, ""},
    {Err::HeightSecondLarger, 7, true, ""},
    {Err::XStartAfterEnd, 13, false, ""},
    {Err::XCutNone, 13, false, ""},
    {Err::YStartAfterEnd, 13, false, ""},
    {Err::YCutNone, 13, false, ""},
    {Err::NoMemory, 14, false, "Can Not allocate memory !!\n"},
    {Err::Unsupported, 15, true, "This %s is Unsupported BMP !! (%s)\n"},
    {Err::TooShort, 16, true, "This %s is Too Short !!\n"},
    {Err::CantCreate, 17, false, "Can't Create %s !!\n"},
    {Err::SourceChanged, 18, false, "This %s changed while it was read !!\n"},
    {Err::CantWrite, 255, false, "Can't Write %s !!\n"},
};

constexpr bool RowsFollowErr() {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    if (kRows[i].err != static_cast<Err>(i)) return false;
  }
  return std::size(kRows) == static_cast<std::size_t>(Err::CantWrite) + 1;
}
static_assert(RowsFollowErr(), "every error has its row, in the order of Err");

// A tool's own message for an error, in place of the shared one.
struct Own {
  Err err;
  const char* text;
};

constexpr Own kWeldOwn[] = {
    {Err::NoDestination, "Output File is No Present !!\n"},
    {Err::WidthFirstLarger, " %s Width Too Large to %s !!\n"},
    {Err::WidthSecondLarger, " %s Width Too Large to %s !!\n"},
    {Err::HeightFirstLarger, " %s Hight Too Large to %s !!\n"},
    {Err::HeightSecondLarger, " %s Hight Too Large to %s !!\n"},
};

constexpr Own kTrimOwn[] = {
    {Err::NoArgument, "Input File No Present !!\n"},
    {Err::InvalidOption, "OptionInvalid !!\n"},
    {Err::NoSource, "Input File No Present !!\n"},
    {Err::NoSecondSource, "Input File No Present !!\n"},
    {Err::XStartAfterEnd, "ERROR : Too big Start to End in X_DATA\n"},
    {Err::XCutNone, "ERROR : Cut pixel is None in X_DATA\n"},
    {Err::YStartAfterEnd, "ERROR : Too big Start to End in Y_DATA\n"},
    {Err::YCutNone, "ERROR : Cut pixel is None in Y_DATA\n"},
};

constexpr Own kPeekOwn[] = {
    {Err::NoArgument, "Argment AND BMP File is No Present !!\n"},
    {Err::NoSource, "BMP File is No Present !!\n"},
    {Err::NoSecondSource, "BMP File is No Present !!\n"},
    {Err::CantOpen, "Can't Find %s !!:\n"},
};

// A tool's texts: its usage text, "%s" where the program name goes, and
// its own messages.
struct ToolTexts {
  Tool tool;
  const char* usage;
  std::span<const Own> own;
};

// One entry per tool, in the order of Tool.
constexpr ToolTexts kTools[] = {
    {Tool::Weld,
     "Usage:\n%s  -option [Souce1 BMP FILE] [Souce2 BMP FILE] [OUT PUT BMP "
     "FILE]\n-option :\n\t\t-u\tSouce2 attach to Souce1 Up\n\t\t-d\tSouce2 "
     "attach to Souce1 Low\n\t\t-r\tSouce2 attach to Souce1 "
     "Right\n\t\t-l\tSouce2 attach to Souce1 Left\n",
     kWeldOwn},
    {Tool::Slim, "Usage:\n%s [Souce BMP FILE] [OUT PUT BMP FILE]\n", {}},
    {Tool::Trim,
     "Usage:\n%s [-option] [Souce Bmp File] [Destnation Bmp File]\n-option "
     ":\n\t\t-x=[start,][end]\n\t\t-y=[start,][end]\n",
     kTrimOwn},
    {Tool::Peek,
     "Usage:\n\t%s [-option] [Bitmap File]\noption:\n\t-a All Infomation "
     "Printing\n\t-p Palette Infomation Printing\n\t-h BMP Header Infomation "
     "Printing\n",
     kPeekOwn},
};

constexpr bool EveryToolHasItsTexts() {
  for (std::size_t i = 0; i < std::size(kTools); ++i) {
    const ToolTexts& t = kTools[i];
    if (t.tool != static_cast<Tool>(i) || t.usage == nullptr ||
        t.usage[0] == '\0') {
      return false;
    }
  }
  return std::size(kTools) == kToolCount;
}
static_assert(
    EveryToolHasItsTexts(),
    "every tool has its texts and a usage text, in the order of Tool");

const Row& RowOf(Err err) { return kRows[static_cast<std::size_t>(err)]; }

const ToolTexts& TextsOf(Tool tool) {
  return kTools[static_cast<std::size_t>(tool)];
}

// The message that `tool` shows for `err`: its own, else the shared one.
std::string_view MessageText(Tool tool, Err err) {
  for (const Own& own : TextsOf(tool).own) {
    if (own.err == err) return own.text;
  }
  return RowOf(err).text;
}

// Gives `format` to `put` a piece at a time, with each "%s" replaced by
// the next of `values`, so names are never read as conversions. Allocates
// nothing itself.
template <typename Put>
void Substitute(std::string_view format,
                std::initializer_list<std::string_view> values, Put&& put) {
  auto next = values.begin();
  std::size_t done = 0;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%' || format[i + 1] != 's') continue;
    put(format.substr(done, i - done));
    if (next != values.end()) put(*next++);
    done = i + 2;
    ++i;
  }
  put(format.substr(done));
}

// Writes `format` to `stream` as Substitute gives it.
void WriteSubstituted(std::FILE* stream, std::string_view format,
                      std::initializer_list<std::string_view> values) {
  Substitute(format, values,
             [stream](std::string_view piece) { WriteText(stream, piece); });
}

// The message text of `outcome` in `tool` and the names that fill it.
template <typename Put>
void SubstituteMessage(Tool tool, const Outcome& outcome, Put&& put) {
  const std::string_view second =
      outcome.err == Err::Unsupported ? outcome.reason.text() : outcome.name2;
  Substitute(MessageText(tool, outcome.err), {outcome.name, second}, put);
}

}  // namespace

void WriteText(std::FILE* stream, std::string_view text) {
  platform::WriteStream(stream, text);
}

void WriteUsage(std::FILE* stream, Tool tool, std::string_view programName) {
  WriteSubstituted(stream, TextsOf(tool).usage, {programName});
}

void WriteMessage(std::FILE* stream, Tool tool, const Outcome& outcome) {
  SubstituteMessage(tool, outcome, [stream](std::string_view piece) {
    WriteText(stream, piece);
  });
}

std::string MessageOf(Tool tool, const Outcome& outcome) {
  std::string text;
  SubstituteMessage(tool, outcome,
                    [&text](std::string_view piece) { text += piece; });
  return text;
}

int StatusOf(Err err) { return RowOf(err).status; }

bool UsageFollows(Err err) { return RowOf(err).usage; }

}  // namespace pix
