// SPDX-License-Identifier: MIT
// The Windows ways (platform.hpp), on the Win32 wide calls alone: names are
// converted from UTF-8 to UTF-16 full paths with the "\\?\" prefix, so that
// paths longer than MAX_PATH work; files are opened sharing reading,
// writing and deleting, as files are on POSIX; a temporary is a hidden
// named file put in place by a rename that refuses to replace. There are no
// anonymous temporaries, no hard links for publishing (a link would share
// the hidden mark), no copies inside the kernel and no mapped windows (the
// reader reads instead). The console's ending events take the place of the
// ending signals, and the arguments come from the UTF-16 command line.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform.hpp"

namespace pix::platform {

// A File's handle is a Win32 file handle; INVALID_HANDLE_VALUE is -1, the
// File's none.
struct Handle {
  // The handle of `file`, INVALID_HANDLE_VALUE when it is not open.
  static HANDLE Of(const File& file) {
    return reinterpret_cast<HANDLE>(file.handle_);
  }
  // Makes `file` (not open) own `handle`.
  static void Set(File& file, HANDLE handle) {
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  }
};

namespace {

// UTF-16 units of the longest path the system takes, its null included.
constexpr DWORD kPathUnits = 32768;
// The longest prefix put before a full path: "\\?\UNC\".
constexpr DWORD kPrefixUnits = 8;
// The longest last component of a name, in UTF-16 units (NTFS, FAT, exFAT).
constexpr int kLongestComponent = 255;
// The most bytes one ReadFile or WriteFile call is asked for: well inside
// a DWORD.
constexpr std::size_t kLargestCall = std::size_t{1} << 30;

// A name as the wide calls take it.
struct WidePath {
  wchar_t text[kPrefixUnits + kPathUnits];
};

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
  return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

// Converts the UTF-8 `name` into its full path in `out`: "\\?\" before a
// drive's path, "\\?\UNC\" in place of a share's "\\", a device's path
// ("\\.\NUL") and one already prefixed as they are. Ok; TooLong when the
// path is longer than the system takes; Failed (an empty or unusable name).
// Only the stack, no allocation of its own.
Status ToWidePath(const char* name, WidePath& out) {
  wchar_t given[kPathUnits];
  if (MultiByteToWideChar(CP_UTF8, 0, name, -1, given, kPathUnits) == 0) {
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? Status::TooLong
                                                       : Status::Failed;
  }
  if (given[0] == L'\0') return Status::Failed;
  if (StartsWith(given, L"\\\\?\\") || StartsWith(given, L"\\\\.\\")) {
    std::wmemcpy(out.text, given, std::wcslen(given) + 1);
    return Status::Ok;
  }
  // The full path goes after room for the prefix, which is then written
  // just before it and the whole moved to the front.
  wchar_t* full = out.text + kPrefixUnits;
  const DWORD units = GetFullPathNameW(given, kPathUnits, full, nullptr);
  if (units == 0) return Status::Failed;
  if (units >= kPathUnits) return Status::TooLong;
  const wchar_t* prefix = L"\\\\?\\";
  DWORD kept = 0;  // units of `full` that the prefix replaces
  if (StartsWith(full, L"\\\\.\\") || StartsWith(full, L"\\\\?\\")) {
    prefix = L"";
  } else if (StartsWith(full, L"\\\\")) {
    prefix = L"\\\\?\\UNC\\";
    kept = 2;
  }
  const auto prefixUnits = static_cast<DWORD>(std::wcslen(prefix));
  if (units - kept + prefixUnits >= kPathUnits) return Status::TooLong;
  wchar_t* start = full + kept - prefixUnits;
  std::wmemcpy(start, prefix, prefixUnits);
  std::wmemmove(out.text, start, units - kept + prefixUnits + 1);
  return Status::Ok;
}

// Every way a wide call says that a name is taken.
bool TakenError(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Hundreds of nanoseconds, as Windows counts file times, in nanoseconds
// (modulo 2^64).
uint64_t Nanoseconds(uint64_t ticks) { return ticks * 100u; }

uint64_t Ticks(const FILETIME& t) {
  return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

// Creates `name` with `access` and `attributes` (flags too), refusing a
// taken name.
Status CreateWith(const char* name, DWORD access, DWORD attributes,
                  File& file) {
  file.Close();
  WidePath path;
  if (ToWidePath(name, path) != Status::Ok) return Status::Failed;
  // Shared for deleting too, so that the end-event handler can remove the
  // temporary while the run still writes it.
  const HANDLE h = CreateFileW(
      path.text, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_NEW, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return TakenError(GetLastError()) ? Status::Exists : Status::Failed;
  }
  Handle::Set(file, h);
  return Status::Ok;
}

// The names the end-event handler removes, as full wide paths; each
// written only while the events are held (under gEndLock), read only by the
// handler under the same lock.
struct EndName {
  bool set = false;
  WidePath path;
};
EndName gEndNames[kEndRemovals];
// The numbered names the handler removes, and how many, under the same
// rule as gEndNames.
const NumberedNames* gNumberedAtEnd = nullptr;
uint64_t gNumberedCount = 0;
// Taken by the outermost hold, and by the handler, which keeps it.
SRWLOCK gEndLock = SRWLOCK_INIT;
// How deep the holds are; the run's thread alone counts them.
int gHolds = 0;
bool gEndCaught = false;

// The handler of every console event: it waits for the run to release the
// events, removes the names set, and ends the process with the status the
// system's own handler gives an interrupted program (STATUS_CONTROL_C_EXIT).
// It ends it here, at once and without the exit handlers, because the
// system's handler is not the same everywhere (one ends the process with
// status 0, which a script would take for success), and because the run's
// thread may hold the locks those handlers take. It keeps the lock, so that
// the run makes no name that would be left behind.
BOOL WINAPI OnEndEvent(DWORD) {
  AcquireSRWLockExclusive(&gEndLock);
  for (EndName& name : gEndNames) {
    if (name.set) DeleteFileW(name.path.text);
    name.set = false;
  }
  if (gNumberedAtEnd != nullptr) {
    // The handler runs on a thread of its own: the names are made and
    // converted here, on its stack.
    static char name[kPathUnits * 3 + 1];
    WidePath path;
    for (uint64_t i = 0; i < gNumberedCount; ++i) {
      if (FormatNumberedName(*gNumberedAtEnd, i, name, sizeof name) != 0 &&
          ToWidePath(name, path) == Status::Ok) {
        DeleteFileW(path.text);
      }
    }
    gNumberedAtEnd = nullptr;
  }
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// The console that `stream` writes to, or null when it writes elsewhere
// (a file, a pipe, nothing).
HANDLE ConsoleOf(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd < 0) return nullptr;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return nullptr;
  return h;
}

bool Ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0x80) == 0;
  });
}

// The arguments in UTF-8: the bytes of each, null-terminated, and the
// pointers to them. A command line holds at most kPathUnits - 1 units, each
// at most 3 bytes of UTF-8 (a pair of surrogates is 4 bytes for 2 units),
// and every argument but the last takes at least two units (one and a
// space).
constexpr std::size_t kMostArguments = kPathUnits / 2 + 1;
char gArgumentBytes[3 * kPathUnits + kMostArguments];
const char* gArguments[kMostArguments + 1];

}  // namespace

bool File::Close() {
  if (handle_ == kNone) return true;
  const HANDLE h = Handle::Of(*this);
  handle_ = kNone;
  return CloseHandle(h) != 0;
}

Status OpenForReading(const char* name, File& file) {
  file.Close();
  WidePath path;
  if (ToWidePath(name, path) != Status::Ok) return Status::Failed;
  // Shared for writing and deleting: others may change, rename or remove
  // the source meanwhile, as on POSIX; Identify tells.
  const HANDLE h =
      CreateFileW(path.text, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Status::Failed;
  Handle::Set(file, h);
  return Status::Ok;
}

bool Identify(const File& file, FileIdentity& identity) {
  const HANDLE h = Handle::Of(file);
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    // A console, pipe or device is no regular file: a stream, read once
    // and in order.
    identity = FileIdentity{};
    DWORD mode = 0;
    identity.stream = type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
    identity.terminal = type == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
    return type != FILE_TYPE_UNKNOWN;
  }
  if (!GetFileInformationByHandle(h, &info)) {
    // Some handles of files answer no query of their volume (wine's
    // standard input redirected from a file): the file's own classes still
    // tell what it is, its volume and number unknown.
    FILE_STANDARD_INFO standard;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard,
                                      sizeof standard) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
      return false;
    }
    identity = FileIdentity{};
    identity.regular = !standard.Directory;
    identity.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    identity.modifiedNs =
        Nanoseconds(static_cast<uint64_t>(basic.LastWriteTime.QuadPart));
    identity.changedNs =
        Nanoseconds(static_cast<uint64_t>(basic.ChangeTime.QuadPart));
    identity.links = standard.NumberOfLinks;
    return true;
  }
  identity.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.modifiedNs = Nanoseconds(Ticks(info.ftLastWriteTime));
  // The change time of the file's status; a file system without one gives
  // the last write time in its place.
  FILE_BASIC_INFO basic;
  identity.changedNs =
      GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
          ? Nanoseconds(static_cast<uint64_t>(basic.ChangeTime.QuadPart))
          : identity.modifiedNs;
  identity.links = info.nNumberOfLinks;
  identity.device = info.dwVolumeSerialNumber;
  identity.id = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

namespace {

// Leaves `copy` open on a new handle, not inherited, of what `handle` is
// open on.
Status DuplicateInto(HANDLE handle, File& copy) {
  copy.Close();
  HANDLE out = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &out,
                       0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return Status::Failed;
  }
  Handle::Set(copy, out);
  return Status::Ok;
}

}  // namespace

Status Duplicate(const File& file, File& copy) {
  return DuplicateInto(Handle::Of(file), copy);
}

Status OpenStandardStream(StandardStream stream, File& file) {
  const HANDLE standard = GetStdHandle(
      stream == StandardStream::Input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  if (standard == INVALID_HANDLE_VALUE || standard == nullptr) {
    file.Close();
    return Status::Failed;
  }
  return DuplicateInto(standard, file);
}

int64_t ReadNext(const File& file, void* dst, std::size_t n) {
  DWORD got = 0;
  if (ReadFile(Handle::Of(file), dst,
               static_cast<DWORD>(std::min(n, kLargestCall)), &got, nullptr)) {
    return got;
  }
  // A pipe whose writer has gone has ended.
  const DWORD error = GetLastError();
  return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
}

int64_t ReadAt(const File& file, uint64_t offset, void* dst, std::size_t n) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(Handle::Of(file), dst,
               static_cast<DWORD>(std::min(n, kLargestCall)), &got, &at)) {
    return got;
  }
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

int64_t ReadPiecesAt(const File& file, uint64_t offset, const ReadPiece* pieces,
                     std::size_t count, void* /*scratch*/) {
  // Windows scatters reads only into whole pages of a file opened without
  // its cache: each wanted piece is read on its own, the others passed over.
  if (count > kMostReadPieces) return -1;
  int64_t done = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ReadPiece& piece = pieces[i];
    for (std::size_t at = 0; piece.dst != nullptr && at < piece.n;) {
      const int64_t got =
          ReadAt(file, offset + at, static_cast<uint8_t*>(piece.dst) + at,
                 piece.n - at);
      if (got < 0) return -1;
      if (got == 0) return done + static_cast<int64_t>(at);
      at += static_cast<std::size_t>(got);
    }
    offset += piece.n;
    done += static_cast<int64_t>(piece.n);
  }
  return done;
}

bool WriteAll(const File& file, const void* data, std::size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    DWORD done = 0;
    if (!WriteFile(Handle::Of(file), p,
                   static_cast<DWORD>(std::min(n, kLargestCall)), &done,
                   nullptr) ||
        done == 0) {
      return false;
    }
    p += done;
    n -= done;
  }
  return true;
}

bool KernelCopiesOffered() { return false; }

int64_t CopyRange(const File&, uint64_t, const File&, std::size_t) {
  return -1;
}

Status CreateAnonymous(const char*, File& file) {
  file.Close();
  return Status::NotSupported;
}

Status NameAnonymous(const File&, const char*) { return Status::Failed; }

Status CreateNew(const char* name, File& file) {
  return CreateWith(name, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, file);
}

Status CreateTemporary(const char* name, File& file) {
  return CreateWith(name, GENERIC_WRITE, FILE_ATTRIBUTE_HIDDEN, file);
}

Status Link(const char*, const char*) { return Status::NotSupported; }

namespace {

// Moves the file `from` to `to` with `flags` (MoveFileExW's), its hidden
// mark taken off first, so that the file never shows under its name with
// it: Ok, Exists where the move refused a taken name, Failed.
Status MoveUnhidden(const char* from, const char* to, DWORD flags) {
  WidePath source;
  WidePath target;
  if (ToWidePath(from, source) != Status::Ok ||
      ToWidePath(to, target) != Status::Ok) {
    return Status::Failed;
  }
  const DWORD attributes = GetFileAttributesW(source.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Status::Failed;
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0 &&
      !SetFileAttributesW(source.text,
                          attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN})) {
    return Status::Failed;
  }
  if (MoveFileExW(source.text, target.text, flags)) return Status::Ok;
  return TakenError(GetLastError()) ? Status::Exists : Status::Failed;
}

}  // namespace

Status RenameNoReplace(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a taken name.
  return MoveUnhidden(from, to, 0);
}

void Remove(const char* name) {
  WidePath path;
  if (ToWidePath(name, path) == Status::Ok) DeleteFileW(path.text);
}

Status IdentifyName(const char* name, FileIdentity& identity) {
  WidePath path;
  if (ToWidePath(name, path) != Status::Ok) return Status::Failed;
  // No access asked for, only the attributes; the entry itself, a link or
  // junction not followed, and a directory too.
  File entry;
  const HANDLE h = CreateFileW(
      path.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Status::Failed;
  Handle::Set(entry, h);
  BY_HANDLE_FILE_INFORMATION info;
  if (!Identify(entry, identity) || !GetFileInformationByHandle(h, &info)) {
    return Status::Failed;
  }
  identity.symbolicLink =
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (identity.symbolicLink) identity.regular = false;
  return Status::Ok;
}

bool SyncData(const File& file) {
  return FlushFileBuffers(Handle::Of(file)) != 0;
}

bool SyncDirectory(const char*) { return true; }

Status CopyOwnerAndMode(const char*, const File&) { return Status::Ok; }

Status ReplaceName(const char* from, const char* to) {
  const Status moved = MoveUnhidden(
      from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  return moved == Status::Ok ? Status::Ok : Status::Failed;
}

const char* TemporaryDirectory() {
  // In UTF-8; made once, on the run's one thread, before any handler reads
  // it.
  static char directory[3 * (MAX_PATH + 1) + 1];
  if (directory[0] == '\0') {
    wchar_t wide[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, wide);
    const int made = n == 0 || n > MAX_PATH
                         ? 0
                         : WideCharToMultiByte(
                               CP_UTF8, 0, wide, static_cast<int>(n), directory,
                               sizeof directory - 1, nullptr, nullptr);
    if (made <= 0) return ".";
    directory[made] = '\0';
  }
  return directory;
}

Status CreateUnnamed(const char* directory, File& file) {
  file.Close();
  char name[4096 + 32];
  const std::size_t length = std::strlen(directory);
  if (length == 0 || length > 4096) return Status::Failed;
  const char last = directory[length - 1];
  const char* separator = last == '\\' || last == '/' ? "" : "\\";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(name, sizeof name, "%s%s.pixspool%08x", directory, separator,
                  static_cast<unsigned>(RandomTag()));
    // Hidden, and deleted by the system when its last handle closes,
    // however the run ends.
    const Status made =
        CreateWith(name, GENERIC_READ | GENERIC_WRITE,
                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                       FILE_FLAG_DELETE_ON_CLOSE,
                   file);
    if (made != Status::Exists) return made;
  }
  return Status::Failed;
}

uint32_t RandomTag() {
  uint32_t value = 0;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) {
    return value;
  }
  // No randomness to be had: the process, the time and a count of calls
  // give a fresh value each call, and the exclusive creates find a free
  // name. The process id is multiplied by 2^32 over the golden ratio, which
  // spreads neighbouring ids over the whole word.
  static uint32_t counter = 0;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return (static_cast<uint32_t>(GetCurrentProcessId()) * 2654435761u) ^
         static_cast<uint32_t>(now.QuadPart) ^
         static_cast<uint32_t>(now.QuadPart >> 32) ^ ++counter;
}

Status ProbeName(const char* name) {
  WidePath path;
  const Status converted = ToWidePath(name, path);
  if (converted != Status::Ok) {
    return converted == Status::TooLong ? Status::TooLong : Status::Ok;
  }
  // The attributes of the entry itself: a link is not followed.
  if (GetFileAttributesW(path.text) != INVALID_FILE_ATTRIBUTES) {
    return Status::Exists;
  }
  return GetLastError() == ERROR_FILENAME_EXCED_RANGE ? Status::TooLong
                                                      : Status::Ok;
}

bool NameFits(const char*, std::string_view last) {
  if (last.empty()) return true;
  const int units = MultiByteToWideChar(
      CP_UTF8, 0, last.data(), static_cast<int>(last.size()), nullptr, 0);
  return units <= kLongestComponent;
}

NameSplit SplitName(std::string_view name) {
  const auto separator = name.find_last_of("/\\");
  // A drive's letter and colon with no separator after them ("C:x.bmp")
  // name that drive's current directory.
  const bool drive = name.size() >= 2 && name[1] == ':';
  if (separator == std::string_view::npos) {
    return drive ? NameSplit{name.substr(0, 2), 2} : NameSplit{".", 0};
  }
  // The root of the current drive ("\\x") or of a drive ("C:\\x") keeps its
  // separator.
  if (separator == 0 || (drive && separator == 2)) {
    return {name.substr(0, separator + 1), separator + 1};
  }
  return {name.substr(0, separator), separator + 1};
}

bool IsDirectory(const char* name) {
  WidePath path;
  if (ToWidePath(name, path) != Status::Ok) return false;
  const DWORD attributes = GetFileAttributesW(path.text);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool NamesBeginWithSlash() { return false; }

Status ForEachMatch(const char* pattern, MatchSink sink, void* context) {
  WidePath path;
  if (ToWidePath(pattern, path) != Status::Ok) return Status::Failed;
  WIN32_FIND_DATAW found;
  // The basic level leaves out the short 8.3 names the entry may have.
  const HANDLE h = FindFirstFileExW(path.text, FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Status::Ok : Status::Failed;
  }
  // Closes the listing however the loop ends.
  struct Listing {
    HANDLE h;
    ~Listing() { FindClose(h); }
  } listing{h};
  constexpr DWORD kLeftOut = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  // A component of MAX_PATH units is at most 3 bytes of UTF-8 for each.
  char name[3 * MAX_PATH + 1];
  bool more = true;
  while (more) {
    const bool dots = std::wcscmp(found.cFileName, L".") == 0 ||
                      std::wcscmp(found.cFileName, L"..") == 0;
    if (!dots && (found.dwFileAttributes & kLeftOut) == 0) {
      const int bytes = WideCharToMultiByte(
          CP_UTF8, WC_ERR_INVALID_CHARS, found.cFileName, -1, name,
          static_cast<int>(sizeof name), nullptr, nullptr);
      const bool directory =
          (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // A name that cannot be had in UTF-8 (a lone surrogate) is skipped.
      if (bytes > 1 &&
          !sink(context,
                std::string_view(name, static_cast<std::size_t>(bytes - 1)),
                directory)) {
        break;
      }
    }
    more = FindNextFileW(listing.h, &found) != 0;
  }
  return Status::Ok;
}

void CatchEndSignals() {
  if (!gEndCaught) gEndCaught = SetConsoleCtrlHandler(OnEndEvent, TRUE) != 0;
}

void HoldEndSignals() {
  if (gHolds++ == 0) AcquireSRWLockExclusive(&gEndLock);
}

void ReleaseEndSignals() {
  if (gHolds == 0 || --gHolds > 0) return;
  ReleaseSRWLockExclusive(&gEndLock);
}

void RemoveNumberedAtEnd(const NumberedNames* names, uint64_t count) {
  // Under the lock, also where the caller only clears the names unheld.
  HoldEndSignals();
  gNumberedAtEnd = names;
  gNumberedCount = names != nullptr ? count : 0;
  ReleaseEndSignals();
}

void RemoveAtEnd(int slot, const char* name) {
  if (slot < 0 || slot >= kEndRemovals) return;
  // Under the lock, also where the caller only clears a slot unheld.
  HoldEndSignals();
  EndName& end = gEndNames[slot];
  end.set = name != nullptr && ToWidePath(name, end.path) == Status::Ok;
  ReleaseEndSignals();
}

// Files are opened as handles, which no per-process count of the C
// runtime's streams limits.
void RaiseOpenFileLimit(uint64_t) {}

std::size_t PageBytes() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

const uint8_t* MapForReading(const File&, uint64_t, std::size_t, bool) {
  return nullptr;
}

void Unmap(const uint8_t*, std::size_t) {}

bool CatchMappedFaults(MappedFault) { return false; }

bool MapZerosOver(std::uintptr_t, std::size_t) { return false; }

void OpenClosedStandardStreams() {
  // A handle the tool opens never becomes a standard stream, so a closed one
  // needs no stand-in; the streams pass "\n" as it is.
  for (std::FILE* stream : {stdin, stdout, stderr}) {
    const int fd = _fileno(stream);
    if (fd >= 0) _setmode(fd, _O_BINARY);
  }
  // The error stream goes out as it is written, as on POSIX systems, where
  // it has no buffer: the banner and progress lines show while the run goes
  // on, also in a file or a pipe, and an interrupted run has said as much
  // as it would there.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

bool TakeArguments(int& argc, const char* const*& argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return false;
  bool fits = count >= 0 && static_cast<std::size_t>(count) <= kMostArguments;
  std::size_t used = 0;
  for (int i = 0; fits && i < count; ++i) {
    // A room of 0 would ask for the size instead of the bytes.
    const int room = static_cast<int>(sizeof gArgumentBytes - used);
    const int bytes = room == 0 ? 0
                                : WideCharToMultiByte(CP_UTF8, 0, wide[i], -1,
                                                      gArgumentBytes + used,
                                                      room, nullptr, nullptr);
    fits = bytes > 0;
    gArguments[i] = gArgumentBytes + used;
    used += static_cast<std::size_t>(bytes);
  }
  LocalFree(wide);
  if (!fits) return false;
  gArguments[count] = nullptr;
  argc = count;
  argv = gArguments;
  return true;
}

void WriteStream(std::FILE* stream, std::string_view text) {
  if (text.empty()) return;
  const HANDLE console = ConsoleOf(stream);
  if (console == nullptr || Ascii(text)) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // What the stream holds goes out first, then the characters, a piece at
  // a time through a fixed buffer; a piece ends before a character's lead
  // byte, so that none is cut in two.
  std::fflush(stream);
  constexpr std::size_t kPiece = 4096;
  wchar_t units[kPiece];
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + kPiece);
    while (end < text.size() && end > at &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    if (end == at) end = std::min(text.size(), at + kPiece);
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data() + at,
                                      static_cast<int>(end - at), units,
                                      static_cast<int>(kPiece));
    DWORD written = 0;
    if (n <= 0 || !WriteConsoleW(console, units, static_cast<DWORD>(n),
                                 &written, nullptr)) {
      // The console refused: the bytes as they are.
      std::fwrite(text.data() + at, 1, text.size() - at, stream);
      return;
    }
    at = end;
  }
}

bool BrokenPipeSignalIgnored() { return true; }

void IgnoreWriteSignals() {}

bool FailedOnBrokenPipe() { return false; }

void EndByBrokenPipe() {}

}  // namespace pix::platform
