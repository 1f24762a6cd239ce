// SPDX-License-Identifier: MIT
// The destination's step of the ladder: before any work is done, a
// destination name that is taken, or that the file system cannot hold, is
// refused, and so is the standard output where it is a terminal.
#pragma once

#include <string>
#include <string_view>

#include "errors.hpp"

namespace pix {

// The probe, on the destination argument as given: "-", the standard
// output, has no name to probe and is refused only where it is a terminal
// (Err::CantCreate; `name` becomes "-"); an argument that ends in a
// separator ('/'; on Windows also '\\' or a drive's ':') names no file
// (Err::CantCreate naming the argument); otherwise `name` becomes the
// argument after the file-name rule, and the probe refuses a name that any
// directory entry holds (also an unreadable file, a dangling symbolic link,
// a directory, a FIFO: Err::DestinationExists) or that the file system
// cannot hold, too long as a path or in its last component
// (Err::CantCreate). Where `replace` (--replace), a name that holds a file
// Replaceable takes passes; any other entry is refused as taken. Ok leaves
// `name` set. The outcome shows `argument` or `name`, which must outlive
// its report.
Outcome ProbeDestination(std::string_view argument, std::string& name,
                         bool replace = false);

}  // namespace pix
