// SPDX-License-Identifier: MIT
#include "placed_names.hpp"

#include <string>

namespace pix {

PlacedNames::PlacedNames(const platform::NumberedNames& names) : names_(names) {
  platform::CatchEndSignals();
}

PlacedNames::~PlacedNames() {
  if (kept_) return;
  // Held from here to the end of the run: a signal now finds the names
  // gone or still listed, never half removed.
  platform::HoldEndSignals();
  // A path the system takes, and its null.
  char name[4096 + 1];
  for (uint64_t i = 0; i < count_; ++i) {
    if (platform::FormatNumberedName(names_, i, name, sizeof name) != 0) {
      platform::Remove(name);
    }
  }
  platform::RemoveNumberedAtEnd(nullptr, 0);
}

void PlacedNames::Placed() {
  ++count_;
  platform::RemoveNumberedAtEnd(&names_, count_);
  platform::ReleaseEndSignals();
}

void PlacedNames::Keep() {
  platform::HoldEndSignals();
  platform::RemoveNumberedAtEnd(nullptr, 0);
  kept_ = true;
}

bool AnonymousTemporariesFor(std::string_view name) {
  const std::string directory(platform::SplitName(name).directory);
  platform::File probe;
  // The file has no name: closing it leaves nothing.
  return platform::CreateAnonymous(directory.c_str(), probe) ==
         platform::Status::Ok;
}

}  // namespace pix
