// SPDX-License-Identifier: MIT
// The files of one run that are all kept or none: numbered names
// (platform::NumberedNames, the tiles of a cut) put in place one after the
// other, each by PublishedFile::Commit. A run that fails, or that an
// interrupt, termination, hangup or quit signal ends, removes every one it
// has put in place; only a kill can leave some behind.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform.hpp"

namespace pix {

class PlacedNames {
 public:
  // The set `names`, none of them placed yet; the ending signals are caught
  // from here on. Allocates nothing; `names` must outlive the object.
  explicit PlacedNames(const platform::NumberedNames& names);
  // Removes every name placed, unless Keep() was called.
  ~PlacedNames();
  PlacedNames(const PlacedNames&) = delete;
  PlacedNames& operator=(const PlacedNames&) = delete;

  // Counts name number count() as placed. Called right after a Commit that
  // put it in place succeeded, while the ending signals still wait (Commit
  // holds them): the name joins the removals under that hold, which is then
  // let go, so that no signal comes between the two.
  void Placed();

  // Keeps every name placed: an ending signal no longer removes them, and
  // the signals wait from here to the end of the run, as after a single
  // file's Commit.
  void Keep();

  uint64_t count() const { return count_; }

 private:
  const platform::NumberedNames& names_;
  uint64_t count_ = 0;
  bool kept_ = false;
};

// True where a file put in place under `name` is written as an anonymous
// temporary (publish.hpp), which no end of the run can leave behind: a
// tool may then have several such files open at once, since no ending
// signal needs their names. Allocates; throws std::bad_alloc when it
// cannot.
bool AnonymousTemporariesFor(std::string_view name);

}  // namespace pix
