// SPDX-License-Identifier: MIT
#include "harness.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "bmp.hpp"
#include "pixpeek.hpp"
#include "source.hpp"

namespace pixfuzz {

namespace {

// Every status a tool can end with; any other is a fault.
constexpr int kDefinedStatuses[] = {0, 1,  2,  3,  4,  5,  6,  7,  8,
                                    9, 11, 12, 13, 14, 15, 16, 17, 255};

// The work directory's path, empty until WorkDir() has made it.
std::string& WorkDirSlot() {
  // WorkDir() fills this string before it registers RemoveWorkDir with atexit. Exit work runs in
  // reverse order, so the removal still finds the string alive.
  static std::string dir;
  return dir;
}

// Names of the entries of `dir`, "." and ".." left out.
std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened gives the same empty list as one without entries.
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Removes the work directory and its entries (plain files only: no run
// makes a subdirectory).
void RemoveWorkDir() {
  const std::string& dir = WorkDirSlot();
  if (dir.empty()) return;
  // The entries go first, because rmdir removes only an empty directory.
  for (const std::string& name : ListDir(dir)) {
    unlink((dir + "/" + name).c_str());
  }
  rmdir(dir.c_str());
}

// The last component of `path`.
std::string Base(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
  return path.substr(path.rfind('/') + 1);
}

// The permission bits that a plain create gives: 0666 less the umask. The
// umask is read once, before any tool runs, as the tools see it.
mode_t CreateMode() {
  static const mode_t mode = [] {
    // The umask can only be read by setting it, so the second call puts the old value back. A mask
    // of 022 gives 0666 & ~022 = 0644.
    const mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// The number after `label` on the report line that starts with it, read in
// `base`; false when no line starts so.
bool ReportNumber(const std::string& report, const std::string& label, int base,
                  long& value) {
  // A label counts only at the start of a line: either the report begins with it or a newline
  // stands right before it. In the second case the match is at the newline, which the increment
  // below steps over.
  std::size_t at = report.compare(0, label.size(), label) == 0
                       ? 0
                       : report.find("\n" + label);
  if (at == std::string::npos) return false;
  if (at != 0) ++at;
  const char* start = report.c_str() + at + label.size();
  char* end = nullptr;
  // strtol skips blanks before the number and leaves end at start when it finds no digits, which
  // makes the result false.
  value = std::strtol(start, &end, base);
  return end != start;
}

// pixpeek's report of `path`, with its status.
std::string PeekReport(const std::string& path, int& status) {
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  if (out == nullptr) Finding("harness", "open_memstream failed");
  pix::Console con = NullConsole();
  // Only this copy of the console gets the memory stream; the shared /dev/null streams stay as
  // they are.
  con.out = out;
  const char* argv[] = {"pixpeek", "-a", path.c_str()};
  status = pix::RunPixpeek(3, argv, con);
  // The stream has to be closed before text and length are used, since open_memstream brings them
  // up to date only on a flush or close. The buffer is then ours to free.
  std::fclose(out);
  std::string report(text, length);
  std::free(text);
  return report;
}

// The rules of a finished destination `path` of `tool`: a regular file
// with a plain create's permissions, whose headers describe exactly its
// bytes as the tools write them (40-byte info header, uncompressed, full
// palette, rows right behind it), which the tools accept as a source and
// pixpeek reports consistently.
void CheckDestination(const char* tool, const std::string& path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link in the destination's place fails the S_ISREG
  // test even if it leads to a regular file.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Finding(tool, "status 0 but no regular destination file");
  }
  // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits, which must be clear as
  // well.
  if ((st.st_mode & 07777) != CreateMode()) {
    char mode[32];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777u);
    Finding(tool, std::string("destination mode ") + mode);
  }
  const std::vector<uint8_t> file = ReadBytes(path);
  const uint64_t size = file.size();
  if (size != static_cast<uint64_t>(st.st_size)) {
    Finding(tool, "destination changed while read");
  }
  // This has to precede the header copies below, which read from the start of the file without a
  // length check of their own.
  if (size < pix::kHeadersBytes) {
    Finding(tool, "destination of " + std::to_string(size) +
                      " bytes, shorter than its headers");
  }
  pix::FileHeaderBytes fb;
  pix::InfoHeaderBytes ib;
  std::copy_n(file.begin(), fb.size(), fb.begin());
  std::copy_n(file.begin() + pix::kFileHeaderBytes, ib.size(), ib.begin());
  const pix::BITMAPFILEHEADER fh = pix::DecodeFileHeader(fb);
  const pix::BITMAPINFOHEADER ih = pix::DecodeInfoHeader(ib);
  // Finding does not return, so each check below may rely on the ones before it having held.
  auto fail = [&](const std::string& what) {
    Finding(tool, "destination of " + std::to_string(size) + " bytes: " + what);
  };
  if (fh.bfType != pix::kBmpMagic) fail("does not start with BM");
  if (fh.bfSize != size) fail("bfSize " + std::to_string(fh.bfSize));
  // The sum is taken in 64 bits, so two large 32-bit fields cannot wrap around to the right size.
  if (uint64_t{fh.bfOffBits} + ih.biSizeImage != size) {
    fail("bfOffBits " + std::to_string(fh.bfOffBits) + " + biSizeImage " +
         std::to_string(ih.biSizeImage) + " is not the file size");
  }
  const std::optional<pix::BitCount> bits = pix::CheckedBitCount(ih.biBitCount);
  if (!bits) fail("biBitCount " + std::to_string(ih.biBitCount));
  // The header forms a destination may take: 40 bytes with a palette for
  // 1 to 24 bits; for 16 and 32 bits fixed masks, three mask words after
  // the 40 bytes, or a version 4 header with an alpha mask.
  const bool words = ih.biBitCount == 16 || ih.biBitCount == 32;
  // The bytes between the 40-byte info header and the palette: none, three 4-byte masks (12), or
  // the rest of a 108-byte version 4 header (108 - 40 = 68). Any other biSize also lands on 68
  // here, but formOk refuses it before the value is used.
  const uint32_t form = !words || ih.biCompression == 0 ? 0
                        : ih.biSize == 40               ? 12
                                                        : 68;
  const bool formOk =
      words ? (ih.biCompression == 0 && ih.biSize == 40) ||
                  (ih.biCompression == pix::kCompressionBitFields &&
                   (ih.biSize == 40 || ih.biSize == pix::kV4HeaderBytes))
            : ih.biCompression == 0 && ih.biSize == pix::kInfoHeaderBytes;
  if (!formOk) {
    fail("biSize " + std::to_string(ih.biSize) + ", biCompression " +
         std::to_string(ih.biCompression) + " for " +
         std::to_string(ih.biBitCount) + " bits");
  }
  // For a palette of 256 entries of 4 bytes, the rows must start 1024 bytes after the headers.
  if (fh.bfOffBits !=
      pix::kHeadersBytes + form + 4u * pix::ColorCountOfField(ih.biBitCount)) {
    fail("bfOffBits " + std::to_string(fh.bfOffBits) + " for " +
         std::to_string(ih.biBitCount) + " bits");
  }
  // A negative height would mean rows stored top down, which a destination may not have. Past this
  // check the casts to unsigned below keep the values.
  if (ih.biWidth < 0 || ih.biHeight < 0) {
    fail("width " + std::to_string(ih.biWidth) + ", height " +
         std::to_string(ih.biHeight));
  }
  const auto stride =
      bits ? pix::RowStride(static_cast<uint32_t>(ih.biWidth), *bits)
           : std::nullopt;
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, stored as 16, so
  // 3 rows give a biSizeImage of 48.
  if (!stride ||
      *stride * static_cast<uint32_t>(ih.biHeight) != ih.biSizeImage) {
    fail("biSizeImage " + std::to_string(ih.biSizeImage) + " for " +
         std::to_string(ih.biWidth) + "x" + std::to_string(ih.biHeight) +
         " at " + std::to_string(ih.biBitCount) + " bits");
  }

  // The tools must accept what they write.
  {
    // The block ends the life of src before pixpeek is run on the same file.
    pix::Source src;
    const pix::Outcome checked =
        pix::OpenSources({{src, path}}, pix::SourceUse::Convert);
    if (checked.err != pix::Err::Ok) {
      fail("refused as a source: status " +
           std::to_string(pix::StatusOf(checked.err)) + " " +
           std::string(checked.reason.text()));
    }
  }

  // pixpeek's view of it.
  int status = -1;
  const std::string report = PeekReport(path, status);
  if (status != 0)
    fail("pixpeek -a ends with status " + std::to_string(status));
  long fileSize = 0, offset = 0, infoSize = 0, body = 0;
  // The offset is read in base 16, the other three in base 10. The labels must match pixpeek's
  // text to the letter, blanks included.
  if (!ReportNumber(report, "File Size            = ", 10, fileSize) ||
      !ReportNumber(report, "Bmp Map Entry Offset = ", 16, offset) ||
      !ReportNumber(report, "Bmp Info Header Size = ", 10, infoSize) ||
      !ReportNumber(report, "Bmp Body Size        = ", 10, body)) {
    fail("pixpeek's report lacks a header line:\n" + report);
  }
  if (fileSize != static_cast<long>(size) || infoSize != ih.biSize ||
      offset + body != static_cast<long>(size)) {
    fail("pixpeek reports file size " + std::to_string(fileSize) + ", offset " +
         std::to_string(offset) + ", body " + std::to_string(body));
  }
  const bool palette = ih.biBitCount != 24;
  // The entries are counted as the report's lines less 9, and less 2 more with a palette part: 267
  // lines mean 256 entries. A report that is too short wraps to a huge count, which matches no
  // palette. Without a palette the count is not used.
  const std::size_t entries = static_cast<std::size_t>(
      std::count(report.begin(), report.end(), '\n') - 9 - (palette ? 2 : 1));
  if (palette ? report.find("Palette Table\n") == std::string::npos ||
                    entries != pix::ColorCountOfField(ih.biBitCount)
              : report.find("No Paltte\n") == std::string::npos) {
    fail("pixpeek's palette part does not fit " +
         std::to_string(ih.biBitCount) + " bits:\n" + report);
  }
}

}  // namespace

bool DecodesTooLarge(const uint8_t* file, std::size_t n) {
  uint8_t h[54] = {};
  // Bytes past the end of a short file stay 0, so a file that ends before the compression field at
  // offset 30 reads as uncompressed and is not passed over.
  for (std::size_t i = 0; i < sizeof h && i < n; ++i) h[i] = file[i];
  const uint32_t compression = pix::Load32(h + 30);
  if (compression != 1 && compression != 2) return false;
  const uint64_t width = pix::Load32(h + 18);
  const uint64_t height = pix::Load32(h + 22);
  // The product of two 32-bit values fits in 64 bits. The limit is 16777216 pixels, so 4096 x 4096
  // still runs. A negative height reads as at least 2^31 here and exceeds the limit for any width
  // but 0.
  return width * height > (16u << 20);
}

const std::string& WorkDir() {
  std::string& dir = WorkDirSlot();
  if (!dir.empty()) return dir;
  std::string base;
  if (const char* env = std::getenv("PIX_FUZZ_TMPDIR"); env && *env) {
    base = env;
    // The result is not checked: the directory may exist already, and if it cannot be used,
    // mkdtemp below fails and reports it.
    mkdir(base.c_str(), 0700);
  } else if (access("/dev/shm", W_OK | X_OK) == 0) {
    base = "/dev/shm";
  } else {
    base = "/tmp";
  }
  std::string pattern =
      base + "/pixfuzz-" + std::to_string(getpid()) + "-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a null
  // character.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    std::fprintf(stderr, "pixfuzz: cannot make a work directory under %s: %s\n",
                 base.c_str(), std::strerror(errno));
    std::abort();
  }
  dir = buf.data();
  // Called for its effect: it fixes the umask reading now, before a tool runs.
  CreateMode();
  // Registered once, as later calls return early. abort() skips atexit work, so after a Finding
  // the directory and its files stay for inspection.
  std::atexit(RemoveWorkDir);
  return dir;
}

std::string InWork(const std::string& name) { return WorkDir() + "/" + name; }

pix::Console NullConsole() {
  static std::FILE* const out = std::fopen("/dev/null", "w");
  static std::FILE* const err = std::fopen("/dev/null", "w");
  if (out == nullptr || err == nullptr) Finding("harness", "no /dev/null");
  return pix::Console{out, err};
}

void WriteBytes(const std::string& path, const uint8_t* data, std::size_t n) {
  // O_TRUNC matters because the targets reuse the same names: a shorter input must not keep the
  // tail of a longer one.
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Finding("harness", "cannot write " + path);
  while (n > 0) {
    const ssize_t done = write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure too, or the loop might never end. A partial write
    // goes on from where it stopped.
    if (done <= 0) Finding("harness", "cannot write " + path);
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  close(fd);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteBytes(path, bytes.data(), bytes.size());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  close(fd);
  return bytes;
}

int RunTool(RunFn run, const char* program,
            const std::vector<std::string>& args) {
  std::vector<const char*> argv{program};
  // The pointers borrow from args, which must outlive the call. No null pointer follows the last
  // one, so argc is the array's only bound.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return run(static_cast<int>(argv.size()), argv.data(), NullConsole());
}

void Finding(const char* tool, const std::string& what) {
  std::fprintf(stderr, "\n==pixfuzz== %s: %s\n", tool, what.c_str());
  std::fflush(stderr);
  std::abort();
}

void CheckRun(const Expect& expect, int status) {
  const char* tool = expect.tool;
  static const bool verbose = std::getenv("PIX_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "%s: status %d\n", tool, status);
  if (std::find(std::begin(kDefinedStatuses), std::end(kDefinedStatuses),
                status) == std::end(kDefinedStatuses)) {
    Finding(tool, "undefined exit status " + std::to_string(status));
  }
  // The first test catches a status no tool defines; this one catches a defined status that this
  // target's setup cannot explain.
  if (std::find(expect.statuses.begin(), expect.statuses.end(), status) ==
      expect.statuses.end()) {
    Finding(tool, "exit status " + std::to_string(status) +
                      " although every source exists and the destination "
                      "name is free in a writable directory");
  }
  std::vector<std::string> allowed;
  for (const auto& [path, bytes] : expect.inputs) {
    allowed.push_back(Base(path));
    if (ReadBytes(path) != bytes) Finding(tool, "source " + path + " changed");
  }
  if (!expect.destination.empty()) {
    const std::string dest = InWork(expect.destination);
    struct stat st;
    const bool exists = lstat(dest.c_str(), &st) == 0;
    // Only status 0 puts the destination among the allowed names; after any other status its mere
    // existence, even as a dangling link, is a finding.
    if (status == 0) {
      CheckDestination(tool, dest);
      allowed.push_back(expect.destination);
    } else if (exists) {
      Finding(tool, "status " + std::to_string(status) +
                        " but a destination was left behind");
    }
  }
  // binary_search below needs the names in order.
  std::sort(allowed.begin(), allowed.end());
  for (const std::string& name : ListDir(WorkDir())) {
    if (!std::binary_search(allowed.begin(), allowed.end(), name)) {
      Finding(tool, "stray entry \"" + name + "\" after a run with status " +
                        std::to_string(status));
    }
  }
  // Frees the name for the next run in this process. The test keeps an empty name, as for pixpeek,
  // from turning into the path of the work directory itself.
  if (!expect.destination.empty()) unlink(InWork(expect.destination).c_str());
}

}  // namespace pixfuzz
