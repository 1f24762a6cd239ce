// SPDX-License-Identifier: MIT
// pixslim on a source rewritten between its two passes, in new values of
// the same size: the conversion meets a value that its analysis did not
// count and refuses at that row, before the check of the source at the end
// of the run. Run in-process, with an error stream that rewrites the
// source when the conversion's progress line begins: a stream of glibc's
// fopencookie, which Windows' C library lacks (the Windows build has the
// rewrite through another name in rowio_test.cpp and the shrinking source
// in row_faults_test.cpp).
#include <gtest/gtest.h>
#include <stdio.h>

#if !defined(PIX_PLATFORM_WINDOWS)

#include <functional>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "bmpfile.hpp"
#include "pixslim.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::MakeImage;
using pixtest::TestImage;

// The error stream of a run: the text written to it, and the rewrite of
// `path` to `bytes` as soon as the text holds "Convert".
struct RewritingStream {
  std::string path;
  Bytes bytes;
  std::string text;
  bool rewritten = false;
};

ssize_t WriteToStream(void* cookie, const char* data, size_t n) {
  auto* s = static_cast<RewritingStream*>(cookie);
  s->text.append(data, n);
  if (!s->rewritten && s->text.find("Convert") != std::string::npos) {
    pixtest::WriteFile(s->path, s->bytes);
    s->rewritten = true;
  }
  return static_cast<ssize_t>(n);
}

TEST(PixslimChangedPosix, AValueTheAnalysisDidNotCountEndsTheConversion) {
  // 120 rows of more bytes than the source reader takes at once, so that
  // the conversion reads the first rows again from the file. Row 10 of the
  // rewritten source (counted from the bottom, picture row 109) holds the
  // new value: the conversion stops in its first stretch of rows, after one
  // star.
  constexpr uint32_t kHeight = 120, kChangedY = kHeight - 1 - 10;
  auto changeAt = [](uint32_t a, uint32_t b) {
    return [=](uint32_t x, uint32_t y) {
      return y == kChangedY && x == 7 ? b : a + (x / 16) % 3;
    };
  };
  const pix::PixelFormat fields565{
      pix::BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}};
  const pix::PixelFormat fields8888{
      pix::BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  auto masked = [](uint32_t w, const pix::PixelFormat& f,
                   const pixtest::PixelFn& word) {
    return pixtest::WithFormat(
        MakeImage(w, kHeight, pix::BitsOf(f.bits), {}, word), f);
  };
  std::vector<uint32_t> palette(256);
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010203u;
  // 800 colors in the bottom row, each pixel's fourth byte 0.
  auto many = [](uint32_t fourth) {
    return [=](uint32_t x, uint32_t y) {
      const uint32_t top = y == kChangedY && x == 7 ? fourth : 0;
      return top << 24 |
             ((y == kHeight - 1 ? x : x % 3) * 0x010305u & 0xFFFFFF);
    };
  };
  const struct {
    const char* what;
    TestImage before, after;
  } cases[] = {
      {"24-bit, a new color",
       MakeImage(1000, kHeight, 24, {}, changeAt(0x102030, 0x405060)),
       MakeImage(1000, kHeight, 24, {}, changeAt(0x102030, 0x102035))},
      {"8-bit, an index of no color in use",
       MakeImage(3000, kHeight, 8, palette, changeAt(5, 5)),
       MakeImage(3000, kHeight, 8, palette, changeAt(5, 200))},
      {"8-bit to 8 bits, an index of no color in use",
       MakeImage(3000, kHeight, 8, palette,
                 [](uint32_t x, uint32_t) { return 56 + x % 100; }),
       MakeImage(3000, kHeight, 8, palette,
                 [](uint32_t x, uint32_t y) {
                   return y == kChangedY && x == 7 ? 10 : 56 + x % 100;
                 })},
      {"16-bit, a new word", masked(1500, fields565, changeAt(0x1234, 0x1234)),
       masked(1500, fields565, changeAt(0x1234, 0x4321))},
      {"32-bit, alpha below 255",
       masked(800, fields8888, changeAt(0xFF102030, 0xFF102030)),
       masked(800, fields8888, changeAt(0xFF102030, 0x7F102030))},
      {"32-bit to 24 bits, a fourth byte that differs",
       masked(800, pix::PlainFormat(pix::BitCount::ThirtyTwo), many(0)),
       masked(800, pix::PlainFormat(pix::BitCount::ThirtyTwo), many(1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pixtest::TempDir dir;
    const std::string src = dir / "in.bmp", dst = dir / "out.bmp";
    const Bytes before = c.before.Encode();
    pixtest::WriteFile(src, before);
    RewritingStream stream{src, c.after.Encode(), {}, false};
    ASSERT_EQ(stream.bytes.size(), before.size());
    ASSERT_NE(stream.bytes, before);
    cookie_io_functions_t io{};
    io.write = WriteToStream;
    FILE* err = fopencookie(&stream, "w", io);
    ASSERT_NE(err, nullptr);
    setvbuf(err, nullptr, _IONBF, 0);
    const char* argv[] = {"pixslim", src.c_str(), dst.c_str()};
    const int status = pix::RunPixslim(3, argv, pix::Console{stdout, err});
    fclose(err);
    EXPECT_TRUE(stream.rewritten);
    EXPECT_EQ(status, 18);
    const std::string bar = "...\b\b\b";
    const std::string tail = "Convert : " + dst + " " + bar + "*\nThis " + src +
                             " changed while it was read !!\n";
    EXPECT_TRUE(stream.text.size() >= tail.size() &&
                stream.text.compare(stream.text.size() - tail.size(),
                                    tail.size(), tail) == 0)
        << stream.text;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.bmp"});
  }
}

}  // namespace

#endif
