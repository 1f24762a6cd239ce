// SPDX-License-Identifier: MIT
#include "destination_probe.hpp"

#include "arguments.hpp"
#include "platform.hpp"
#include "write_options.hpp"

namespace pix {

Outcome ProbeDestination(std::string_view argument, std::string& name,
                         bool replace) {
  if (argument == kStandardStream) {
    name = std::string(kStandardStream);
    // An image is no text for a terminal to show.
    platform::File out;
    platform::FileIdentity identity;
    if (platform::OpenStandardStream(platform::StandardStream::Output, out) ==
            platform::Status::Ok &&
        platform::Identify(out, identity) && identity.terminal) {
      return Fail(Err::CantCreate, name);
    }
    return Outcome{};
  }
  if (platform::EndsInSeparator(argument)) {
    return Fail(Err::CantCreate, argument);
  }
  name = ApplyFileNameRule(argument);
  const platform::Status probed = platform::ProbeName(name.c_str());
  if (probed == platform::Status::Exists) {
    platform::FileIdentity existing;
    if (!replace ||
        platform::IdentifyName(name.c_str(), existing) !=
            platform::Status::Ok ||
        !Replaceable(existing)) {
      return Fail(Err::DestinationExists, name);
    }
  }
  if (probed == platform::Status::TooLong) return Fail(Err::CantCreate, name);
  // A missing directory fails later, at the creation; a last component the
  // directory cannot hold fails now, before any work is done.
  const platform::NameSplit split = platform::SplitName(name);
  const std::string dir(split.directory);
  if (!platform::NameFits(dir.c_str(),
                          std::string_view(name).substr(split.last))) {
    return Fail(Err::CantCreate, name);
  }
  return Outcome{};
}

}  // namespace pix
