// SPDX-License-Identifier: MIT
// For the Unix platform files only (platform_unix.cpp, platform_linux.cpp,
// platform_posix.cpp): a File's handle is a file descriptor.
#pragma once

#include "platform.hpp"

namespace pix::platform {

// The mode a created file asks for; the umask applies, as to any create.
constexpr unsigned kCreateMode = 0666;

// CreateUnnamed's portable way: a file created under a fresh hidden name
// in `directory` and that name removed at once, the ending signals held in
// between, so that only a kill between the two calls can leave it.
Status CreateAndRemoveName(const char* directory, File& file);

struct Handle {
  // The descriptor of `file`, -1 when it is not open.
  static int Of(const File& file) { return static_cast<int>(file.handle_); }
  // Makes `file` (not open) own the descriptor `fd`.
  static void Set(File& file, int fd) { file.handle_ = fd; }
};

}  // namespace pix::platform
