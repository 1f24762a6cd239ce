// SPDX-License-Identifier: MIT
#include "pixpeek.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "bitmap_file.hpp"
#include "facts.hpp"
#include "json_report.hpp"
#include "name_patterns.hpp"
#include "text_report.hpp"

namespace pix {

namespace {

using peek::Facts;

// What pixpeek's command line asks for; the frame holds it until the
// outcome, which shows its file name, is reported.
struct PeekArgs {
  bool showHeader = true;
  bool showPalette = false;
  bool verbose = false;
  bool json = false;
  // How many names the arguments give (once expanded, how many names the
  // run reports), and how many of them are "-".
  std::size_t names = 0;
  std::size_t standardInputs = 0;
  // The names to report: the arguments' names, each pattern expanded.
  std::vector<std::string> expanded;
  // The name being reported, the file-name rule applied.
  std::string fileName;
};

// What an argument is to pixpeek, once "--" may have ended the options.
enum class ArgKind { Empty, EndOfOptions, Option, Name };

// The kind of `arg`: an empty argument names no file; after "--"
// (`optionsEnded`) every other argument is a name; before it, "--" ends the
// options, and an option argument is an option.
ArgKind KindOf(const std::string& arg, bool optionsEnded) {
  if (arg.empty()) return ArgKind::Empty;
  if (optionsEnded) return ArgKind::Name;
  if (arg == "--") return ArgKind::EndOfOptions;
  return IsOptionArgument(arg) ? ArgKind::Option : ArgKind::Name;
}

// Applies the option `arg`: --verbose and --json; else only the letter
// after the '-' or '/' counts: -a asks for the header report and the
// palette table, -p for the table alone, -h for the report alone.
// Err::InvalidOption for any other.
Err ApplyOption(const std::string& arg, PeekArgs& peek) {
  if (arg.starts_with("--")) {
    if (arg == "--verbose") {
      peek.verbose = true;
    } else if (arg == "--json") {
      peek.json = true;
    } else {
      return Err::InvalidOption;
    }
    return Err::Ok;
  }
  switch (OptionLetter(arg)) {
    case 'a':
      peek.showHeader = true, peek.showPalette = true;
      break;
    case 'p':
      peek.showHeader = false, peek.showPalette = true;
      break;
    case 'h':
      peek.showHeader = true, peek.showPalette = false;
      break;
    default:
      return Err::InvalidOption;
  }
  return Err::Ok;
}

// Walks the arguments after the program name in order, applying every
// option (of -a, -p and -h the last one wins) and counting the names.
// Err::InvalidOption at the first option that is none of pixpeek's, and at
// a second "-".
Err ParsePeekArgs(const std::vector<std::string>& args, PeekArgs& peek) {
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    switch (KindOf(arg, optionsEnded)) {
      case ArgKind::Empty:
        break;
      case ArgKind::EndOfOptions:
        optionsEnded = true;
        break;
      case ArgKind::Option:
        if (const Err err = ApplyOption(arg, peek); err != Err::Ok) {
          return err;
        }
        break;
      case ArgKind::Name:
        ++peek.names;
        // The standard input can be read only once.
        if (arg == kStandardStream && ++peek.standardInputs > 1) {
          return Err::InvalidOption;
        }
        break;
    }
  }
  return Err::Ok;
}

// Before the object of the name numbered `index` (from 0) of a JSON array:
// a comma and a new line after the previous one.
void JsonSeparator(std::FILE* out, std::size_t index) {
  if (index > 0) std::fputs(",\n", out);
}

// Reports `peek.fileName`, the name numbered `index`: with several names
// in a text report its heading first; then the file opened and found to be
// a bitmap, its facts gathered for --verbose and --json, and its report
// written as asked. Err::CantOpen or Err::NotBmp naming it, or Err::CantWrite
// naming the temporary folder that a stream's copy failed in (its JSON
// object written), or Err::NoMemory, which ends the run.
Outcome PeekName(const Frame& frame, const PeekArgs& peek, std::size_t index) {
  std::FILE* out = frame.con.out;
  const std::string& name = peek.fileName;
  if (!peek.json && peek.names > 1) {
    if (index > 0) std::fputc('\n', out);
    std::fputs("==> ", out);
    WriteText(out, name);
    std::fputs(" <==\n", out);
  }
  BitmapFile file;
  Outcome failure;
  if (const Err err = file.Open(name); err != Err::Ok) {
    if (err == Err::NoMemory) return Fail(err);
    failure = OpenFailure(err, name);
  } else if (!file.ReadHeaders()) {
    failure = Fail(Err::NotBmp, name);
  }
  if (failure.err != Err::Ok) {
    if (peek.json) {
      std::string message = MessageOf(frame.tool, failure);
      if (!message.empty() && message.back() == '\n') message.pop_back();
      JsonSeparator(out, index);
      peek::WriteJsonFailure(out, name, StatusOf(failure.err), message);
    }
    return failure;
  }

  Facts facts;
  if ((peek.verbose || peek.json) &&
      peek::GatherFacts(file, facts) != Err::Ok) {
    return Fail(Err::NoMemory);
  }
  if (peek.json) {
    JsonSeparator(out, index);
    peek::WriteJsonReport(out, name, file, facts, peek.showPalette);
    return Outcome{};
  }
  if (peek.showHeader) peek::WriteHeaderReport(out, file);
  peek::WritePalettePart(out, file, peek.showPalette);
  if (peek.verbose) {
    peek::WriteVerboseLines(out, file, facts, peek.showPalette);
  }
  return Outcome{};
}

// The run: the command line, its patterns expanded (on Windows), then every
// name in turn. With one name its failure is the run's outcome, as it
// always was; with several, each failure is reported as it comes (the
// first one gives the exit status) and the run goes on. A name's report
// needs no memory that outlives it. A report stream whose reader went away
// takes no further report: the frame ends the run as one whose report could
// not be written.
Outcome PeekBody(Frame& frame, const std::vector<std::string>& args,
                 PeekArgs& peek) {
  if (const Err err = ParsePeekArgs(args, peek); err != Err::Ok) {
    return Fail(err);
  }
  if (peek.names == 0) return Fail(Err::NoSource);

  // Patterns are expanded after "--" too: "--" ends the options, and a
  // name is a name wherever it stands.
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    const ArgKind kind = KindOf(arg, optionsEnded);
    if (kind == ArgKind::EndOfOptions) optionsEnded = true;
    if (kind != ArgKind::Name) continue;
    if (const Err err = ExpandNamePattern(arg, peek.expanded); err != Err::Ok) {
      return Fail(err);
    }
  }
  peek.names = peek.expanded.size();

  std::FILE* out = frame.con.out;
  if (peek.json) std::fputs("[\n", out);
  Outcome outcome;
  std::size_t index = 0;
  for (const std::string& name : peek.expanded) {
    peek.fileName = ApplySourceNameRule(name);
    outcome = PeekName(frame, peek, index++);
    if (outcome.err == Err::NoMemory) return outcome;
    if (peek.names > 1) {
      ReportAndGoOn(frame, outcome);
      outcome = Outcome{};
    }
    if (std::ferror(out)) break;
  }
  if (peek.json) std::fputs("\n]\n", out);
  return outcome;
}

}  // namespace

int RunPixpeek(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Peek, argc, argv, con, PeekBody);
}

}  // namespace pix
