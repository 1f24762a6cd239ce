// SPDX-License-Identifier: MIT
#include "destination_probe.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "arguments.hpp"

namespace pix {

Outcome ProbeDestination(std::string_view argument, std::string& name) {
  if (!argument.empty() && argument.back() == '/') {
    return Fail(Err::CantCreate, argument);
  }
  name = ApplyFileNameRule(argument);
  struct stat st;
  if (lstat(name.c_str(), &st) == 0) return Fail(Err::DestinationExists, name);
  if (errno == ENAMETOOLONG) return Fail(Err::CantCreate, name);
  // A missing directory fails later, at the creation; a last component the
  // directory cannot hold fails now, before any work is done.
  const auto slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : name.substr(0, slash);
  const long maxName = pathconf(dir.c_str(), _PC_NAME_MAX);
  const std::size_t last =
      name.size() - (slash == std::string::npos ? 0 : slash + 1);
  if (maxName > 0 && last > static_cast<unsigned long>(maxName)) {
    return Fail(Err::CantCreate, name);
  }
  return Outcome{};
}

}  // namespace pix
