// SPDX-License-Identifier: MIT
// Writing JSON (RFC 8259) to a stream as it goes: strings, and objects
// whose members are written one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace pix::peek {

// The length of the well-formed UTF-8 sequence that `text` begins with; 0
// when its first byte begins none (a stray continuation byte, an overlong
// form, a surrogate, a code point above U+10FFFF, a cut sequence).
std::size_t WellFormedLength(std::string_view text);

// Writes `text` to `out` as a JSON string: in quotes, with quote and
// backslash escaped, control characters as \u00XX, and U+FFFD in place of
// each byte that begins no well-formed UTF-8 sequence. Allocates nothing.
void WriteJsonString(std::FILE* out, std::string_view text);

// One JSON object on a stream: the opening brace when it is made, each
// member as it is added (a comma before all but the first), the closing
// brace when it goes.
class JsonObject {
 public:
  explicit JsonObject(std::FILE* out);
  ~JsonObject();
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  void Signed(std::string_view key, int64_t value);
  void Unsigned(std::string_view key, uint64_t value);
  void String(std::string_view key, std::string_view value);
  void Bool(std::string_view key, bool value);
  // Writes `key` and its colon: the caller writes the value next (an
  // object or an array).
  void Key(std::string_view key);

 private:
  std::FILE* out_;
  bool first_ = true;
};

}  // namespace pix::peek
