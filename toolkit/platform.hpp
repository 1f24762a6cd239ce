// SPDX-License-Identifier: MIT
// The toolkit's one way to the operating system: files read, written,
// created and named, windows of files mapped into memory, the signals that
// end a run, and the process's standard streams. Nothing else in the
// toolkit or the tools calls the system.
//
// Names are UTF-8 and null-terminated. Failures come back as a Status (or a
// plain false, where the callers need no more), never as errno. Nothing
// here allocates, and what an ending signal or a fault on a mapped window
// runs is async-signal-safe.
//
// The build compiles platform_unix.cpp, the calls every Unix-like system
// shares, with one of platform_linux.cpp (today's Linux calls) and
// platform_posix.cpp (portable POSIX only), or platform_windows.cpp alone
// (the Win32 wide calls), as PIX_PLATFORM chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace pix::platform {

enum class Status {
  Ok,
  Exists,        // the name is taken
  TooLong,       // the name is longer than a path may be
  NotSupported,  // this system or file system lacks the way asked for
  Failed,
};

// An open file, closed when the object goes. Move only.
class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNone;
  }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool open() const { return handle_ != kNone; }

  // Closes the file (nothing when it is not open): false when the close
  // reports a failure, such as data that did not reach the file. The file
  // is closed either way.
  bool Close();

 private:
  // The platform's own code reaches the handle through this.
  friend struct Handle;
  // Wide enough for a descriptor or a system handle; -1 is none on both.
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// What a file is, as the toolkit compares it: times in nanoseconds since
// the epoch, modulo 2^64 (they are only compared for equality).
struct FileIdentity {
  bool regular = false;  // a regular file, not a directory, FIFO or device
  // Read in order only, never at an offset nor twice: a pipe, FIFO, socket
  // or character device (a terminal among them).
  bool stream = false;
  bool terminal = false;  // a terminal (on Windows, a console)
  uint64_t size = 0;
  uint64_t modifiedNs = 0;
  uint64_t changedNs = 0;  // the change of its status (links, mode, ...)
  uint64_t links = 0;
  // A symbolic link itself, as IdentifyName sees one (Identify follows
  // links, so it never sets this).
  bool symbolicLink = false;
  uint64_t device = 0;  // the file system it is on
  uint64_t id = 0;      // the file's number on that file system
};

// ---------------------------------------------------------------------------
// Files read.

// Opens `name` for reading: Ok or Failed. A FIFO waits for its writer, as
// any reader of one does; a device whose open would wait (a serial line)
// opens at once, and a terminal does not become the controlling one. Reads
// of a stream then wait for its bytes.
Status OpenForReading(const char* name, File& file);

// Opens a second handle on the file that `file` has open, the same open
// file (it shares its position): Ok or Failed.
Status Duplicate(const File& file, File& copy);

// The standard streams of the process.
enum class StandardStream { Input, Output };

// Opens a handle of its own on the standard stream `stream`, where it
// stands now: closing `file` closes that handle only, never the stream.
// Ok or Failed.
Status OpenStandardStream(StandardStream stream, File& file);

// What `file` is now; false when that cannot be had.
bool Identify(const File& file, FileIdentity& identity);

// Reads up to `n` bytes at `offset` of `file` into `dst` (an interrupted
// read is retried): how many it read, 0 at the end of the file, -1 on
// failure.
int64_t ReadAt(const File& file, uint64_t offset, void* dst, std::size_t n);

// A stretch of file bytes that ReadPiecesAt reads: `n` bytes into `dst`,
// or with `dst` null `n` bytes that are not wanted.
struct ReadPiece {
  void* dst = nullptr;
  std::size_t n = 0;
};

// The most pieces one ReadPiecesAt may take.
inline constexpr std::size_t kMostReadPieces = 1024;

// Reads the bytes from `offset` of `file` on into `count` pieces (at most
// kMostReadPieces) one after the other, in one call where the system
// offers it (an interrupted or short read goes on where it stopped). The
// unwanted pieces are read into `scratch`, which holds the longest of them,
// or passed over. How many bytes of the pieces it read, fewer only at the
// end of the file; -1 on failure.
int64_t ReadPiecesAt(const File& file, uint64_t offset, const ReadPiece* pieces,
                     std::size_t count, void* scratch);

// Reads up to `n` bytes into `dst` from where `file` stands, moving it on:
// the next bytes of a pipe or device, waiting until some come (an
// interrupted read is retried). How many it read, 0 at the end of the
// stream, -1 on failure.
int64_t ReadNext(const File& file, void* dst, std::size_t n);

// ---------------------------------------------------------------------------
// Files written, created and named.

// Appends all `n` bytes at `data` to `file`, retrying after interruptions
// and short writes; false on failure.
bool WriteAll(const File& file, const void* data, std::size_t n);

// True when CopyRange may copy between files inside the kernel; false
// where it never does, so that a caller need not try.
bool KernelCopiesOffered();

// Appends up to `n` bytes at `offset` of `from` to `to`, copied inside the
// kernel (an interrupted copy is retried): how many it copied, 0 at the end
// of `from`, -1 when the kernel refuses or fails.
int64_t CopyRange(const File& from, uint64_t offset, const File& to,
                  std::size_t n);

// Opens an anonymous file for writing in `directory`, one that has no name
// until NameAnonymous gives it one: Ok; NotSupported where the file system
// has none, or where it could never get a name; Failed (a missing or
// unwritable directory).
Status CreateAnonymous(const char* directory, File& file);

// Gives the anonymous `file` the name `name`: Ok, Exists, Failed.
Status NameAnonymous(const File& file, const char* name);

// The folder for temporary files: $TMPDIR where it is set and not empty,
// else /tmp (on Windows, the folder GetTempPath gives). Null-terminated, and
// valid to the end of the process.
const char* TemporaryDirectory();

// Creates an empty file in `directory`, open for reading and writing, that
// the system removes when it is closed, however the process ends. It has no
// name once the call returns (on Windows a hidden one, deleted on close).
// Ok; Failed where the directory is missing or unwritable, or its path is
// too long.
Status CreateUnnamed(const char* directory, File& file);

// Creates `name` for writing, with the permissions of a plain create (0666
// less the umask), refusing a name any entry holds: Ok, Exists, Failed.
Status CreateNew(const char* name, File& file);

// Creates the temporary `name` as CreateNew does, hidden from listings
// where the system marks files so (Windows; elsewhere its leading '.' hides
// it): Ok, Exists, Failed. It loses the mark when RenameNoReplace puts it
// in place.
Status CreateTemporary(const char* name, File& file);

// Gives the file named `from` the further name `to`, refusing a name any
// entry holds: Ok, Exists; NotSupported where the file system has no hard
// links; Failed.
Status Link(const char* from, const char* to);

// Renames `from` to `to`, refusing a name any entry holds: Ok, Exists;
// NotSupported where the system has no such rename; Failed. `to` has no
// hidden mark that CreateTemporary gave `from`.
Status RenameNoReplace(const char* from, const char* to);

// Removes the name `name`; async-signal-safe.
void Remove(const char* name);

// What the entry `name` itself is, a last symbolic link not followed (its
// identity then has `symbolicLink` set): Ok with `identity` set, Failed
// when no entry holds the name or it cannot be looked at.
Status IdentifyName(const char* name, FileIdentity& identity);

// Writes the data of `file` that the system holds out to its disk
// (fdatasync; FlushFileBuffers on Windows), so that a power loss after it
// keeps them: false on failure.
bool SyncData(const File& file);

// Writes the entries of `directory` out to its disk (fsync of the
// directory), so that a name made, linked or renamed in it outlives a power
// loss: false on failure. True where the file system syncs no directories,
// and on Windows, where the replacing move writes through instead.
bool SyncDirectory(const char* directory);

// Gives the open `file` the permission bits (rwx for owner, group, others)
// of the regular file `from`, and its owner and group where the process may
// set them (a refusal for want of privilege is no failure): Ok, Failed. On
// Windows nothing is copied: a new file takes its folder's access rules.
Status CopyOwnerAndMode(const char* from, const File& file);

// Renames `from` to `to` in one step, replacing a file that `to` names:
// the name holds the old file or the new one at every moment. Ok, Failed.
// `to` has no hidden mark that CreateTemporary gave `from`; on Windows the
// move writes through (MOVEFILE_WRITE_THROUGH).
Status ReplaceName(const char* from, const char* to);

// A random number for a temporary's name; where no randomness can be had,
// one that differs from call to call.
uint32_t RandomTag();

// Probes the name `name` without following a last symbolic link: Exists
// when any directory entry holds it (also a dangling link, a directory),
// TooLong when the path is longer than the system takes, else Ok.
Status ProbeName(const char* name);

// False when `directory` cannot hold a last component of a name as long as
// `last`, by the measure of its file system (bytes on Unix-like systems,
// UTF-16 units on Windows); true also where the longest is not known.
bool NameFits(const char* directory, std::string_view last);

// Where a name is split into the directory that holds it and its last
// component: `directory` names that directory ("." where the name has no
// directory part), and the last component starts at `last`, after the
// separator ('/'; on Windows '\\' or '/', or a drive's ':').
struct NameSplit {
  std::string_view directory;
  std::size_t last = 0;
};
NameSplit SplitName(std::string_view name);

// True when `name` ends in a separator: its last component is empty.
inline bool EndsInSeparator(std::string_view name) {
  return !name.empty() && SplitName(name).last == name.size();
}

// True when `name` names a directory (a symbolic link to one too).
bool IsDirectory(const char* name);

// Names made of a fixed start, a number in decimal and a fixed end, such as
// the tiles of one run ("t007.bmp"): the number takes at least `width`
// characters, filled before it with `pad`. The views must outlive every use.
struct NumberedNames {
  std::string_view prefix;
  std::string_view suffix;
  uint32_t width = 0;
  char pad = ' ';
};

// Writes name `number` of `names` into the `room` bytes at `out`, null
// terminated: its length, or 0 (nothing written) when it does not fit.
// Allocates nothing and is async-signal-safe (numbered_names.cpp).
std::size_t FormatNumberedName(const NumberedNames& names, uint64_t number,
                               char* out, std::size_t room);

// True where a name may begin with '/' (an absolute path on Unix-like
// systems), so that an argument such as /data/x.bmp names a file; false
// where a '/' begins options only (Windows).
bool NamesBeginWithSlash();

// ---------------------------------------------------------------------------
// Names that a pattern matches (Windows, where the tool expands them and
// not the shell).

// Takes one entry that ForEachMatch found: its last component in UTF-8
// (valid during the call only) and whether it is a directory. False stops
// the listing.
using MatchSink = bool (*)(void* context, std::string_view name,
                           bool directory);

// Hands `sink` each entry of a directory whose last component matches the
// last component of `pattern` (where '*' stands for any characters and '?'
// for one, as the system matches them, letters in either case), in the
// order the system lists them; hidden and system entries and "." and ".."
// are left out. Ok, also when nothing matches or `sink` stopped the
// listing; NotSupported where the shell expands patterns before a tool
// sees them (Unix-like systems); Failed where the directory cannot be
// listed or the pattern is no usable name.
Status ForEachMatch(const char* pattern, MatchSink sink, void* context);

// ---------------------------------------------------------------------------
// The signals that end a run early: interrupt, termination, hangup, quit.
// On Windows, the console's events in their place: Ctrl-C, Ctrl-Break, the
// console closed, the user logging off, the system shutting down; their
// handler runs on a thread of its own, and the process then ends with the
// status of an interrupted program (STATUS_CONTROL_C_EXIT).

// How many names an ending signal may remove.
constexpr int kEndRemovals = 2;

// Makes the ending signals remove the names set by RemoveAtEnd and then end
// the process by the same signal, as if they had never been caught. Signals
// ignored (by nohup, or a shell for background jobs) stay ignored.
void CatchEndSignals();

// Makes the ending signals wait from here until the matching
// ReleaseEndSignals (holds nest; only the outermost waits and releases).
void HoldEndSignals();
void ReleaseEndSignals();

// Sets name `slot` (0 to kEndRemovals - 1) that an ending signal removes to
// `name`, or to none when it is null. `name` stays valid and unchanged
// while it is set; it is set only while the ending signals are held, so a
// signal never sees it half written.
void RemoveAtEnd(int slot, const char* name);

// Sets the names that an ending signal removes besides the slots of
// RemoveAtEnd: those of `names` numbered 0 to `count` - 1, or none when
// `names` is null. `names` (and what it views) stays valid and unchanged
// while it is set; it is set only while the ending signals are held.
void RemoveNumberedAtEnd(const NumberedNames* names, uint64_t count);

// Makes room for at least `files` open files in this process: where the
// soft limit on open files is below it, raises that limit as far as
// `files`, or to the hard limit where that is lower. Where the system
// keeps no such limit (Windows handles), does nothing.
void RaiseOpenFileLimit(uint64_t files);

// ---------------------------------------------------------------------------
// Windows of files mapped into memory.

// The size of a page of memory; 0 when it is not known.
std::size_t PageBytes();

// Maps the `n` bytes at `offset` (a multiple of PageBytes) of `file` for
// reading, shared with the file; where `populate`, all their pages are
// entered at once if the system can, else as they are touched. Null when
// the file cannot be mapped.
const uint8_t* MapForReading(const File& file, uint64_t offset, std::size_t n,
                             bool populate);

// Unmaps the `n` bytes at `at` that MapForReading gave.
void Unmap(const uint8_t* at, std::size_t n);

// Called inside the fault that a read of a mapped byte meets where the file
// no longer holds it (it shrank), with the address read: true when it made
// the address readable (the read is then retried), false to hand the fault
// to the action that was in place before. Only async-signal-safe calls.
using MappedFault = bool (*)(std::uintptr_t address);

// Installs `onFault` for those faults: false when it cannot be.
bool CatchMappedFaults(MappedFault onFault);

// Puts pages of zeros over the `n` bytes at `at` (page-aligned) of a mapped
// window; false when it cannot. Async-signal-safe.
bool MapZerosOver(std::uintptr_t at, std::size_t n);

// ---------------------------------------------------------------------------
// The process.

// Opens the null device, read only, on each of the standard descriptors
// (input, output, error) that is closed: a file the tool opens later then
// never becomes one of them, and a write to a closed output still fails.
// Where the C library translates line ends, the standard streams are set
// to pass bytes as they are (Windows).
void OpenClosedStandardStreams();

// Makes `argc` and `argv`, as main had them, the program's arguments in
// UTF-8: as they are on Unix-like systems; on Windows converted from the
// UTF-16 command line into storage of this module's own, which lives to
// the end of the process. False (`argc` and `argv` unchanged) when they
// cannot be had.
bool TakeArguments(int& argc, const char* const*& argv);

// Writes the UTF-8 `text` to `stream`: its bytes as they are, but where the
// stream is a console that takes characters (Windows), as those
// characters, so that a name shows readably. Allocates nothing.
void WriteStream(std::FILE* stream, std::string_view text);

// True when the signal of a write into a pipe without a reader (SIGPIPE) is
// ignored; also where there is no such signal (Windows).
bool BrokenPipeSignalIgnored();

// Ignores the signals of a write into a pipe without a reader and of a
// write past the file size limit, so that such a write fails as any other.
void IgnoreWriteSignals();

// True when the call that failed last failed on a pipe whose reader is gone.
bool FailedOnBrokenPipe();

// Ends the process by the signal of a write into a pipe without a reader,
// its default action restored; returns only where that signal is blocked.
void EndByBrokenPipe();

}  // namespace pix::platform
