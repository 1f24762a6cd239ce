// SPDX-License-Identifier: MIT
#include "writer_stage.hpp"

#include "source.hpp"

namespace pix {

Outcome WriterStage::Prepare(std::size_t largestRoom, std::size_t bufferBytes) {
  if (destination_.Prepare(name_, largestRoom, bufferBytes) != Err::Ok) {
    return Fail(Err::NoMemory);
  }
  return Outcome{};
}

Err WriterStage::Begin(const DestinationHeaders& headers) {
  if (destination_.Create() != Err::Ok) return Err::CantCreate;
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

Err WriterStage::Complete(std::size_t& changed) {
  if (destination_.Flush() != Err::Ok) return Err::CantWrite;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (!sources_[i]->file().Unchanged()) {
      changed = i;
      return Err::SourceChanged;
    }
  }
  return destination_.Commit();
}

Outcome WriterStage::Result(Err err, std::size_t failedSource) const {
  const std::string_view source = err == Err::SourceChanged
                                      ? sources_[failedSource]->name()
                                      : std::string_view{};
  return WritingOutcome(err, source, name_);
}

}  // namespace pix
