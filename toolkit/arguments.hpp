// SPDX-License-Identifier: MIT
// The rules by which every tool reads its command line: what an option is,
// the file-name rule, and the slots that file names fill in turn.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pix {

// True when `arg` is an option: it starts with '-', or with '/' and holds no
// further '/' (so an absolute path such as /data/x.bmp is a file name). On
// Windows, where no name begins with '/', every argument that starts with
// '/' is an option.
bool IsOptionArgument(std::string_view arg);

// The option letter of an option argument in lower case, or '\0' when the
// argument has no second character.
char OptionLetter(std::string_view arg);

// The file-name rule: ".bmp" is appended to a name that holds no '.'.
std::string ApplyFileNameRule(std::string_view arg);

// Puts `name` into the first empty slot, or replaces the last slot once all
// are filled. Allocates nothing: the slots view the arguments themselves.
void FillNameSlot(std::initializer_list<std::string_view*> slots,
                  std::string_view name);

}  // namespace pix
