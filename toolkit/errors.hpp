// SPDX-License-Identifier: MIT
// The error codes and outcomes that every part of the tools speaks: the
// ground that the toolkit and the command-line frame stand on.
//
// Toolkit functions return an Err and never end the process; a tool's body
// turns them into an Outcome, which the frame alone reports. An outcome
// owns none of the names it shows and holds its reason in itself, so that
// making one, and reporting it, allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pix {

// Every way a run can end. Each has one message per tool, one status and a
// flag telling whether the usage text follows (messages.cpp).
enum class Err {
  Ok,
  NoArgument,          // 1
  InvalidOption,       // 5
  UnknownLongOption,   // 5: a long option that no tool knows
  NoSource,            // 11
  NoSecondSource,      // 11
  NoDestination,       // 11
  DestinationExists,   // 4
  CantOpen,            // 2
  NotBmp,              // 3
  Compressed,          // 12
  WidthFirstLarger,    // 8: name = source 1, name2 = source 2
  WidthSecondLarger,   // 9: name = source 2, name2 = source 1
  HeightFirstLarger,   // 6: name = source 1, name2 = source 2
  HeightSecondLarger,  // 7: name = source 2, name2 = source 1
  XStartAfterEnd,      // 13
  XCutNone,            // 13
  YStartAfterEnd,      // 13
  YCutNone,            // 13
  NoMemory,            // 14
  Unsupported,         // 15: reason says why
  TooShort,            // 16
  CantCreate,          // 17
  SourceChanged,       // 18: a source changed while it was read
  CantWrite,           // 255
};

// Why a file is refused (Err::Unsupported), as its message shows it: a
// text, or a text, a signed number and a text ("width -3"), held in the
// reason itself and cut to kCapacity bytes. Making one allocates nothing.
class Reason {
 public:
  static constexpr std::size_t kCapacity = 63;

  Reason() = default;
  // The reason `text`; a literal converts to one.
  Reason(const char* text);
  // `before`, then `number` in decimal (a '-' before a negative one), then
  // `after`.
  Reason(std::string_view before, int64_t number, std::string_view after = {});

  std::string_view text() const { return {chars_.data(), size_}; }

 private:
  // Appends what of `part` still fits.
  void Append(std::string_view part);

  std::array<char, kCapacity> chars_{};
  std::size_t size_ = 0;
};

// How a run ended, with the names its message shows. The names are views
// of strings that must outlive the report: the run's arguments, or what
// the tool read from them, which the frame holds until it has reported
// (frame.hpp), or text of the program itself.
struct Outcome {
  Err err = Err::Ok;
  std::string_view name;
  std::string_view name2;
  Reason reason;
};

inline Outcome Fail(Err err, std::string_view name = {},
                    std::string_view name2 = {}) {
  return Outcome{err, name, name2, {}};
}

// The outcome of a step that writes a destination from sources and ended
// with `err`: success for Err::Ok; a failure that names `changedSource`
// (the source that changed) for Err::SourceChanged and `destination` for
// any other error.
inline Outcome WritingOutcome(Err err, std::string_view changedSource,
                              std::string_view destination) {
  if (err == Err::Ok) return Outcome{};
  return Fail(err, err == Err::SourceChanged ? changedSource : destination);
}

}  // namespace pix
