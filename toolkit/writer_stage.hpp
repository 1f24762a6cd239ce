// SPDX-License-Identifier: MIT
// The one road of a writing tool's destination, in its steps: prepare (the
// names and all memory), create, headers, rows, complete (what is buffered
// written out, every source as it was when opened, then the file put in
// place). A tool supplies its headers and its rows; the stage takes every
// other step and gives each failure the name it shows: the source that
// changed for Err::SourceChanged, the destination for anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bmp.hpp"
#include "destination.hpp"
#include "errors.hpp"
#include "write_options.hpp"

namespace pix {

class Source;

// The headers a destination starts with: its file and info headers, the
// header's tail of its pixel format (EncodeHeaderTail) and the first
// `paletteEntries` entries of `palette` (color values).
struct DestinationHeaders {
  BITMAPFILEHEADER file;
  BITMAPINFOHEADER info;
  PixelFormat format;
  const uint32_t* palette = nullptr;
  uint32_t paletteEntries = 0;
};

class WriterStage {
 public:
  // The destination `name` (the existence probe passed it), made from
  // `sources` in their order and put in place as `options` say; the name
  // and the sources must outlive the stage's outcomes.
  WriterStage(std::string_view name, std::span<Source* const> sources,
              WriteOptions options = {})
      : name_(name), sources_(sources), options_(options) {}

  // Has all the memory the destination needs: a write buffer that holds
  // `largestRoom` bytes in one piece, and at least `bufferBytes`
  // (Destination::Prepare), and where `encodedWidth` is not 0 (--rle) what
  // encoding rows of that many pixels needs (Destination::PrepareEncoding).
  // Nothing after it allocates. Fails with Err::NoMemory.
  Outcome Prepare(std::size_t largestRoom, uint32_t encodedWidth = 0,
                  std::size_t bufferBytes = Destination::kBufferBytes);

  // Creates the file, writes `headers`, then the rows: `rows(destination,
  // failedSource)` appends them and returns an Err, setting `failedSource`
  // to the index of the source that changed where it returns
  // Err::SourceChanged; then completes the file. Its outcome names the
  // source that changed or the destination. With an `encodedWidth` in
  // Prepare, a 4- or 8-bit destination (40-byte header, rows bottom up)
  // has its rows run-length encoded where that makes them fewer bytes
  // (compression 1 or 2, biSizeImage and bfSize those of the codes), its
  // headers written after the rows.
  template <class Rows>
  Outcome Write(const DestinationHeaders& headers, Rows&& rows) {
    std::size_t failedSource = 0;
    Err err = Begin(headers);
    if (err == Err::Ok) err = rows(destination_, failedSource);
    if (err == Err::Ok) err = Complete(headers, failedSource);
    return Result(err, failedSource);
  }

  // Write's steps one by one, for a tool that writes several destinations
  // at once: Begin, rows appended to destination(), then Complete; Result
  // gives the outcome of any step's Err.
  // Creates the file and writes its headers, or starts encoding the rows:
  // Err::CantCreate, Err::CantWrite.
  Err Begin(const DestinationHeaders& headers);
  Destination& destination() { return destination_; }
  // Writes out what is buffered, makes sure that every source, in order, is
  // as it was when opened (setting `changed` to the first that is not), and
  // only then, for encoded rows, writes the headers of what they came to
  // and the rows, closes the sources where it replaces a file (--replace)
  // and puts the file in place.
  Err Complete(const DestinationHeaders& headers, std::size_t& changed);
  // The outcome of `err`, naming source `failedSource`, the temporary
  // folder where encoded rows failed there, or the destination.
  Outcome Result(Err err, std::size_t failedSource) const;

 private:
  // Writes `headers`: Err::CantWrite.
  Err WriteHeaders(const DestinationHeaders& headers);

  std::string_view name_;
  std::span<Source* const> sources_;
  WriteOptions options_;
  Destination destination_;
  uint32_t encodedWidth_ = 0;
  bool encoding_ = false;
};

}  // namespace pix
