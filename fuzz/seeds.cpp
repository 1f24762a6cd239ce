// SPDX-License-Identifier: MIT
// Writes the seed corpora of the fuzz targets: small valid 1-, 4-, 8- and
// 24-bit images of odd sizes, one with a 124-byte info header, one with a
// gap before its rows, truncated ones and compressed ones, run-length
// encoded ones, OS/2 core headers, rows stored top down, 16- and 32-bit
// pixels with and without bit fields, each with the leading bytes that the
// target reads as its options.
//
//   fuzz_seeds DIR   writes DIR/corpus-<tool>/<name> for every tool
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "bmpfile.hpp"

namespace {

using pixtest::Bytes;

struct Seed {
  std::string name;
  Bytes bytes;
};

// The image with a 124-byte info header: the extra 84 bytes follow the 40
// the tools read, and the palette and rows move along.
Bytes WithLongHeader(const pixtest::TestImage& image) {
  constexpr uint32_t kExtra = pix::kV5HeaderBytes - pix::kInfoHeaderBytes;
  Bytes b = image.Encode();
  b.insert(b.begin() + pix::kHeadersBytes, kExtra, 0);
  pix::Store32(&b[2], pix::Load32(&b[2]) + kExtra);
  pix::Store32(&b[10], pix::Load32(&b[10]) + kExtra);
  pix::Store32(&b[14], pix::kV5HeaderBytes);
  return b;
}

Bytes WithCompression(pixtest::TestImage image, uint32_t compression) {
  image.ih.biCompression = compression;
  return image.Encode();
}

// The image with `gap` zero bytes between palette and rows.
Bytes WithGap(pixtest::TestImage image, uint32_t gap) {
  image.fh.bfOffBits += gap;
  image.fh.bfSize += gap;
  return image.Encode();
}

Bytes Cut(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// More than 256 distinct colors, so pixslim keeps 24 bits.
pixtest::TestImage ManyColors(uint32_t width, uint32_t height) {
  return pixtest::MakeImage(width, height, 24, {},
                            [](uint32_t x, uint32_t y) -> uint32_t {
                              return (x * 0x0B0D03u + y * 0x130507u) & 0xFFFFFF;
                            });
}

// Pixel words of 16 or 32 bits from their position.
pixtest::TestImage Words(uint32_t width, uint32_t height, uint16_t bits) {
  return pixtest::MakeImage(width, height, bits, {},
                            [](uint32_t x, uint32_t y) -> uint32_t {
                              return x * 0x01234567u ^ y * 0x89ABCDEFu;
                            });
}

// The source files every target starts from.
std::vector<Seed> Images() {
  using pixtest::MakeF;
  const pix::ChannelMasks rgb565{0xF800, 0x07E0, 0x001F, 0};
  const pix::ChannelMasks argb4444{0x0F00, 0x00F0, 0x000F, 0xF000};
  const pix::ChannelMasks argb{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  const Bytes f24 = MakeF(13, 5, 24).Encode();
  const Bytes f4 = MakeF(7, 5, 4).Encode();
  return {
      {"f1-7x5", MakeF(7, 5, 1).Encode()},
      {"f1-33x3", MakeF(33, 3, 1).Encode()},
      {"f4-9x4", MakeF(9, 4, 4).Encode()},
      {"f8-11x7", MakeF(11, 7, 8).Encode()},
      {"f24-13x5", f24},
      {"many24-23x17", ManyColors(23, 17).Encode()},
      {"v5-f8-11x7", WithLongHeader(MakeF(11, 7, 8))},
      {"gap-f8-7x5", WithGap(MakeF(7, 5, 8), 12)},
      {"rle8-f8-9x4", WithCompression(MakeF(9, 4, 8), 1)},
      {"rle4-f4-9x4", WithCompression(MakeF(9, 4, 4), 2)},
      {"rle8-coded-f8-9x4", pixtest::RunLengthEncoded(MakeF(9, 4, 8)).Encode()},
      {"rle4-coded-f4-11x5",
       pixtest::RunLengthEncoded(MakeF(11, 5, 4)).Encode()},
      {"core-f8-9x4", pixtest::EncodeCore(MakeF(9, 4, 8))},
      {"core-f24-5x3", pixtest::EncodeCore(MakeF(5, 3, 24))},
      {"down-f1-7x5", pixtest::TopDown(MakeF(7, 5, 1)).Encode()},
      {"down-f24-13x5", pixtest::TopDown(MakeF(13, 5, 24)).Encode()},
      {"w16-555-7x3", Words(7, 3, 16).Encode()},
      {"w16-565-7x3",
       pixtest::WithFormat(Words(7, 3, 16),
                           {pix::BitCount::Sixteen, true, rgb565})
           .Encode()},
      {"w16-4444-5x3",
       pixtest::WithFormat(Words(5, 3, 16),
                           {pix::BitCount::Sixteen, true, argb4444})
           .Encode()},
      {"w32-rgb-5x4", Words(5, 4, 32).Encode()},
      {"w32-argb-5x4",
       pixtest::WithFormat(Words(5, 4, 32),
                           {pix::BitCount::ThirtyTwo, true, argb})
           .Encode()},
      {"w32-down-3x6", pixtest::TopDown(Words(3, 6, 32)).Encode()},
      {"cut-row-f24-13x5", Cut(f24, f24.size() - 7)},
      {"cut-palette-f4-7x5", Cut(f4, 60)},
      {"cut-header-f4-7x5", Cut(f4, 30)},
      {"empty24-5x0", MakeF(5, 0, 24).Encode()},
  };
}

Bytes Prefixed(std::initializer_list<uint8_t> prefix, const Bytes& file) {
  Bytes b(prefix);
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

// pixtrim's nine leading bytes (see fuzz_pixtrim.cpp).
Bytes TrimPrefix(uint8_t flags, int16_t xs, int16_t xe, int16_t ys,
                 int16_t ye) {
  Bytes b{flags};
  for (int16_t v : {xs, xe, ys, ye}) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return b;
}

std::vector<Seed> PeekSeeds(const std::vector<Seed>& images) {
  std::vector<Seed> seeds;
  for (const Seed& image : images) {
    seeds.push_back({image.name + "-a", Prefixed({0}, image.bytes)});
    seeds.push_back({image.name + "-json", Prefixed({8}, image.bytes)});
  }
  // -p, -h and no option; --verbose with -a and with -p; --json with -a and
  // alone.
  for (uint8_t option : {1, 2, 3, 4, 5, 8, 11}) {
    for (std::size_t i : {3, 4}) {
      seeds.push_back({images[i].name + "-opt" + std::to_string(option),
                       Prefixed({option}, images[i].bytes)});
    }
  }
  return seeds;
}

std::vector<Seed> TrimSeeds(const std::vector<Seed>& images) {
  struct Variant {
    const char* name;
    Bytes prefix;
  };
  const std::vector<Variant> variants = {
      {"whole", TrimPrefix(0, 0, 0, 0, 0)},
      {"x1-4-y1-3", TrimPrefix(0x03, 1, 4, 1, 3)},
      {"x2-y-3", TrimPrefix(0x03 | 2 << 2 | 3 << 4, 2, 0, 0, 3)},
      {"X5-Y-1", TrimPrefix(0x43 | 1 << 2 | 1 << 4, 0, 5, 0, -1)},
      {"x-huge", TrimPrefix(0x81, 4096, 4, 0, 0)},
      {"x5-5", TrimPrefix(0x01, 5, 5, 0, 0)},
  };
  std::vector<Seed> seeds;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Every image whole and cut; the other forms on a few images.
    for (std::size_t v = 0; v < variants.size(); ++v) {
      if (v >= 2 && i % 4 != 0) continue;
      Bytes b = variants[v].prefix;
      b.insert(b.end(), images[i].bytes.begin(), images[i].bytes.end());
      seeds.push_back({images[i].name + "-" + variants[v].name, b});
    }
  }
  return seeds;
}

std::vector<Seed> WeldSeeds(const std::vector<Seed>& images) {
  std::vector<Seed> seeds;
  // Sources that fit the 5 x 3 other source: 5 wide for up and down, 3
  // high for right and left, at every bit count, as either source.
  const uint16_t bits[] = {1, 4, 8, 24};
  for (unsigned b = 0; b < 4; ++b) {
    const uint8_t other = static_cast<uint8_t>((3 - b) << 3);
    const Bytes tall = pixtest::MakeF(5, 4 + b, bits[b]).Encode();
    const Bytes wide = pixtest::MakeF(9 + 2 * b, 3, bits[b]).Encode();
    const std::string depth = std::to_string(bits[b]);
    seeds.push_back({"u-f" + depth + "-5x" + std::to_string(4 + b),
                     Prefixed({static_cast<uint8_t>(0 | other)}, tall)});
    seeds.push_back({"d2-f" + depth + "-5x" + std::to_string(4 + b),
                     Prefixed({static_cast<uint8_t>(1 | 4 | other)}, tall)});
    seeds.push_back({"r-f" + depth + "-" + std::to_string(9 + 2 * b) + "x3",
                     Prefixed({static_cast<uint8_t>(2 | other)}, wide)});
    seeds.push_back(
        {"l2-f" + depth + "-" + std::to_string(9 + 2 * b) + "x3",
         Prefixed({static_cast<uint8_t>(3 | 4 | 0x20 | other)}, wide)});
  }
  for (const Seed& image : images) {
    seeds.push_back({"u-" + image.name, Prefixed({0x18}, image.bytes)});
  }
  return seeds;
}

bool MakeDir(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteCorpus(const std::string& dir, const std::vector<Seed>& seeds) {
  if (!MakeDir(dir)) return false;
  for (const Seed& seed : seeds) {
    const std::string path = dir + "/" + seed.name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f) ==
                        seed.bytes.size() &&
                    std::fclose(f) == 0;
    if (!ok) return false;
  }
  std::printf("%s: %zu seeds\n", dir.c_str(), seeds.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<Seed> images = Images();
  std::vector<Seed> slim = images;
  slim.push_back({"f1-1x1", pixtest::MakeF(1, 1, 1).Encode()});
  const bool ok = MakeDir(dir) &&
                  WriteCorpus(dir + "/corpus-pixpeek", PeekSeeds(images)) &&
                  WriteCorpus(dir + "/corpus-pixtrim", TrimSeeds(images)) &&
                  WriteCorpus(dir + "/corpus-pixweld", WeldSeeds(images)) &&
                  WriteCorpus(dir + "/corpus-pixslim", slim);
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write the seeds under %s: %s\n", argv[0],
                 dir.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
