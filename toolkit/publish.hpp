// SPDX-License-Identifier: MIT
// A file that appears whole under its name or not at all, and never in
// place of another.
//
// Its bytes go into a temporary file in the destination's directory, which
// gets the name only after the last byte is written; the placing refuses an
// existing name. The temporary is anonymous where the system has such files
// (Linux), else a hidden named one (".pix" and 8 hex digits), removed on
// every failure and by an interrupt, termination, hangup or quit signal:
// only a kill can leave it behind. A named temporary is put in place by a
// hard link; where the file system has none, by a rename that refuses to
// replace; where the system has no such rename either, the name is created
// anew (refusing an existing one) and the temporary copied into it, and a
// signal during the copy removes both (a kill may leave the name holding
// part of the bytes). The file gets the permissions of a plain create: 0666
// less the umask. On Windows the named temporary is also marked hidden, has
// no hard link (a link would share the mark) and is put in place by the
// rename; the console's ending events (Ctrl-C, Ctrl-Break, a closed
// console) remove it.
//
// With --replace (WriteOptions) the name may hold a file: the temporary is
// always the hidden named one, takes the old file's permission bits (and
// its owner and group where the process may set them), is flushed to the
// disk and renamed over the name in one step, and the directory is synced,
// so that after a crash the name holds the old file or the new one. A name
// that is no longer a regular file of one link at that moment is refused.
// With --sync (or --replace) a new file's data reach the disk before its
// name is made, and the directory is synced after; without it a power loss
// soon after a run may leave the name with part of the file or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "platform.hpp"
#include "write_options.hpp"

namespace pix {

class PublishedFile {
 public:
  PublishedFile() = default;
  // Removes the unfinished file if Commit() did not succeed.
  ~PublishedFile() { Discard(); }
  PublishedFile(const PublishedFile&) = delete;
  PublishedFile& operator=(const PublishedFile&) = delete;

  // Has the names that the file `name`, put in place as `options` say,
  // needs: Err::NoMemory when they cannot be had. Nothing after it
  // allocates.
  Err Prepare(std::string_view name, WriteOptions options = {});

  // Starts the file named in Prepare: Err::CantCreate when its directory
  // is missing or unwritable.
  Err Create();

  // The file to write to, open from Create until Commit or Discard.
  const platform::File& file() const { return file_; }

  // Puts the file, written whole (`size` bytes), in place under its name:
  // Err::DestinationExists when the name appeared meanwhile, Err::CantWrite
  // when a close, the placing or the copy fails (also when the temporary
  // holds fewer bytes). A copy goes through the `n` bytes (at least one) at
  // `scratch`. Nothing is left behind on failure. The ending signals wait
  // from here to the end of the run (but for the copy, which they
  // interrupt), so that one now leaves the file whole.
  // With --replace, Err::DestinationExists also when the name now holds
  // what Replaceable refuses; a sync that fails is Err::CantWrite, and one
  // of the directory after the replacing rename leaves the new file there.
  Err Commit(uint64_t size, uint8_t* scratch, std::size_t n);

  // Closes and removes the unfinished file.
  void Discard();

 private:
  // Creates the name anew and copies the `size` bytes of the closed named
  // temporary into it, through the `n` bytes at `scratch`; the temporary
  // goes either way.
  Err CopyIntoNewName(uint64_t size, uint8_t* scratch, std::size_t n);
  // Puts the closed-to-be named temporary in place of whatever file the
  // name holds, as --replace does.
  Err CommitReplacing();
  // Syncs the destination's directory where --sync asks for it, once a
  // new name is made: Err::CantWrite, the name removed, when it fails.
  Err SyncNewName();

  bool replace_ = false;
  bool sync_ = false;

  platform::File file_;
  bool anonymous_ = false;
  std::string name_;
  std::string directory_;
  // The hidden named temporary's name, its random tag still to be filled
  // in; `tempMade_` once the file exists.
  std::string tempName_;
  bool tempMade_ = false;
};

}  // namespace pix
