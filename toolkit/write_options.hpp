// SPDX-License-Identifier: MIT
// The long options of every writing tool that say how its destination is
// put in place: --replace, which lets it take the place of an existing
// file, and --sync, which flushes it to the disk before it gets its name.
#pragma once

#include "arguments.hpp"
#include "errors.hpp"
#include "platform.hpp"

namespace pix {

struct WriteOptions {
  // The destination may name an existing file, which the finished one
  // replaces in one rename (publish.hpp); implies `sync`.
  bool replace = false;
  // The destination's data reach the disk before its name does, and its
  // directory is synced after.
  bool sync = false;
};

// True when the long option `arg` is one of the writing options, which it
// then sets in `options`; `err` becomes Err::InvalidOption where it is
// given a value ("--sync=1"), else Err::Ok. False, `err` untouched, for
// any other argument.
bool TakeWriteOption(const Argument& arg, WriteOptions& options, Err& err);

// True when --replace may put a new file in place of the entry that
// `existing` describes: a regular file with no other name. A symbolic link,
// a directory or a file with further hard links would be cut off from what
// shares it by a rename.
bool Replaceable(const platform::FileIdentity& existing);

}  // namespace pix
