// SPDX-License-Identifier: MIT
#include "json_writer.hpp"

#include <cinttypes>

namespace pix::peek {

// Writes JSON to a C stream piece by piece, without building the text in memory. The value
// functions of JsonObject go through Key, which places comma and colon, and then write the value.
// Text goes through WriteJsonString, which asks WellFormedLength how many bytes it may copy
// unchanged. An inner object must end before the outer one gets its next member.
std::size_t WellFormedLength(std::string_view text) {
  if (text.empty()) return 0;
  // The cast keeps bytes from 80 up positive where char is signed; otherwise the range tests below
  // would fail.
  const auto at = [&](std::size_t i) -> unsigned {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned lead = at(0);
  if (lead < 0x80) return 1;
  // The sequence's length and the range its second byte must lie in: a
  // narrower range than 80..BF keeps out overlong forms (E0, F0),
  // surrogates (ED) and code points above U+10FFFF (F4).
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so that at(1) and the loop stay inside `text`.
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  // Every further byte is a continuation byte, 10xxxxxx.
  for (std::size_t i = 2; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void WriteJsonString(std::FILE* out, std::string_view text) {
  std::fputc('"', out);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
      ++i;
    } else if (c < 0x20) {
      std::fprintf(out, "\\u%04x", c);
      ++i;
    } else if (const std::size_t n = WellFormedLength(text.substr(i)); n > 0) {
      std::fwrite(text.data() + i, 1, n, out);
      i += n;
    } else {
      // Only one byte is skipped, so the bytes after it are examined afresh: E2 82 41 gives U+FFFD
      // twice, then "A".
      std::fputs("\xEF\xBF\xBD", out);  // U+FFFD
      ++i;
    }
  }
  std::fputc('"', out);
}

JsonObject::JsonObject(std::FILE* out) : out_(out) { std::fputc('{', out_); }

JsonObject::~JsonObject() { std::fputc('}', out_); }

void JsonObject::Key(std::string_view key) {
  if (!first_) std::fputc(',', out_);
  first_ = false;
  WriteJsonString(out_, key);
  std::fputc(':', out_);
}

void JsonObject::Signed(std::string_view key, int64_t value) {
  Key(key);
  std::fprintf(out_, "%" PRId64, value);
}

void JsonObject::Unsigned(std::string_view key, uint64_t value) {
  Key(key);
  std::fprintf(out_, "%" PRIu64, value);
}

void JsonObject::String(std::string_view key, std::string_view value) {
  Key(key);
  WriteJsonString(out_, value);
}

void JsonObject::Bool(std::string_view key, bool value) {
  Key(key);
  std::fputs(value ? "true" : "false", out_);
}

}  // namespace pix::peek
