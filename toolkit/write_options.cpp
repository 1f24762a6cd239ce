// SPDX-License-Identifier: MIT
#include "write_options.hpp"

namespace pix {

bool TakeWriteOption(const Argument& arg, WriteOptions& options, Err& err) {
  if (arg.kind != ArgumentKind::LongOption) return false;
  bool* flag = arg.name == "replace" ? &options.replace
               : arg.name == "sync"  ? &options.sync
                                     : nullptr;
  // Any other name leaves options and err untouched, so the caller can still try the argument
  // elsewhere.
  if (flag == nullptr) return false;
  *flag = true;
  // The flag is already set here: --sync=1 returns true with sync on, so check err first.
  err = arg.hasValue ? Err::InvalidOption : Err::Ok;
  return true;
}

bool Replaceable(const platform::FileIdentity& existing) {
  return existing.regular && !existing.symbolicLink && existing.links == 1;
}

}  // namespace pix
