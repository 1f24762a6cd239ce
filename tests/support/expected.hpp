// SPDX-License-Identifier: MIT
// What the tools must print and return: every message of every tool with
// its exit status and whether the usage text follows, the four usage texts
// and the banner. Written out here on their own, never taken from the tools'
// message table, so that a changed text or status fails a test. The odd
// spellings ("Souce", "Hight", "Cant' Find") are part of the tools'
// interface and stay as they are.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pixtest {

// Every way a run can end with a message.
enum class Msg {
  NoArgument,
  InvalidOption,
  UnknownLongOption,  // a long option that no tool knows
  NoSource,
  NoSecondSource,  // pixweld: the second source is missing
  NoDestination,
  DestinationExists,  // name: the destination
  CantOpen,           // name: the source
  NotBmp,             // name: the source
  Compressed,         // name: the source
  // pixweld's size rules; names: the larger source, then the other.
  WidthFirstLarger,
  WidthSecondLarger,
  HeightFirstLarger,
  HeightSecondLarger,
  // pixtrim's ranges.
  XStartAfterEnd,
  XCutNone,
  YStartAfterEnd,
  YCutNone,
  NoMemory,
  Unsupported,    // names: the file, then the reason
  TooShort,       // name: the source
  CantCreate,     // name: the destination
  SourceChanged,  // name: the source that changed while it was read
  // name: the destination ("-" for the standard output, "stdout" for
  // pixpeek's report), or the temporary folder of a stream's copy
  CantWrite,
};

struct MessageRow {
  Msg msg;
  int status;
  bool usage;  // the usage text follows the message
  // The message of each tool, "%s" where the names go; null where the tool
  // never gives it.
  const char* pixweld;
  const char* pixslim;
  const char* pixtrim;
  const char* pixpeek;
};

inline constexpr MessageRow kMessages[] = {
    {Msg::NoArgument, 1, true, "Argment No Set !!\n", "Argment No Set !!\n",
     "Input File No Present !!\n", "Argment AND BMP File is No Present !!\n"},
    {Msg::InvalidOption, 5, true, "Invalid option !!\n", "Invalid option !!\n",
     "OptionInvalid !!\n", "Invalid option !!\n"},
    {Msg::UnknownLongOption, 5, true, "Invalid option !!\n",
     "Invalid option !!\n", "Invalid option !!\n", "Invalid option !!\n"},
    {Msg::NoSource, 11, true, "Souce File is No Present !!\n",
     "Souce File is No Present !!\n", "Input File No Present !!\n",
     "BMP File is No Present !!\n"},
    {Msg::NoSecondSource, 11, true, "Souce File is No Present !!\n", nullptr,
     nullptr, nullptr},
    {Msg::NoDestination, 11, true, "Output File is No Present !!\n",
     "Output File No Present !!\n", "Output File No Present !!\n", nullptr},
    {Msg::DestinationExists, 4, true, "This %s is EXIST !!\n",
     "This %s is EXIST !!\n", "This %s is EXIST !!\n", nullptr},
    {Msg::CantOpen, 2, true, "Cant' Find %s !!:\n", "Cant' Find %s !!:\n",
     "Cant' Find %s !!:\n", "Can't Find %s !!:\n"},
    {Msg::NotBmp, 3, true, "This %s is Not BMP Files !!\n",
     "This %s is Not BMP Files !!\n", "This %s is Not BMP Files !!\n",
     "This %s is Not BMP Files !!\n"},
    {Msg::Compressed, 12, true, "This %s is RLE Compress !!\n",
     "This %s is RLE Compress !!\n", "This %s is RLE Compress !!\n", nullptr},
    {Msg::WidthFirstLarger, 8, true, " %s Width Too Large to %s !!\n", nullptr,
     nullptr, nullptr},
    {Msg::WidthSecondLarger, 9, true, " %s Width Too Large to %s !!\n", nullptr,
     nullptr, nullptr},
    {Msg::HeightFirstLarger, 6, true, " %s Hight Too Large to %s !!\n", nullptr,
     nullptr, nullptr},
    {Msg::HeightSecondLarger, 7, true, " %s Hight Too Large to %s !!\n",
     nullptr, nullptr, nullptr},
    {Msg::XStartAfterEnd, 13, false, nullptr, nullptr,
     "ERROR : Too big Start to End in X_DATA\n", nullptr},
    {Msg::XCutNone, 13, false, nullptr, nullptr,
     "ERROR : Cut pixel is None in X_DATA\n", nullptr},
    {Msg::YStartAfterEnd, 13, false, nullptr, nullptr,
     "ERROR : Too big Start to End in Y_DATA\n", nullptr},
    {Msg::YCutNone, 13, false, nullptr, nullptr,
     "ERROR : Cut pixel is None in Y_DATA\n", nullptr},
    {Msg::NoMemory, 14, false, "Can Not allocate memory !!\n",
     "Can Not allocate memory !!\n", "Can Not allocate memory !!\n",
     "Can Not allocate memory !!\n"},
    {Msg::Unsupported, 15, true, "This %s is Unsupported BMP !! (%s)\n",
     "This %s is Unsupported BMP !! (%s)\n",
     "This %s is Unsupported BMP !! (%s)\n", nullptr},
    {Msg::TooShort, 16, true, "This %s is Too Short !!\n",
     "This %s is Too Short !!\n", "This %s is Too Short !!\n", nullptr},
    {Msg::CantCreate, 17, false, "Can't Create %s !!\n", "Can't Create %s !!\n",
     "Can't Create %s !!\n", nullptr},
    {Msg::SourceChanged, 18, false, "This %s changed while it was read !!\n",
     "This %s changed while it was read !!\n",
     "This %s changed while it was read !!\n",
     "This %s changed while it was read !!\n"},
    {Msg::CantWrite, 255, false, "Can't Write %s !!\n", "Can't Write %s !!\n",
     "Can't Write %s !!\n", "Can't Write %s !!\n"},
};

struct UsageRow {
  const char* tool;
  const char* text;  // "%s" where the program name goes
};

inline constexpr UsageRow kUsages[] = {
    {"pixweld",
     "Usage:\n%s  -option [Souce1 BMP FILE] [Souce2 BMP FILE] [OUT PUT BMP "
     "FILE]\n-option :\n\t\t-u\tSouce2 attach to Souce1 Up\n\t\t-d\tSouce2 "
     "attach to Souce1 Low\n\t\t-r\tSouce2 attach to Souce1 "
     "Right\n\t\t-l\tSouce2 attach to Souce1 Left\n"},
    {"pixslim", "Usage:\n%s [Souce BMP FILE] [OUT PUT BMP FILE]\n"},
    {"pixtrim",
     "Usage:\n%s [-option] [Souce Bmp File] [Destnation Bmp File]\n-option "
     ":\n\t\t-x=[start,][end]\n\t\t-y=[start,][end]\n"},
    {"pixpeek",
     "Usage:\n\t%s [-option] [Bitmap File]\noption:\n\t-a All Infomation "
     "Printing\n\t-p Palette Infomation Printing\n\t-h BMP Header Infomation "
     "Printing\n"},
};

// The first line of the error stream of every run, "%s" where the program
// name goes.
inline constexpr const char* kBanner =
    "%s " PIX_TEST_VERSION "  tools for BMP images\n";

// `format` with each "%s" replaced by the next of `values`.
inline std::string Fill(std::string_view format,
                        std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format.substr(i, 2) == "%s") {
      if (next == values.end()) throw std::invalid_argument("too few names");
      out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  if (next != values.end()) throw std::invalid_argument("too many names");
  return out;
}

// The banner line of a run whose program name is `proName`.
inline std::string Banner(std::string_view proName) {
  return Fill(kBanner, {proName});
}

// The usage text of `tool` (pixweld, ...) run under the program name
// `proName` (the tool's own name when empty).
inline std::string Usage(std::string_view tool, std::string_view proName = {}) {
  for (const UsageRow& row : kUsages) {
    if (row.tool == tool)
      return Fill(row.text, {proName.empty() ? tool : proName});
  }
  throw std::invalid_argument("no such tool: " + std::string(tool));
}

inline const MessageRow& RowOf(Msg msg) {
  for (const MessageRow& row : kMessages) {
    if (row.msg == msg) return row;
  }
  throw std::invalid_argument("message without a row");
}

inline int StatusOf(Msg msg) { return RowOf(msg).status; }

// The message alone that `tool` gives for `msg`, with `names` in place.
// Throws (failing the test) where the tool never gives that message.
inline std::string MessageOf(
    std::string_view tool, Msg msg,
    std::initializer_list<std::string_view> names = {}) {
  const MessageRow& row = RowOf(msg);
  const char* text = tool == "pixweld"   ? row.pixweld
                     : tool == "pixslim" ? row.pixslim
                     : tool == "pixtrim" ? row.pixtrim
                     : tool == "pixpeek" ? row.pixpeek
                                         : nullptr;
  if (text == nullptr) {
    throw std::invalid_argument(std::string(tool) +
                                " has no such message (status " +
                                std::to_string(row.status) + ")");
  }
  return Fill(text, names);
}

// How a run must end: its status and its error stream after the banner.
struct Answer {
  int status = 0;
  std::string err;
};

// The answer of `tool` (program name `proName`, the tool's name when
// empty) that reports `msg` with `names`: the message, then the usage text
// where it follows.
inline Answer Refusal(std::string_view tool, Msg msg,
                      std::initializer_list<std::string_view> names = {},
                      std::string_view proName = {}) {
  const MessageRow& row = RowOf(msg);
  return {row.status, MessageOf(tool, msg, names) +
                          (row.usage ? Usage(tool, proName) : std::string())};
}

}  // namespace pixtest
