// SPDX-License-Identifier: MIT
// Geometries of checked sources for the tests of the tools' row work: made
// as a tool has them, by the acceptance stage from a file, since nothing
// else can make one.
#pragma once

#include <stdexcept>
#include <string>

#include "bits.hpp"
#include "bmpfile.hpp"
#include "messages.hpp"
#include "runner.hpp"
#include "source.hpp"

namespace pixtest {

// The geometry that the acceptance stage gives the file of `image`.
// Throws when the stage refuses it, so that the test that asked fails.
inline pix::SourceGeometry CheckedGeometry(const TestImage& image) {
  static const TempDir dir;
  const std::string path = dir / "checked.bmp";
  WriteFile(path, image.Encode());
  pix::Source source;
  const pix::Outcome o =
      pix::OpenSources({{source, path}}, pix::SourceUse::Convert);
  if (o.err != pix::Err::Ok) {
    throw std::runtime_error("the image is refused: status " +
                             std::to_string(pix::StatusOf(o.err)) + " " +
                             std::string(o.reason.text()));
  }
  return source.geometry();
}

// The geometry of a checked bottom-up source of `width` x `height` pixels
// in `format` (fresh headers, rows right behind the palette).
inline pix::SourceGeometry CheckedGeometry(uint32_t width, uint32_t height,
                                           const pix::PixelFormat& format) {
  TestImage image = MakeImage(width, height, pix::BitsOf(format.bits), {},
                              [](uint32_t, uint32_t) { return 0u; });
  if (format.bitFields) image = WithFormat(image, format);
  return CheckedGeometry(image);
}

}  // namespace pixtest
