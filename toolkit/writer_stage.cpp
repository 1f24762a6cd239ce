// SPDX-License-Identifier: MIT
#include "writer_stage.hpp"

#include "source.hpp"

namespace pix {

Outcome WriterStage::Prepare(std::size_t largestRoom, uint32_t encodedWidth,
                             std::size_t bufferBytes) {
  if (destination_.Prepare(name_, largestRoom, options_, bufferBytes) !=
          Err::Ok ||
      (encodedWidth > 0 &&
       destination_.PrepareEncoding(encodedWidth) != Err::Ok)) {
    return Fail(Err::NoMemory);
  }
  // Set only once the memory is there, because Begin takes a width above 0 as leave to encode rows
  // of up to that many pixels.
  encodedWidth_ = encodedWidth;
  return Outcome{};
}

Err WriterStage::Begin(const DestinationHeaders& headers) {
  if (destination_.Create() != Err::Ok) return Err::CantCreate;
  // Both sizes are taken as non-negative: a top-down height of -2 would turn into 4294967294. They
  // matter only to StartEncoding, as plain rows go out under the headers unchanged.
  const auto width = static_cast<uint32_t>(headers.info.biWidth);
  const auto height = static_cast<uint32_t>(headers.info.biHeight);
  const BitCount bits = headers.format.bits;
  // Run lengths code 4- and 8-bit palette indices only.
  encoding_ = encodedWidth_ > 0 && width <= encodedWidth_ &&
              !headers.format.bitFields &&
              (bits == BitCount::Four || bits == BitCount::Eight);
  // No header is written yet on this path, since compression and sizes depend on how the codes
  // turn out; Complete writes them. After Prepare with a width of 100, a row of 101 pixels takes
  // the plain path below.
  if (encoding_) return destination_.StartEncoding(width, height, bits);
  return WriteHeaders(headers);
}

Err WriterStage::WriteHeaders(const DestinationHeaders& headers) {
  const FileHeaderBytes fileBytes = EncodeFileHeader(headers.file);
  const InfoHeaderBytes infoBytes = EncodeInfoHeader(headers.info);
  uint8_t tail[kV4HeaderBytes];
  const std::size_t tailBytes = EncodeHeaderTail(headers.format, tail);
  if (destination_.Write(fileBytes.data(), fileBytes.size()) != Err::Ok ||
      destination_.Write(infoBytes.data(), infoBytes.size()) != Err::Ok ||
      destination_.Write(tail, tailBytes) != Err::Ok) {
    return Err::CantWrite;
  }
  for (uint32_t i = 0; i < headers.paletteEntries; ++i) {
    uint8_t quad[kQuadBytes];
    Store32(quad, headers.palette[i]);
    if (destination_.Write(quad, sizeof quad) != Err::Ok) {
      return Err::CantWrite;
    }
  }
  return Err::Ok;
}

Err WriterStage::Complete(const DestinationHeaders& headers,
                          std::size_t& changed) {
  Destination::EncodedSize encoded;
  if (encoding_ && destination_.EndEncoding(encoded) != Err::Ok) {
    return Err::CantWrite;
  }
  if (destination_.Flush() != Err::Ok) return Err::CantWrite;
  // This check follows the last read of the rows and precedes Commit, so a source that changed
  // during the copying keeps the file from being put in place.
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (!sources_[i]->file().Unchanged()) {
      changed = i;
      return Err::SourceChanged;
    }
  }
  if (encoding_) {
    // Works on a copy, as the caller's headers are const. Where the codes are not smaller, these
    // go out as given, with the plain sizes.
    DestinationHeaders written = headers;
    if (encoded.smaller) {
      // The codes are fewer bytes than the plain rows, whose size fits.
      const auto bytes = static_cast<uint32_t>(encoded.bytes);
      written.info.biCompression = headers.format.bits == BitCount::Eight
                                       ? kCompressionRle8
                                       : kCompressionRle4;
      written.info.biSizeImage = bytes;
      // With bfOffBits 1078 and 5000 bytes of codes, biSizeImage is 5000 and bfSize 6078.
      written.file.bfSize = headers.file.bfOffBits + bytes;
    }
    if (WriteHeaders(written) != Err::Ok ||
        destination_.AppendEncodedRows() != Err::Ok) {
      return Err::CantWrite;
    }
  }
  // A source that is the destination too is replaced only now, and
  // Windows replaces no file that is open. Without --replace the sources
  // stay open: a tool may write more destinations from them.
  if (options_.replace) {
    for (Source* source : sources_) source->Close();
  }
  return destination_.Commit();
}

Outcome WriterStage::Result(Err err, std::size_t failedSource) const {
  // CantWrite can come from the destination or from the temporary file of encoded rows, and only
  // spoolFailed tells them apart; the folder is named so that the user knows which disk to look
  // at.
  if (err == Err::CantWrite && destination_.spoolFailed()) {
    return Fail(err, platform::TemporaryDirectory());
  }
  // The index is used for SourceChanged alone; for other errors it may be a mere 0 that points at
  // no culprit.
  const std::string_view source = err == Err::SourceChanged
                                      ? sources_[failedSource]->name()
                                      : std::string_view{};
  return WritingOutcome(err, source, name_);
}

}  // namespace pix
