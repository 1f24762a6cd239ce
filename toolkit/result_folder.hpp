// SPDX-License-Identifier: MIT
// The roles of the names given to a tool that makes one result of one
// source (pixtrim, pixslim): a source and its destination, or sources and
// a folder that takes a result of each under the source's file name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "errors.hpp"

namespace pix {

struct Frame;

// What the names of a run stand for.
struct NameRoles {
  // The last name is a folder: every other name is a source, whose result
  // goes into it (FolderResultName).
  bool folder = false;
  // A folder's sources, in order; else the one source, as today (empty
  // where no name was given).
  std::span<const std::string_view> sources;
  // The folder, or the one destination (empty where fewer than two names
  // were given).
  std::string_view destination;
  // Without a folder, the names between the source and the destination,
  // which a later name replaced: each is passed over, with a warning.
  std::span<const std::string_view> passedOver;
};

// The roles of `names`, in the order given, for a tool that takes `taken`
// names (a source and a destination: 2). The last name is a folder where it
// ends in a separator ('/'; on Windows also '\\') and is a directory, or
// where there are more than `taken` names and it is a directory; a name
// that ends in a separator and is no directory stays a destination, which
// its probe refuses. Otherwise the first name is the source and the last
// the destination. The spans view `names`.
NameRoles ReadNameRoles(std::span<const std::string_view> names,
                        std::size_t taken);

// Warns of each name that `roles` passes over (WarnPassedOver). For a
// folder of results, Err::InvalidOption where a source is the standard
// stream ("-"), which has no file name to give its result; else Err::Ok.
// Allocates nothing.
Err WarnAndCheckRoles(const Frame& frame, const NameRoles& roles);

// The result of the source `source` in the folder `folder`: the folder, a
// '/' where it ends in none, then the source's last component (after its
// last separator) with ".bmp" appended where it holds no '.'. Throws
// std::bad_alloc when it cannot be had.
std::string FolderResultName(std::string_view folder, std::string_view source);

}  // namespace pix
