// SPDX-License-Identifier: MIT
// A small strict JSON reader (RFC 8259) for the tests that read pixpeek's
// JSON report: a recursive descent over the text, written here on its own,
// never taken from the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pixtest {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // A string's value (UTF-8, escapes decoded), or a number as written.
  std::string text;
  std::vector<Json> items;                            // an array's
  std::vector<std::pair<std::string, Json>> members;  // an object's, in order

  // The member `key` of an object; throws when it is no object or has no
  // such member.
  const Json& operator[](std::string_view key) const;
  // The item `i` of an array; throws when it is no array or too short.
  const Json& operator[](std::size_t i) const;
  bool Has(std::string_view key) const;
  // An object's keys in order.
  std::vector<std::string> Keys() const;
  // A number without fraction or exponent, as a 64-bit integer; throws for
  // anything else.
  int64_t Int() const;
  // A string's value; throws for anything else.
  const std::string& Str() const;

  bool operator==(const Json&) const = default;
};

// Parses `text` as one JSON value with white space around it: UTF-8 only,
// no control character unescaped in a string, no key twice in an object.
// Throws std::runtime_error, telling the offset, where it is not JSON.
Json ParseJson(std::string_view text);

}  // namespace pixtest
