// SPDX-License-Identifier: MIT
#include "arguments.hpp"

#include <cctype>

#include "platform.hpp"

namespace pix {

bool IsOptionArgument(std::string_view arg) {
  if (arg.empty()) return false;
  if (arg[0] == '-') return true;
  // Where names may begin with '/', one that holds a further '/' is taken
  // for an absolute path.
  return arg[0] == '/' && (!platform::NamesBeginWithSlash() ||
                           arg.find('/', 1) == std::string_view::npos);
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

void FillNameSlot(std::initializer_list<std::string_view*> slots,
                  std::string_view name) {
  for (std::string_view* slot : slots) {
    if (slot->empty()) {
      *slot = name;
      return;
    }
  }
  if (slots.size() != 0) **(slots.end() - 1) = name;
}

}  // namespace pix
