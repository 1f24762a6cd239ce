// SPDX-License-Identifier: MIT
// The rules by which every tool reads its command line: what an option is,
// long options and the "--" that ends the options, the file-name rule, and
// the slots that file names fill in turn.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"

namespace pix {

// The name that stands for a standard stream: the standard input as a
// source, the standard output as a destination.
inline constexpr std::string_view kStandardStream = "-";

// True when `arg` is an option: it starts with '-', or with '/' and holds no
// further '/' (so an absolute path such as /data/x.bmp is a file name). On
// Windows, where no name begins with '/', every argument that starts with
// '/' is an option. A lone "-" is none: it names the standard stream.
bool IsOptionArgument(std::string_view arg);

// The option letter of an option argument in lower case, or '\0' when the
// argument has no second character.
char OptionLetter(std::string_view arg);

// What one argument is on a tool's command line.
enum class ArgumentKind {
  Name,          // a file name: neither of the others, or after the "--"
  ShortOption,   // an option by IsOptionArgument that is no long option
  LongOption,    // "--name" or "--name=value", before the "--"
  EndOfOptions,  // the first "--", which ends the options
};

// One argument as classified, viewing the argument's own text.
struct Argument {
  ArgumentKind kind = ArgumentKind::Name;
  std::string_view text;  // the whole argument
  // A long option's name, after "--" and up to its first '=' (may be
  // empty), and what follows that '=' (empty without one).
  std::string_view name;
  std::string_view value;
  bool hasValue = false;  // a long option whose name an '=' follows
};

// Classifies `arg` as it stands before any "--": "--" is EndOfOptions, a
// longer argument that begins with "--" a LongOption, any other option by
// IsOptionArgument a ShortOption, the rest (the empty argument too) a Name.
Argument ClassifyArgument(std::string_view arg);

// Walks a tool's arguments in order, classifying each: ClassifyArgument
// until the first "--" (reported once, as EndOfOptions), then every later
// argument a Name, whatever it begins with. Allocates nothing; the
// arguments it reports view `args`, which must outlive them.
class ArgumentWalker {
 public:
  explicit ArgumentWalker(const std::vector<std::string>& args) : args_(args) {}
  ArgumentWalker(std::vector<std::string>&&) = delete;

  // Stores the next argument in `arg`; false, leaving `arg` alone, after
  // the last one.
  bool Next(Argument& arg);

 private:
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  bool optionsEnded_ = false;
};

// The long option that the frame takes out of the arguments before a
// tool's body sees them: no banner, no progress, no usage text.
inline constexpr std::string_view kQuietOption = "quiet";

// The refusal of a long option that reaches a tool's own walk, since no
// tool has long options of its own: Err::InvalidOption for one of the
// frame's (help, version, quiet), which stands there out of its place (not
// alone, or with a value), as a misplaced --help always was;
// Err::UnknownLongOption for any other name.
Err RefuseLongOption(const Argument& arg);

// The file-name rule: ".bmp" is appended to a name that holds no '.', but
// for the standard stream's "-".
std::string ApplyFileNameRule(std::string_view arg);

// The file-name rule of a source: ApplyFileNameRule, but a name in /dev/
// (/dev/stdin, the /dev/fd/63 of a shell's process substitution) is kept as
// it is.
std::string ApplySourceNameRule(std::string_view arg);

// Puts `name` into the first empty slot, or replaces the last slot once all
// are filled. Allocates nothing: the slots view the arguments themselves.
void FillNameSlot(std::initializer_list<std::string_view*> slots,
                  std::string_view name);

}  // namespace pix
