// SPDX-License-Identifier: MIT
#include "result_folder.hpp"

#include "arguments.hpp"
#include "frame.hpp"
#include "platform.hpp"

namespace pix {

NameRoles ReadNameRoles(std::span<const std::string_view> names,
                        std::size_t taken) {
  NameRoles roles;
  if (names.empty()) return roles;
  const std::string_view last = names.back();
  // With `taken` 2, the names "a out" never ask the disk, so a directory `out` stays a plain
  // destination, while "a out/" and "a b out" do ask.
  if (names.size() >= 2 &&
      (platform::EndsInSeparator(last) || names.size() > taken)) {
    // A name from the arguments holds no null before its end.
    const std::string folder(last);
    // The copy supplies the terminating null that a view lacks; making it can throw
    // std::bad_alloc.
    if (platform::IsDirectory(folder.c_str())) {
      roles.folder = true;
      roles.sources = names.first(names.size() - 1);
      roles.destination = last;
      return roles;
    }
  }
  roles.sources = names.first(1);
  if (names.size() >= 2) {
    roles.destination = last;
    // Of a, b, c, d this is b and c; with just two names it is empty.
    roles.passedOver = names.subspan(1, names.size() - 2);
  }
  return roles;
}

std::string FolderResultName(std::string_view folder, std::string_view source) {
  std::string name(folder);
  if (!platform::EndsInSeparator(folder)) name += '/';
  // Sources x/a.bmp and y/a.bmp get the same result name, as their directories are dropped.
  name += ApplyFileNameRule(source.substr(platform::SplitName(source).last));
  return name;
}

Err WarnAndCheckRoles(const Frame& frame, const NameRoles& roles) {
  for (const std::string_view name : roles.passedOver) {
    WarnPassedOver(frame, name);
  }
  // ReadNameRoles leaves `passedOver` empty for a folder, so its roles have work in one loop at
  // most.
  if (roles.folder) {
    for (const std::string_view name : roles.sources) {
      if (name == kStandardStream) return Err::InvalidOption;
    }
  }
  return Err::Ok;
}

}  // namespace pix
