// SPDX-License-Identifier: MIT
#include "json_reader.hpp"

#include <charconv>
#include <stdexcept>

namespace pixtest {

namespace {

// Reads one JSON text strictly into a tree of Json values and gives checked access to that tree.
// ParseJson runs Document, which calls Value; Value picks a reader by the first character, and
// ObjectBody and ArrayBody call it again for nested values. The readers share the offset i_ into
// the text and leave it just past what they took. The first departure from the grammar throws with
// that offset, so no partial tree comes back. The Json accessors throw when the kind, key or index
// does not fit.
class Parser {
 public:
  // Keeps only a view: the text must outlive the parser, though not the Json it returns, which
  // owns its strings.
  explicit Parser(std::string_view text) : s_(text) {}

  Json Document() {
    Json v = Value();
    Space();
    if (i_ != s_.size()) Fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("not JSON at offset " + std::to_string(i_) + ": " +
                             what);
  }

  bool AtEnd() const { return i_ >= s_.size(); }
  // Gives 0 at the end, which matches no character the grammar looks for, so callers can compare
  // without testing AtEnd first.
  unsigned char Peek() const {
    return AtEnd() ? 0 : static_cast<unsigned char>(s_[i_]);
  }

  void Space() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' ||
                        Peek() == '\r'))
      ++i_;
  }

  void Expect(char c) {
    if (Peek() != static_cast<unsigned char>(c))
      Fail(std::string("expected '") + c + "'");
    ++i_;
  }

  // A text cut short, such as "tru", gives a shorter substr and so fails the comparison instead of
  // reading past the end.
  void Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) Fail("bad literal");
    i_ += word.size();
  }

  Json Value() {
    Space();
    Json v;
    switch (Peek()) {
      case '{':
        v.kind = Json::Kind::Object;
        ObjectBody(v);
        break;
      case '[':
        v.kind = Json::Kind::Array;
        ArrayBody(v);
        break;
      case '"':
        v.kind = Json::Kind::String;
        v.text = String();
        break;
      case 't':
        Literal("true");
        v.kind = Json::Kind::Bool;
        v.boolean = true;
        break;
      case 'f':
        Literal("false");
        v.kind = Json::Kind::Bool;
        break;
      case 'n':
        // The value stays as default-constructed.
        Literal("null");
        break;
      // Anything else must be a number; a stray character, or the end of the text, fails in
      // Digits.
      default:
        v.kind = Json::Kind::Number;
        v.text = Number();
    }
    return v;
  }

  void ObjectBody(Json& v) {
    Expect('{');
    Space();
    if (Peek() == '}') {
      ++i_;
      return;
    }
    for (;;) {
      Space();
      std::string key = String();
      for (const auto& m : v.members) {
        if (m.first == key) Fail("key twice: " + key);
      }
      Space();
      Expect(':');
      Json value = Value();
      v.members.emplace_back(std::move(key), std::move(value));
      Space();
      if (Peek() == ',') {
        ++i_;
        // The next round demands a key, so a comma right before the closing brace is refused.
        continue;
      }
      Expect('}');
      return;
    }
  }

  void ArrayBody(Json& v) {
    Expect('[');
    Space();
    if (Peek() == ']') {
      ++i_;
      return;
    }
    for (;;) {
      v.items.push_back(Value());
      Space();
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      Expect(']');
      return;
    }
  }

  void Digits() {
    if (Peek() < '0' || Peek() > '9') Fail("expected a digit");
    while (Peek() >= '0' && Peek() <= '9') ++i_;
  }

  // Checks the grammar but keeps the number as written, so no precision is lost here; Int converts
  // it later.
  std::string Number() {
    const std::size_t start = i_;
    if (Peek() == '-') ++i_;
    // A leading zero stands alone: in "01" the number ends after the 0, and the caller then fails
    // on the 1.
    if (Peek() == '0') {
      ++i_;
    } else {
      Digits();
    }
    if (Peek() == '.') {
      ++i_;
      Digits();
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++i_;
      if (Peek() == '+' || Peek() == '-') ++i_;
      Digits();
    }
    return std::string(s_.substr(start, i_ - start));
  }

  unsigned Hex4() {
    if (s_.size() - i_ < 4) Fail("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        Fail("bad hex digit");
      }
    }
    return v;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which String ensures. For example,
  // 0x20AC takes the three-byte branch and gives E2 82 AC.
  static void PutUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One raw UTF-8 character of a string, decoded to its code point and
  // checked: no overlong form, no surrogate, nothing above U+10FFFF.
  void RawCharacter(std::string& out) {
    const unsigned char lead = Peek();
    std::size_t n = 0;
    unsigned cp = 0;
    if (lead < 0x80) {
      n = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      n = 2, cp = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      n = 3, cp = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      n = 4, cp = lead & 0x07u;
    } else {
      Fail("not UTF-8");
    }
    // Must come before the loop, which indexes up to n - 1 bytes ahead without a check.
    if (s_.size() - i_ < n) Fail("cut UTF-8 sequence");
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s_[i_ + k]);
      if ((c & 0xC0) != 0x80) Fail("not UTF-8");
      cp = cp << 6 | (c & 0x3Fu);
    }
    // The smallest code point that needs n bytes, indexed by n. C0 AF decodes to 0x2F, below 0x80,
    // and is refused as overlong; leads F5 to F7 pass the masks above but exceed 0x10FFFF.
    constexpr unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      Fail("not UTF-8");
    out.append(s_.substr(i_, n));
    i_ += n;
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (AtEnd()) Fail("unterminated string");
      const unsigned char c = Peek();
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) Fail("raw control character");
      if (c != '\\') {
        RawCharacter(out);
        continue;
      }
      ++i_;
      const char e = static_cast<char>(Peek());
      // After a backslash that ends the text, e is 0 and i_ steps past the end; the default case
      // throws before anything is read there.
      ++i_;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = Hex4();
          // A high surrogate counts only with a low one escaped right after it: D83D DE00 gives
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            Expect('\\');
            Expect('u');
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("lone high surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            Fail("lone low surrogate");
          }
          PutUtf8(out, cp);
          break;
        }
        default:
          Fail("bad escape");
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// The reference points into this object and lasts only as long as it does.
const Json& Json::operator[](std::string_view key) const {
  if (kind != Kind::Object) throw std::runtime_error("not an object");
  for (const auto& m : members) {
    if (m.first == key) return m.second;
  }
  throw std::runtime_error("no member " + std::string(key));
}

const Json& Json::operator[](std::size_t i) const {
  if (kind != Kind::Array) throw std::runtime_error("not an array");
  if (i >= items.size()) throw std::runtime_error("array too short");
  return items[i];
}

// Unlike the lookup by key, answers false for a value that is not an object.
bool Json::Has(std::string_view key) const {
  if (kind != Kind::Object) return false;
  for (const auto& m : members) {
    if (m.first == key) return true;
  }
  return false;
}

// Keys come in the order of the text, since ObjectBody appends members as it reads them.
std::vector<std::string> Json::Keys() const {
  std::vector<std::string> keys;
  for (const auto& m : members) keys.push_back(m.first);
  return keys;
}

int64_t Json::Int() const {
  if (kind != Kind::Number) throw std::runtime_error("not a number");
  int64_t v = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v);
  // Both tests are needed: ec catches a value outside int64_t, while the end check catches "1.5"
  // or "1e3", where from_chars stops early after a valid 1.
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw std::runtime_error("not a whole number: " + text);
  }
  return v;
}

const std::string& Json::Str() const {
  // Numbers keep their digits in text too, so the kind must be checked first.
  if (kind != Kind::String) throw std::runtime_error("not a string");
  return text;
}

Json ParseJson(std::string_view text) { return Parser(text).Document(); }

}  // namespace pixtest
