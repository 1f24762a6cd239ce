// SPDX-License-Identifier: MIT
#include "arguments.hpp"

#include <cctype>

#include "platform.hpp"

namespace pix {

// Sorts command-line arguments into names, options and the end mark, and applies the rules for
// file names. ArgumentWalker::Next passes each argument to ClassifyArgument, which asks
// IsOptionArgument about those without a leading "--"; once the end mark is met, Next skips
// classification. Classified arguments and filled slots are views of the caller's text, while the
// two file-name rules return new strings.
bool IsOptionArgument(std::string_view arg) {
  if (arg.empty() || arg == kStandardStream) return false;
  if (arg[0] == '-') return true;
  // Where names may begin with '/', one that holds a further '/' is taken
  // for an absolute path.
  return arg[0] == '/' && (!platform::NamesBeginWithSlash() ||
                           arg.find('/', 1) == std::string_view::npos);
}

char OptionLetter(std::string_view arg) {
  if (arg.size() < 2) return '\0';
  // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
  // the cast to unsigned char.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
}

Argument ClassifyArgument(std::string_view arg) {
  Argument a;
  a.text = arg;
  if (arg == "--") {
    a.kind = ArgumentKind::EndOfOptions;
  } else if (arg.starts_with("--")) {
    a.kind = ArgumentKind::LongOption;
    const std::string_view rest = arg.substr(2);
    const std::size_t equals = rest.find('=');
    a.hasValue = equals != std::string_view::npos;
    // Without '=' the count is npos, and substr takes all the rest; "--a=b=c" gives the name a and
    // the value b=c.
    a.name = rest.substr(0, equals);
    if (a.hasValue) a.value = rest.substr(equals + 1);
  } else if (IsOptionArgument(arg)) {
    a.kind = ArgumentKind::ShortOption;
  }
  return a;
}

bool ArgumentWalker::Next(Argument& arg) {
  if (next_ >= args_.size()) return false;
  const std::string_view text = args_[next_++];
  if (optionsEnded_) {
    arg = Argument{ArgumentKind::Name, text, {}, {}, false};
    return true;
  }
  arg = ClassifyArgument(text);
  // Set only after classifying, so the mark itself is still reported; a second "--" comes out as a
  // Name.
  optionsEnded_ = arg.kind == ArgumentKind::EndOfOptions;
  return true;
}

Err RefuseLongOption(const Argument& arg) {
  const bool frames =
      arg.name == "help" || arg.name == "version" || arg.name == kQuietOption;
  return frames ? Err::InvalidOption : Err::UnknownLongOption;
}

std::string ApplyFileNameRule(std::string_view arg) {
  std::string name(arg);
  if (arg != kStandardStream && name.find('.') == std::string::npos) {
    name += ".bmp";
  }
  return name;
}

std::string ApplySourceNameRule(std::string_view arg) {
  return arg.starts_with("/dev/") ? std::string(arg) : ApplyFileNameRule(arg);
}

void FillNameSlot(std::initializer_list<std::string_view*> slots,
                  std::string_view name) {
  for (std::string_view* slot : slots) {
    if (slot->empty()) {
      *slot = name;
      return;
    }
  }
  // The size check keeps an empty list from being indexed. With two slots, the names a, b, c leave
  // a and c.
  if (slots.size() != 0) **(slots.end() - 1) = name;
}

}  // namespace pix
