// SPDX-License-Identifier: MIT
#include "publish.hpp"

#include <algorithm>
#include <new>

namespace pix {

namespace {

using platform::Status;

// The hidden temporary's name in the destination's directory: a fixed
// short form, so that every name the file system can hold as a destination
// works on this path too.
constexpr char kTempPrefix[] = ".pix";
// Hex digits of the hidden temporary's random tag.
constexpr std::size_t kTagDigits = 8;

// What an ending signal removes: the hidden temporary, and the name that a
// copy is filling.
constexpr int kTemporarySlot = 0;
constexpr int kCopySlot = 1;
static_assert(kCopySlot < platform::kEndRemovals);

// Writes a fresh random tag over the last kTagDigits characters of `name`.
void FillTag(std::string& name) {
  uint32_t value = platform::RandomTag();
  static constexpr char kHex[] = "0123456789abcdef";
  char* tag = name.data() + name.size() - kTagDigits;
  for (std::size_t i = kTagDigits; i-- > 0; value >>= 4)
    tag[i] = kHex[value & 15];
}

}  // namespace

void PublishedFile::Discard() {
  file_.Close();
  if (tempMade_) {
    // Removed before it is forgotten: a signal in between removes it again,
    // which does no harm.
    platform::Remove(tempName_.c_str());
    platform::RemoveAtEnd(kTemporarySlot, nullptr);
  }
  tempMade_ = false;
}

Err PublishedFile::Prepare(std::string_view name, WriteOptions options) {
  replace_ = options.replace;
  sync_ = options.sync || options.replace;
  try {
    name_ = name;
    const platform::NameSplit split = platform::SplitName(name);
    directory_ = split.directory;
    // The temporary is the destination's sibling: its name is the
    // destination's up to the last component ("./" where it has no
    // directory part).
    tempName_ = (split.last == 0 ? std::string("./")
                                 : std::string(name.substr(0, split.last))) +
                kTempPrefix + std::string(kTagDigits, '0');
  } catch (const std::bad_alloc&) {
    return Err::NoMemory;
  }
  return Err::Ok;
}

Err PublishedFile::Create() {
  // A replacing rename needs a name to rename: an anonymous file has none.
  const Status anonymous =
      replace_ ? Status::NotSupported
               : platform::CreateAnonymous(directory_.c_str(), file_);
  if (anonymous == Status::Ok) {
    anonymous_ = true;
    return Err::Ok;
  }
  if (anonymous != Status::NotSupported) return Err::CantCreate;
  // A named temporary must not outlive an interrupted run: the handlers are
  // in place before it exists, and while it is being made the signals wait,
  // so the handler never sees a name that is half written.
  platform::CatchEndSignals();
  platform::HoldEndSignals();
  for (int attempt = 0; attempt < 100 && !tempMade_; ++attempt) {
    FillTag(tempName_);
    const Status made = platform::CreateTemporary(tempName_.c_str(), file_);
    if (made == Status::Ok) {
      tempMade_ = true;
      platform::RemoveAtEnd(kTemporarySlot, tempName_.c_str());
    } else if (made != Status::Exists) {
      break;
    }
  }
  platform::ReleaseEndSignals();
  return tempMade_ ? Err::Ok : Err::CantCreate;
}

Err PublishedFile::Commit(uint64_t size, uint8_t* scratch, std::size_t n) {
  if (!file_.open()) {
    Discard();
    return Err::CantWrite;
  }
  platform::HoldEndSignals();
  if (anonymous_) {
    if (sync_ && !platform::SyncData(file_)) {
      Discard();
      return Err::CantWrite;
    }
    const Status named = platform::NameAnonymous(file_, name_.c_str());
    if (named != Status::Ok) {
      Discard();
      return named == Status::Exists ? Err::DestinationExists : Err::CantWrite;
    }
    if (!file_.Close()) {
      platform::Remove(name_.c_str());
      return Err::CantWrite;
    }
    return SyncNewName();
  }
  if (replace_) return CommitReplacing();
  if ((sync_ && !platform::SyncData(file_)) || !file_.Close()) {
    Discard();
    return Err::CantWrite;
  }
  // A hard link refuses an existing name; where the file system has none, a
  // rename that refuses to replace does the same, and where the system has
  // no such rename, a create that refuses an existing name.
  const Status linked = platform::Link(tempName_.c_str(), name_.c_str());
  if (linked == Status::Ok || linked == Status::Exists) {
    Discard();
    return linked == Status::Ok ? SyncNewName() : Err::DestinationExists;
  }
  const Status renamed =
      platform::RenameNoReplace(tempName_.c_str(), name_.c_str());
  if (renamed == Status::Ok) {
    tempMade_ = false;
    platform::RemoveAtEnd(kTemporarySlot, nullptr);
    return SyncNewName();
  }
  if (renamed == Status::NotSupported && linked == Status::NotSupported) {
    return CopyIntoNewName(size, scratch, n);
  }
  Discard();
  return renamed == Status::Exists ? Err::DestinationExists : Err::CantWrite;
}

Err PublishedFile::CopyIntoNewName(uint64_t size, uint8_t* scratch,
                                   std::size_t n) {
  platform::File out;
  const Status created = platform::CreateNew(name_.c_str(), out);
  if (created != Status::Ok) {
    Discard();
    return created == Status::Exists ? Err::DestinationExists : Err::CantWrite;
  }
  // Until the copy is whole, an ending signal removes the name too; the
  // signals held since Commit began come now, if any did.
  platform::RemoveAtEnd(kCopySlot, name_.c_str());
  platform::ReleaseEndSignals();
  platform::File in;
  uint64_t at = 0;
  if (platform::OpenForReading(tempName_.c_str(), in) == Status::Ok) {
    while (at < size) {
      const int64_t got = platform::ReadAt(
          in, at, scratch,
          static_cast<std::size_t>(std::min<uint64_t>(n, size - at)));
      if (got <= 0 ||
          !platform::WriteAll(out, scratch, static_cast<std::size_t>(got))) {
        break;
      }
      at += static_cast<uint64_t>(got);
    }
  }
  in.Close();
  const bool copied = at == size && (!sync_ || platform::SyncData(out));
  const bool whole = out.Close() && copied;
  platform::HoldEndSignals();
  if (!whole) platform::Remove(name_.c_str());
  platform::RemoveAtEnd(kCopySlot, nullptr);
  Discard();
  return whole ? SyncNewName() : Err::CantWrite;
}

Err PublishedFile::SyncNewName() {
  if (!sync_ || platform::SyncDirectory(directory_.c_str())) return Err::Ok;
  platform::Remove(name_.c_str());
  return Err::CantWrite;
}

Err PublishedFile::CommitReplacing() {
  // Looked at again, now that the file is done: the name may have changed
  // since the probe. A name that holds nothing is simply made.
  platform::FileIdentity old;
  const bool exists = platform::IdentifyName(name_.c_str(), old) == Status::Ok;
  if (exists && !Replaceable(old)) {
    Discard();
    return Err::DestinationExists;
  }
  // Until the rename the old file is untouched, and every failure leaves
  // it so; the temporary goes.
  if ((exists &&
       platform::CopyOwnerAndMode(name_.c_str(), file_) != Status::Ok) ||
      !platform::SyncData(file_) || !file_.Close() ||
      platform::ReplaceName(tempName_.c_str(), name_.c_str()) != Status::Ok) {
    Discard();
    return Err::CantWrite;
  }
  tempMade_ = false;
  platform::RemoveAtEnd(kTemporarySlot, nullptr);
  // The rename is done and cannot be taken back: a failed sync is
  // reported with the new file in place.
  return platform::SyncDirectory(directory_.c_str()) ? Err::Ok : Err::CantWrite;
}

}  // namespace pix
