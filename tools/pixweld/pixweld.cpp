#include "pixweld.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "destination.hpp"
#include "palette.hpp"
#include "source.hpp"

namespace pix {

namespace weld {

Err getargs(const std::vector<std::string>& args, WeldArgs& a) {
  for (const std::string& arg : args) {
    if (a.Attch != kNone && !IsOptionArgument(arg)) {
      FillNameSlot({&a.Souce_1_FileName, &a.Souce_2_FileName, &a.OutFileName},
                   ApplyFileNameRule(arg));
      continue;
    }
    switch (OptionLetter(arg)) {
      case 'u':
        a.Attch = kUp;
        break;
      case 'd':
        a.Attch = kDown;
        break;
      case 'r':
        a.Attch = kRight;
        break;
      case 'l':
        a.Attch = kLeft;
        break;
      default:
        return Err::InvalidOption;
    }
  }
  return Err::Ok;
}

bool DestinationFits(uint64_t width, uint64_t height, uint16_t bits) {
  if (width > kMaxWidth || height > uint64_t{INT32_MAX}) return false;
  return CheckedFileBytes(kHeadersBytes + 4u * ColorCount(bits),
                          static_cast<uint32_t>(width),
                          static_cast<uint32_t>(height), bits)
      .has_value();
}

Outcome WriteRows(Attach Attch, Source* const sources[2], RowBuilder& rows,
                  Destination& dst, const std::string& destName) {
  // Rows 0 pixels wide (24-bit sources only) have no bytes to read or
  // write, however many there are.
  if (rows.stride() == 0) return Outcome{};
  for (Source* s : {sources[0], sources[1]}) s->SeekRow(0, s->height());
  const bool direct = rows.direct();
  // Reads the next row of source k into the row builder.
  auto put = [&](unsigned k) {
    const uint8_t* next = nullptr;
    if (sources[k]->NextRow(next) != Err::Ok) return false;
    rows.Put(k, next);
    return true;
  };
  // Makes room for the next destination row, where direct rows are built.
  auto start = [&] {
    if (!direct) return true;
    uint8_t* out = dst.Room(rows.stride());
    if (out == nullptr) return false;
    rows.BuildAt(out);
    return true;
  };
  // Finishes the destination row; a row built in place is written already.
  auto finish = [&] {
    const uint8_t* done = rows.Finish();
    return direct || dst.Write(done, rows.stride()) == Err::Ok;
  };
  auto tooShort = [&](unsigned k) {
    return Fail(Err::TooShort, sources[k]->name());
  };
  auto cantWrite = [&] { return Fail(Err::CantWrite, destName); };

  if (Attch == kUp || Attch == kDown) {
    const unsigned lower = Attch == kUp ? 0 : 1;
    for (unsigned k : {lower, 1 - lower}) {
      if (rows.Verbatim(k)) {
        const Err err = dst.CopyRows(*sources[k], sources[k]->height());
        if (err == Err::TooShort) return tooShort(k);
        if (err != Err::Ok) return cantWrite();
        continue;
      }
      for (uint32_t r = 0; r < sources[k]->height(); ++r) {
        if (!start()) return cantWrite();
        if (!put(k)) return tooShort(k);
        if (!finish()) return cantWrite();
      }
    }
    return Outcome{};
  }
  const unsigned left = Attch == kRight ? 0 : 1;
  for (uint32_t r = 0; r < sources[0]->height(); ++r) {
    if (!start()) return cantWrite();
    for (unsigned k : {left, 1 - left}) {
      if (!put(k)) return tooShort(k);
    }
    if (!finish()) return cantWrite();
  }
  return Outcome{};
}

}  // namespace weld

namespace {

using weld::Attach;

static_assert(weld::RowBuilder::kSpill <= Destination::kRoomSlack,
              "rows built in place may write past their end");

// The attach: the ladder's checks in order, the palette union, then the
// destination written row by row into a file that appears only when it is
// complete.
Outcome WeldBody(Frame&, const std::vector<std::string>& args) {
  weld::WeldArgs a;
  if (const Err err = weld::getargs(args, a); err != Err::Ok) return Fail(err);
  const std::string& name1 = a.Souce_1_FileName;
  const std::string& name2 = a.Souce_2_FileName;
  const std::string& destName = a.OutFileName;
  if (name1.empty()) return Fail(Err::NoSource);
  if (name2.empty()) return Fail(Err::NoSecondSource);
  if (destName.empty()) return Fail(Err::NoDestination);
  if (EntryExists(destName)) return Fail(Err::DestinationExists, destName);

  Source fps_1, fps_2;
  if (Outcome opened =
          OpenSources({{fps_1, name1}, {fps_2, name2}}, SourceUse::Convert);
      opened.err != Err::Ok) {
    return opened;
  }

  // The size rules: the dimension along the seam must agree, compared as
  // unsigned numbers, and the larger source is named first.
  uint64_t W = 0, H = 0;
  if (a.Attch == weld::kUp || a.Attch == weld::kDown) {
    if (fps_1.width() > fps_2.width()) {
      return Fail(Err::WidthFirstLarger, name1, name2);
    }
    if (fps_1.width() < fps_2.width()) {
      return Fail(Err::WidthSecondLarger, name2, name1);
    }
    W = fps_1.width();
    H = uint64_t{fps_1.height()} + fps_2.height();
  } else {
    if (fps_1.height() > fps_2.height()) {
      return Fail(Err::HeightFirstLarger, name1, name2);
    }
    if (fps_1.height() < fps_2.height()) {
      return Fail(Err::HeightSecondLarger, name2, name1);
    }
    W = uint64_t{fps_1.width()} + fps_2.width();
    H = fps_1.height();
  }

  weld::WeldPalettes pl;
  pl.CRes_S_1 = fps_1.colors();
  pl.CRes_S_2 = fps_2.colors();
  if (fps_1.ReadPalette(pl.bmPL_S_1.data()) != Err::Ok) {
    return Fail(Err::TooShort, name1);
  }
  if (fps_2.ReadPalette(pl.bmPL_S_2.data()) != Err::Ok) {
    return Fail(Err::TooShort, name2);
  }
  const uint16_t B = weld::PaletteMarge(pl);
  if (!weld::DestinationFits(W, H, B)) {
    return Outcome{Err::Unsupported, destName, {}, "destination too large"};
  }

  BITMAPFILEHEADER bmFH_D;
  BITMAPINFOHEADER bmIH_D;
  MakeFreshHeader(static_cast<uint32_t>(W), static_cast<uint32_t>(H), B, bmFH_D,
                  bmIH_D);
  weld::RowBuilder rows(fps_1.infoHeader(), fps_2.infoHeader(), pl, a.Attch,
                        static_cast<uint32_t>(W), B);
  const uint16_t CRes_D = ColorCount(B);

  Destination fpd;
  if (fpd.Prepare(destName, rows.stride()) != Err::Ok) {
    return Fail(Err::NoMemory);
  }
  if (fpd.Create() != Err::Ok) return Fail(Err::CantCreate, destName);
  if (WriteHeaders(fpd, bmFH_D, bmIH_D, pl.bmPL_D.data(), CRes_D) != Err::Ok) {
    return Fail(Err::CantWrite, destName);
  }
  Source* const sources[2] = {&fps_1, &fps_2};
  if (Outcome written = weld::WriteRows(a.Attch, sources, rows, fpd, destName);
      written.err != Err::Ok) {
    return written;
  }
  if (const Err err = fpd.Commit(); err != Err::Ok) return Fail(err, destName);
  return Outcome{};
}

}  // namespace

int RunPixweld(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Weld, argc, argv, con, WeldBody);
}

}  // namespace pix
