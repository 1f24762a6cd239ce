#include "source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "destination.hpp"

namespace pix {

namespace {
// Large enough that a row copy costs about what a file copy costs, small
// enough to keep a run's memory to a few MB.
constexpr std::size_t kReadChunk = 256 * 1024;
// Bytes of a row left out of a part above which reading the part alone, a
// call per row, costs less than reading the whole row with the others.
constexpr std::size_t kSkipBytes = 8 * 1024;
}  // namespace

Source::~Source() {
  if (fd_ >= 0) close(fd_);
}

Err Source::Open(const std::string& name) {
  name_ = name;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the file is
  // refused below anyway unless it is a regular file.
  fd_ = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return Err::CantOpen;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    return Err::CantOpen;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return Err::Ok;
}

Err Source::ReadAt(uint64_t offset, uint8_t* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n && offset + done < size_) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<uint64_t>(n - done, size_ - offset - done));
    const ssize_t got =
        pread(fd_, dst + done, want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Err::TooShort;
    done += static_cast<std::size_t>(got);
  }
  // An empty read may come with a null `dst` (an empty palette), which
  // memset must not be given.
  if (done < n) std::memset(dst + done, 0, n - done);
  return Err::Ok;
}

bool Source::ReadFileHeader() {
  FileHeaderBytes b{};
  if (ReadAt(0, b.data(), b.size()) != Err::Ok) b.fill(0);
  fh = DecodeFileHeader(b);
  return fh.bfType == kBmpMagic;
}

void Source::ReadInfoHeader() {
  InfoHeaderBytes b{};
  if (ReadAt(kFileHeaderBytes, b.data(), b.size()) != Err::Ok) b.fill(0);
  ih = DecodeInfoHeader(b);
}

Outcome Source::CheckWritable(bool cropping) {
  auto refuse = [&](std::string reason) {
    return Outcome{Err::Unsupported, name_, {}, std::move(reason)};
  };
  if (ih.biSize < kInfoHeaderBytes ||
      kFileHeaderBytes + uint64_t{ih.biSize} > size_) {
    return refuse("info header of " + std::to_string(ih.biSize) + " bytes");
  }
  const uint16_t bits = ih.biBitCount;
  if (!SupportedBits(bits)) {
    return refuse(std::to_string(bits) + " bits per pixel");
  }
  if (ih.biWidth < 0 || (ih.biWidth == 0 && (bits != 24 || cropping))) {
    return refuse("width " + std::to_string(ih.biWidth));
  }
  if (ih.biHeight < 0 || (ih.biHeight == 0 && cropping)) {
    return refuse("height " + std::to_string(ih.biHeight));
  }
  // Both the source and every destination made from it must fit the
  // format's 32-bit sizes, wherever their rows begin.
  const uint64_t rowsAt =
      std::max<uint64_t>(fh.bfOffBits, kHeadersBytes + 4ull * ColorCount(bits));
  if (!CheckedFileBytes(rowsAt, width(), height(), bits)) {
    return refuse("too large");
  }
  lineBytes_ = LineBytes(width(), bits);
  stride_ = lineBytes_ + LinePad(lineBytes_);
  // The last row's pad bytes may be missing; every other byte must be there.
  if (height() > 0 &&
      size_ < fh.bfOffBits + uint64_t{height() - 1} * stride_ + lineBytes_) {
    return Fail(Err::TooShort, name_);
  }
  return Outcome{};
}

uint64_t Source::PaletteOffset() const {
  return kFileHeaderBytes + std::max<uint64_t>(ih.biSize, kInfoHeaderBytes);
}

Err Source::ReadPalette(uint32_t* colors, uint32_t count) {
  std::vector<uint8_t> bytes(std::size_t{count} * kQuadBytes);
  const Err err = ReadAt(PaletteOffset(), bytes.data(), bytes.size());
  if (err != Err::Ok) return err;
  for (uint32_t i = 0; i < count; ++i) colors[i] = Load32(&bytes[4 * i]);
  return Err::Ok;
}

void Source::SeekRow(uint64_t row, uint64_t rows) {
  pos_ = fh.bfOffBits + row * stride_;
  // Rows all the way to the largest offset mean no limit at all.
  end_ = stride_ == 0 || rows > (UINT64_MAX - pos_) / stride_
             ? UINT64_MAX
             : pos_ + rows * stride_;
}

Err Source::Fill(std::size_t n) {
  if (pos_ >= bufferPos_ && pos_ + n <= bufferPos_ + bufferLen_) {
    return Err::Ok;
  }
  const std::size_t room = std::max(kReadChunk, n);
  if (buffer_.size() < room) buffer_.resize(room);
  // Never ask for bytes past the end of the file (ReadAt would only fill
  // zeros) or past the announced rows, but always for the whole n.
  const uint64_t stop = std::min(end_, size_);
  const uint64_t ahead = stop > pos_ ? stop - pos_ : 0;
  bufferPos_ = pos_;
  bufferLen_ = static_cast<std::size_t>(
      std::max<uint64_t>(n, std::min<uint64_t>(room, ahead)));
  const Err err = ReadAt(pos_, buffer_.data(), bufferLen_);
  if (err != Err::Ok) bufferLen_ = 0;
  return err;
}

Err Source::ReadRow(uint8_t* dst) {
  const std::size_t n = stride_;
  if (n == 0) return Err::Ok;  // a 24-bit row 0 pixels wide holds no bytes
  if (n >= kReadChunk &&
      (pos_ < bufferPos_ || pos_ + n > bufferPos_ + bufferLen_)) {
    // A row this long gains nothing from the buffer, which then never
    // grows past the read chunk.
    const Err err = ReadAt(pos_, dst, n);
    pos_ += n;
    return err;
  }
  if (const Err err = Fill(n); err != Err::Ok) return err;
  std::memcpy(dst, buffer_.data() + (pos_ - bufferPos_), n);
  pos_ += n;
  return Err::Ok;
}

Err Source::NextRow(const uint8_t*& row) {
  static constexpr uint8_t kNoBytes = 0;
  const std::size_t n = stride_;
  row = &kNoBytes;
  if (n == 0) return Err::Ok;
  if (const Err err = Fill(n); err != Err::Ok) return err;
  row = buffer_.data() + (pos_ - bufferPos_);
  pos_ += n;
  return Err::Ok;
}

Err Source::NextRowPart(uint32_t from, uint32_t n, const uint8_t*& part) {
  if (stride_ - n < kSkipBytes) {
    const uint8_t* row = nullptr;
    const Err err = NextRow(row);
    part = row + from;
    return err;
  }
  if (buffer_.size() < n) buffer_.resize(n);
  // The buffer then holds just these bytes of the file.
  bufferPos_ = pos_ + from;
  bufferLen_ = n;
  pos_ += stride_;
  part = buffer_.data();
  const Err err = ReadAt(bufferPos_, buffer_.data(), n);
  if (err != Err::Ok) bufferLen_ = 0;
  return err;
}

Err Source::ReadRowPart(uint32_t from, uint32_t n, uint8_t* dst) {
  if (stride_ - n < kSkipBytes) {
    const uint8_t* part = nullptr;
    const Err err = NextRowPart(from, n, part);
    if (err == Err::Ok && n > 0) std::memcpy(dst, part, n);
    return err;
  }
  const uint64_t at = pos_ + from;
  pos_ += stride_;
  return ReadAt(at, dst, n);
}

Err Source::CopyRows(uint64_t rows, Destination& dst) {
  const uint64_t from = pos_;
  const uint64_t to = from + rows * stride_;
  pos_ = to;
  // The bytes the file holds go in the kernel as far as it takes them;
  // the rest, and the zeros past the end of the file, through dst's buffer.
  const uint64_t held = from < size_ ? std::min(to, size_) - from : 0;
  uint64_t copied = 0;
  if (dst.AppendFrom(fd_, from, held, copied) != Err::Ok) {
    return Err::CantWrite;
  }
  for (uint64_t at = from + copied; at < to;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(kReadChunk, to - at));
    uint8_t* room = dst.Room(n);
    if (room == nullptr) return Err::CantWrite;
    if (ReadAt(at, room, n) != Err::Ok) return Err::TooShort;
    at += n;
  }
  return Err::Ok;
}

}  // namespace pix
