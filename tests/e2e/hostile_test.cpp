// Hostile inputs for all four built tools: every malformed header field of
// interest, and every prefix of small valid images. Each run must end with
// the status and message that the refusal rules give for that file, or with
// a well-formed destination holding the source's pixels; never with a
// signal, a sanitizer report, a partial destination or a stray file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bmpfile.hpp"
#include "expected.hpp"
#include "hostile_run.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::TempDir;

const char* const kTools[] = {"pixpeek", "pixtrim", "pixweld", "pixslim"};

// A run that takes longer than this on a file of a few bytes is a fault in
// its own right; the watchdog ends it so that the suite itself cannot hang.
constexpr int kWatchdogMs = 10000;

// ---------------------------------------------------------------------------
// The file as a reader sees it: fields at their offsets, every byte past the
// end of the file read as 0.

// The `n`-byte (1 to 4) little-endian number at offset `at`.
uint32_t LoadLE(const Bytes& f, uint64_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) {
    v = v << 8 | (at + k < f.size() ? f[at + k] : 0u);
  }
  return v;
}

struct Fields {
  uint32_t type, bfSize, bfOffBits, biSize;
  int32_t width, height;
  uint32_t planes, bits, compression, sizeImage;
};

// The header fields that the tools look at.
Fields Read(const Bytes& f) {
  return {LoadLE(f, 0, 2),
          LoadLE(f, 2, 4),
          LoadLE(f, 10, 4),
          LoadLE(f, 14, 4),
          static_cast<int32_t>(LoadLE(f, 18, 4)),
          static_cast<int32_t>(LoadLE(f, 22, 4)),
          LoadLE(f, 26, 2),
          LoadLE(f, 28, 2),
          LoadLE(f, 30, 4),
          LoadLE(f, 34, 4)};
}

// Palette entries of a bit count: 1 << bits kept to 16 bits, so none from
// 16 bits up (24 included).
uint32_t Colors(uint32_t bits) { return bits < 16 ? 1u << bits : 0; }

// Packed bytes of a row (whole bytes of pixels), and with its pad.
uint64_t LineBytes(uint64_t width, uint32_t bits) {
  return bits == 24 ? 3 * width : (width * bits + 7) / 8;
}
uint64_t Stride(uint64_t width, uint32_t bits) {
  return (LineBytes(width, bits) + 3) / 4 * 4;
}

// Where the palette starts: right after the info header, never inside the
// 40 bytes that are read as one.
uint64_t PaletteAt(const Fields& h) {
  return 14 + std::max<uint64_t>(h.biSize, 40);
}

// The bit counts that the writing tools process.
bool Supported(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

// Color (0xRRGGBB) of picture pixel (x, y), y = 0 the top row: rows from
// bfOffBits, bottom row first, a paletted pixel's leftmost cell in the
// high bits of its byte.
uint32_t ColorAt(const Bytes& f, const Fields& h, uint64_t x, uint64_t y) {
  const uint64_t row = h.bfOffBits + (static_cast<uint64_t>(h.height) - 1 - y) *
                                         Stride(h.width, h.bits);
  if (h.bits == 24) return LoadLE(f, row + 3 * x, 3);
  const uint64_t bit = x * h.bits;
  // The pixel's bits end (8 - bits - bit % 8) places above bit 0.
  const uint32_t index = LoadLE(f, row + bit / 8, 1) >> (8 - h.bits - bit % 8) &
                         ((1u << h.bits) - 1);
  return LoadLE(f, PaletteAt(h) + 4 * index, 3);
}

// ---------------------------------------------------------------------------
// What each tool must answer.

// The status and the error stream after the banner.
using Expect = pixtest::Answer;
using pixtest::Msg;

// A refusal: its message with `names`, then the usage text where one
// follows.
Expect Refused(const std::string& tool, Msg msg,
               std::initializer_list<std::string_view> names = {}) {
  return pixtest::Refusal(tool, msg, names);
}

// The refusal of a file that a writing tool cannot process faithfully.
Expect Unsupported(const std::string& tool, const std::string& name,
                   const std::string& reason) {
  return Refused(tool, Msg::Unsupported, {name, reason});
}

// The refusal of a writing tool for source `f` named `name`, from its magic
// to its truncation check; empty when the tool goes on with it. `cropping`
// also refuses a width or height of 0.
std::optional<Expect> SourceRefusal(const std::string& tool, const Bytes& f,
                                    const std::string& name, bool cropping) {
  const Fields h = Read(f);
  if (h.type != 0x4D42) {
    return Refused(tool, Msg::NotBmp, {name});
  }
  if (h.compression != 0) return Refused(tool, Msg::Compressed, {name});
  if (h.biSize < 40 || 14 + uint64_t{h.biSize} > f.size()) {
    return Unsupported(tool, name,
                       "info header of " + std::to_string(h.biSize) + " bytes");
  }
  if (!Supported(h.bits)) {
    return Unsupported(tool, name, std::to_string(h.bits) + " bits per pixel");
  }
  if (h.width < 0 || (h.width == 0 && (h.bits != 24 || cropping))) {
    return Unsupported(tool, name, "width " + std::to_string(h.width));
  }
  if (h.height < 0 || (h.height == 0 && cropping)) {
    return Unsupported(tool, name, "height " + std::to_string(h.height));
  }
  const uint64_t w = static_cast<uint32_t>(h.width);
  const uint64_t hh = static_cast<uint32_t>(h.height);
  const uint64_t rowsAt =
      std::max<uint64_t>(h.bfOffBits, 54 + 4 * Colors(h.bits));
  if (w > (1u << 24) || rowsAt + Stride(w, h.bits) * hh > 0xFFFFFFFFull) {
    return Unsupported(tool, name, "too large");
  }
  // The last row's pad may be missing; every other byte must be there.
  if (hh > 0 && f.size() < h.bfOffBits + (hh - 1) * Stride(w, h.bits) +
                               LineBytes(w, h.bits)) {
    return Refused(tool, Msg::TooShort, {name});
  }
  return std::nullopt;
}

// Bit count of a palette union holding `n` distinct colors.
uint32_t DepthForColors(uint64_t n) {
  return n == 0 ? 24 : n <= 2 ? 1 : n <= 16 ? 4 : n <= 256 ? 8 : 24;
}

// The answer of `tool` on `f` given as its source (as both sources of
// pixweld, side by side or stacked), `out` the destination: the status and
// the error stream after the banner.
Expect Expected(const std::string& tool, const Bytes& f, const std::string& in,
                const std::string& out, bool sideBySide = true) {
  const Fields h = Read(f);
  if (tool == "pixpeek") {
    if (h.type != 0x4D42) return Refused(tool, Msg::NotBmp, {in});
    return {};
  }
  if (auto refusal = SourceRefusal(tool, f, in, tool == "pixtrim")) {
    return *refusal;
  }
  const uint64_t w = static_cast<uint32_t>(h.width);
  const uint64_t hh = static_cast<uint32_t>(h.height);
  if (tool == "pixtrim") {
    // Without range options the ranges are the whole picture, and a cut
    // must keep at least two columns and two rows.
    if (w == 1) return Refused(tool, Msg::XCutNone);
    if (hh == 1) return Refused(tool, Msg::YCutNone);
    return {};
  }
  if (tool == "pixweld") {
    // The file attached to itself: the union of its palette with itself
    // keeps its distinct whole color values. Side by side the width
    // doubles, stacked the height.
    uint32_t bits = 24;
    if (h.bits != 24) {
      std::vector<uint32_t> pal;
      for (uint32_t i = 0; i < Colors(h.bits); ++i)
        pal.push_back(LoadLE(f, PaletteAt(h) + 4 * i, 4));
      std::sort(pal.begin(), pal.end());
      bits = DepthForColors(static_cast<uint64_t>(
          std::unique(pal.begin(), pal.end()) - pal.begin()));
    }
    const uint64_t dw = sideBySide ? 2 * w : w, dh = sideBySide ? hh : 2 * hh;
    if (dw > (1u << 24) || dh > 0x7FFFFFFF ||
        54 + 4 * Colors(bits) + Stride(dw, bits) * dh > 0xFFFFFFFFull) {
      return Unsupported(tool, out, "destination too large");
    }
    return {};
  }
  // pixslim: the progress display of both passes, a star before each row r
  // with r mod 50 = 1, the dot string at most 63 dots long.
  const uint64_t dots = std::min<uint64_t>((hh + 49) / 50, 63);
  const std::string bar = std::string(dots, '.') + std::string(dots, '\b');
  const std::string stars(hh >= 2 ? (hh - 2) / 50 + 1 : 0, '*');
  return {0, "Analyze : " + in + " " + bar + stars + "\n" + "Convert : " + out +
                 " " + bar + stars + "\n"};
}

// pixpeek -a: the nine report lines, then the palette table (at most 256
// entries, zeros past the end of the file) or "No Paltte".
std::string PeekReport(const Bytes& f) {
  const Fields h = Read(f);
  auto s32 = [](uint32_t v) {
    return static_cast<long>(static_cast<int32_t>(v));
  };
  auto s16 = [](uint32_t v) {
    return static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(v)));
  };
  char line[128];
  std::string r;
  auto add = [&](const char* fmt, auto... v) {
    std::snprintf(line, sizeof line, fmt, v...);
    r += line;
  };
  add("File Size            = %ld Byte\n", s32(h.bfSize));
  add("Bmp Map Entry Offset = %08X h\n", h.bfOffBits);
  add("Bmp Info Header Size = %ld Byte\n", s32(h.biSize));
  add("Bmp Width Pixel      = %ld Pixel\n", long{h.width});
  add("Bmp Hight Pixel      = %ld Pixel\n", long{h.height});
  add("Bmp Plane            = %d\n", s16(h.planes));
  if (h.bits == 24) {
    add("Bmp Palette          = %d bit Full Color\n", 24);
  } else {
    add("Bmp Palette          = %d Color\n", s16(Colors(h.bits)));
  }
  add("Bmp Body Size        = %ld Byte\n", s32(h.sizeImage));
  add("BmpCompress          = %ld\n", s32(h.compression));
  if (h.bits == 24) return r + "No Paltte\n";
  r += "Palette Table\nPaltte No\tRed\tGreen\tBlue\n";
  for (uint32_t i = 0; i < std::min<uint32_t>(Colors(h.bits), 256); ++i) {
    const uint32_t c = LoadLE(f, PaletteAt(h) + 4 * i, 3);
    const uint32_t red = c >> 16, green = c >> 8 & 0xFF, blue = c & 0xFF;
    add("%03u\t\t%02X(%03u)\t%02X(%03u)\t%02X(%03u)\n", i, red, red, green,
        green, blue, blue);
  }
  return r;
}

// Problems of destination `d` against what the tool was asked to make:
// size and headers consistent, geometry as given, every pixel's color
// `color(x, y)`.
std::string DestProblem(
    const Bytes& d, uint64_t width, uint64_t height,
    std::optional<uint32_t> bits,
    const std::function<uint32_t(uint64_t, uint64_t)>& color) {
  const Fields g = Read(d);
  const uint64_t stride = Stride(width, g.bits);
  std::string p;
  if (g.type != 0x4D42 || g.biSize != 40 || g.compression != 0)
    p += " magic/biSize/compression;";
  if (!Supported(g.bits) || (bits && g.bits != *bits))
    p += " bits " + std::to_string(g.bits) + ";";
  if (static_cast<uint32_t>(g.width) != width ||
      static_cast<uint32_t>(g.height) != height)
    p += " geometry " + std::to_string(g.width) + "x" +
         std::to_string(g.height) + ";";
  if (g.bfOffBits != 54 + 4 * Colors(g.bits))
    p += " bfOffBits " + std::to_string(g.bfOffBits) + ";";
  if (g.sizeImage != stride * height)
    p += " biSizeImage " + std::to_string(g.sizeImage) + ";";
  if (g.bfSize != d.size() || d.size() != g.bfOffBits + stride * height)
    p += " bfSize " + std::to_string(g.bfSize) + " for " +
         std::to_string(d.size()) + " bytes;";
  if (!p.empty() || width == 0) return p;
  for (uint64_t y = 0; y < height; ++y) {
    for (uint64_t x = 0; x < width; ++x) {
      if (ColorAt(d, g, x, y) != color(x, y)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, " pixel (%llu,%llu) is %06X, not %06X;",
                      static_cast<unsigned long long>(x),
                      static_cast<unsigned long long>(y), ColorAt(d, g, x, y),
                      color(x, y));
        return buf;
      }
    }
  }
  return p;
}

// ---------------------------------------------------------------------------
// One case on one tool.

struct Case {
  std::string name;
  Bytes file;
};

// A valid companion for the second source of pixweld.
const Bytes& Companion() {
  static const Bytes good = pixtest::MakeF(5, 3, 8).Encode();
  return good;
}

// A command line for a failure message, file names without their
// directory.
std::string Quote(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) {
    s += ' ';
    s.append(a, a.rfind('/') + 1);
  }
  return s;
}

struct Counter {
  std::mutex m;
  std::map<std::string, long> runs;                     // runs per tool
  std::map<std::string, std::map<int, long>> statuses;  // per tool
};

// Runs `tool` on `c` (as in.bmp in `dir`, beside the companion good.bmp)
// and appends every deviation from the expected answer to `problems`.
// pixweld takes the file as both sources side by side and, when
// `thorough`, also stacked, and as the second source after a good first
// one where it is refused. `env` joins the tool's environment.
void CheckCase(const std::string& tool, const Case& c, const TempDir& dir,
               bool thorough, const std::vector<std::string>& env,
               Counter& counter, std::vector<std::string>& problems) {
  const std::string in = dir / "in.bmp", out = dir / "out.bmp",
                    good = dir / "good.bmp";
  pixtest::WriteFile(in, c.file);
  const Fields h = Read(c.file);
  const uint64_t w = static_cast<uint32_t>(h.width);
  const uint64_t hh = static_cast<uint32_t>(h.height);

  // Each run: the arguments, the expected answer, and for a made
  // destination its geometry and pixels.
  struct Plan {
    std::vector<std::string> args;
    Expect expect;
    uint64_t width, height;
    std::optional<uint32_t> bits;
    std::function<uint32_t(uint64_t, uint64_t)> color;
  };
  auto source = [&](uint64_t x, uint64_t y) {
    return ColorAt(c.file, h, x, y);
  };
  std::vector<Plan> plans;
  if (tool == "pixpeek") {
    Expect e = Expected(tool, c.file, in, out);
    std::vector<std::string> args{"-a", in};
    plans.push_back({args, e, 0, 0, {}, {}});
  } else if (tool == "pixtrim") {
    plans.push_back(
        {{in, out}, Expected(tool, c.file, in, out), w, hh, h.bits, source});
  } else if (tool == "pixslim") {
    plans.push_back(
        {{in, out}, Expected(tool, c.file, in, out), w, hh, {}, source});
  } else {
    plans.push_back(
        {{"-r", in, in, out},
         Expected(tool, c.file, in, out),
         2 * w,
         hh,
         {},
         [&](uint64_t x, uint64_t y) { return source(x < w ? x : x - w, y); }});
    if (thorough) {
      plans.push_back({{"-u", in, in, out},
                       Expected(tool, c.file, in, out, false),
                       w,
                       2 * hh,
                       {},
                       [&](uint64_t x, uint64_t y) {
                         return source(x, y < hh ? y : y - hh);
                       }});
    }
    // As the second source, checked after a good first one.
    auto refusal = SourceRefusal(tool, c.file, in, false);
    if (thorough && refusal) {
      plans.push_back({{"-r", good, in, out}, *refusal, 0, 0, {}, {}});
    }
  }

  for (const Plan& plan : plans) {
    const std::string what = c.name + ": " + tool + Quote(plan.args);
    pixtest::Faults faults;
    faults.killAfterMs = kWatchdogMs;
    faults.env = env;
    const auto run = pixtest::RunWithFaults(pixtest::ToolPath(tool), plan.args,
                                            dir.path(), faults);
    {
      std::lock_guard<std::mutex> lock(counter.m);
      ++counter.runs[tool];
      ++counter.statuses[tool][run.result.status];
    }
    const auto& r = run.result;
    std::string p;
    if (r.status >= 128) {
      p += run.killed && r.status == 128 + SIGKILL
               ? " still running after " + std::to_string(kWatchdogMs / 1000) +
                     " s;"
               : " ended by signal " + std::to_string(r.status - 128) + ";";
    }
    for (const char* report :
         {"runtime error", "AddressSanitizer", "LeakSanitizer"}) {
      if (r.err.find(report) != std::string::npos)
        p += std::string(" sanitizer: ") + report + ";";
    }
    if (r.status != plan.expect.status) {
      p += " status " + std::to_string(r.status) + ", expected " +
           std::to_string(plan.expect.status) + ";";
    }
    if (r.status < 128 && r.err.rfind(pixtest::Banner(tool), 0) != 0)
      p += " no banner;";
    if (r.status < 128 && r.ErrAfterBanner() != plan.expect.err) {
      p += " stderr \"" + r.ErrAfterBanner().substr(0, 300) +
           "\", expected \"" + plan.expect.err.substr(0, 300) + "\";";
    }
    if (tool == "pixpeek") {
      if (r.status == 0 && r.out != PeekReport(c.file))
        p += " report differs: \"" + r.out.substr(0, 600) + "\";";
      if (r.status != 0 && !r.out.empty()) p += " report after a failure;";
    }
    std::vector<std::string> expectList{"good.bmp", "in.bmp"};
    if (tool != "pixpeek" && r.status == 0) expectList.push_back("out.bmp");
    if (dir.List() != expectList) {
      std::string names;
      for (const auto& n : dir.List()) names += " " + n;
      p += " directory holds" + names + ";";
    }
    if (tool != "pixpeek" && r.status == 0 && pixtest::Exists(out)) {
      p += DestProblem(pixtest::ReadFile(out), plan.width, plan.height,
                       plan.bits, plan.color);
    }
    if (!p.empty()) problems.push_back(what + ":" + p);
    unlink(out.c_str());
  }
}

// Runs every case on every built tool (`thorough`: see CheckCase), spread
// over a few workers, and reports each deviation as a failure naming its
// case; prints how many files and runs each tool got.
void RunTable(const std::vector<Case>& cases, const std::string& label,
              bool thorough) {
  // The runs leave out the leak check at exit, which costs a sanitized
  // tool as much as the rest of a run on a file this small (and thousands
  // of runs are made here); the memory and undefined-behaviour checks stay,
  // and the tools' own end-to-end tests keep the leak check. An explicit
  // choice in ASAN_OPTIONS is kept.
  std::vector<std::string> env;
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = asan ? asan : "";
  if (options.find("detect_leaks") == std::string::npos) {
    env.push_back("ASAN_OPTIONS=" + options + (options.empty() ? "" : ":") +
                  "detect_leaks=0");
  }
  const std::vector<std::string> tools(std::begin(kTools), std::end(kTools));
  struct Job {
    const std::string* tool;
    const Case* c;
  };
  std::vector<Job> jobs;
  for (const auto& t : tools)
    for (const auto& c : cases) jobs.push_back({&t, &c});

  Counter counter;
  std::vector<std::string> problems;
  std::mutex pm;
  std::atomic<size_t> next{0};
  const unsigned workers =
      std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < workers; ++k) {
    pool.emplace_back([&] {
      TempDir dir;
      pixtest::WriteFile(dir / "good.bmp", Companion());
      std::vector<std::string> mine;
      for (size_t i = next++; i < jobs.size(); i = next++) {
        CheckCase(*jobs[i].tool, *jobs[i].c, dir, thorough, env, counter, mine);
        unlink((dir / "in.bmp").c_str());
      }
      std::lock_guard<std::mutex> lock(pm);
      problems.insert(problems.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : pool) t.join();
  std::sort(problems.begin(), problems.end());
  for (const auto& p : problems) ADD_FAILURE() << p;
  for (const auto& t : tools) {
    std::cout << "[  FIGURES ] " << label << ": " << t << " " << cases.size()
              << " hostile files, " << counter.runs[t] << " runs, statuses";
    for (const auto& [status, n] : counter.statuses[t])
      std::cout << " " << status << ":" << n;
    std::cout << "\n";
  }
}

// ---------------------------------------------------------------------------
// The cases.

// The valid image that the cases start from: 5 x 3, odd width, asymmetric.
Bytes Base(uint16_t bits) { return pixtest::MakeF(5, 3, bits).Encode(); }

// `f` with the 32-bit (16-bit) field at `at` set to `v`.
Bytes With32(Bytes f, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) f[at + k] = static_cast<uint8_t>(v >> 8 * k);
  return f;
}
Bytes With16(Bytes f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
  return f;
}

// "8-bit" and the like, for case names.
std::string Bits(uint16_t bits) { return std::to_string(bits) + "-bit"; }

// The malformed header fields, each on images of several bit counts.
std::vector<Case> FieldCases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, Bytes f) {
    cases.push_back({std::move(name), std::move(f)});
  };
  const uint16_t kBases[] = {1, 4, 8, 24};

  // Every bit count from 0 to 32 over the rows of an 8- and a 24-bit image.
  for (uint16_t from : {8, 24}) {
    for (uint16_t b = 0; b <= 32; ++b) {
      add(Bits(from) + " 5x3 with biBitCount " + std::to_string(b),
          With16(Base(from), 28, b));
    }
  }
  // biSize: only the field changed, and a header truly that long (the
  // palette and rows moved behind it).
  for (uint16_t from : {8, 24}) {
    for (uint32_t s : {0u, 12u, 16u, 39u, 40u, 52u, 56u, 64u, 108u, 124u, 4096u,
                       0xFFFFFFF8u}) {
      add(Bits(from) + " biSize " + std::to_string(s),
          With32(Base(from), 14, s));
    }
    for (uint32_t s : {52u, 56u, 64u, 108u, 124u}) {
      Bytes f = Base(from);
      f.insert(f.begin() + 54, s - 40, 0xA5);
      f = With32(f, 14, s);
      f = With32(f, 10, static_cast<uint32_t>(Read(f).bfOffBits + s - 40));
      f = With32(f, 2, static_cast<uint32_t>(f.size()));
      add(Bits(from) + " real " + std::to_string(s) + "-byte header", f);
    }
  }
  // Width and height, each of the extreme values, in every pairing.
  const int32_t kDims[] = {0, 1, -1, INT32_MAX, INT32_MIN};
  for (uint16_t from : kBases) {
    for (int32_t w : kDims) {
      for (int32_t h : kDims) {
        add(Bits(from) + " width " + std::to_string(w) + " height " +
                std::to_string(h),
            With32(With32(Base(from), 18, static_cast<uint32_t>(w)), 22,
                   static_cast<uint32_t>(h)));
      }
    }
  }
  // bfOffBits: 0, inside the headers, inside the palette, at and past the
  // end of the file.
  for (uint16_t from : kBases) {
    const uint32_t size = static_cast<uint32_t>(Base(from).size());
    for (uint32_t off : {0u, 10u, 14u, 53u, 58u, size - 13, size - 1, size,
                         size + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      add(Bits(from) + " bfOffBits " + std::to_string(off),
          With32(Base(from), 10, off));
    }
  }
  // Compression values, refused by the writing tools, reported by pixpeek.
  for (uint16_t from : kBases) {
    for (uint32_t c : {1u, 2u, 3u, 4u, 65536u, 0xFFFFFFFFu}) {
      add(Bits(from) + " biCompression " + std::to_string(c),
          With32(Base(from), 30, c));
    }
  }
  // Palettes past the end of the file.
  for (uint16_t from : {1, 4, 8}) {
    const Bytes base = Base(from);
    const uint32_t size = static_cast<uint32_t>(base.size());
    // The info header claims to end k bytes before the end of the file, so
    // the palette behind it lies (almost) wholly past the end.
    for (uint32_t k : {0u, 1u, 4u, 7u}) {
      add(Bits(from) + " palette " + std::to_string(k) +
              " bytes before the end",
          With32(base, 14, size - 14 - k));
    }
    // No palette in the file: the rows follow the headers.
    Bytes bare = base;
    bare.erase(bare.begin() + 54, bare.begin() + Read(base).bfOffBits);
    add(Bits(from) + " rows right behind the headers", With32(bare, 10, 54));
    // No rows, and the file cut inside its palette.
    Bytes empty(base.begin(), base.begin() + 54 + 2 * Colors(from));
    add(Bits(from) + " height 0, cut inside the palette", With32(empty, 22, 0));
  }
  return cases;
}

TEST(Hostile, HeaderFields) {
  const auto cases = FieldCases();
  RunTable(cases, "header fields", true);
}

class HostilePrefixes : public testing::TestWithParam<uint16_t> {};

// The file cut after every byte, from empty to whole.
TEST_P(HostilePrefixes, EveryPrefix) {
  const uint16_t bits = GetParam();
  const Bytes whole = Base(bits);
  std::vector<Case> cases;
  for (size_t n = 0; n <= whole.size(); ++n) {
    cases.push_back({Bits(bits) + " 5x3 cut to " + std::to_string(n) + " of " +
                         std::to_string(whole.size()) + " bytes",
                     Bytes(whole.begin(), whole.begin() + n)});
  }
  RunTable(cases, "prefixes of the " + Bits(bits) + " image", false);
}

INSTANTIATE_TEST_SUITE_P(Images, HostilePrefixes, testing::Values(1, 4, 8, 24),
                         [](const auto& info) {
                           return "Bits" + std::to_string(info.param);
                         });

}  // namespace
