// SPDX-License-Identifier: MIT
// Unit tests of pixpeek's JSON strings (UTF-8 checked, escapes), and of the
// tests' own JSON reader that the end-to-end tests read the report with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "json_reader.hpp"
#include "json_writer.hpp"

namespace {

// What WriteJsonString writes of `text`, through a temporary file (a
// stream in memory is not to be had everywhere).
std::string Written(std::string_view text) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) throw std::runtime_error("no temporary file");
  pix::peek::WriteJsonString(stream, text);
  std::rewind(stream);
  std::string s;
  for (int c; (c = std::fgetc(stream)) != EOF;) s += static_cast<char>(c);
  std::fclose(stream);
  return s;
}

TEST(PixpeekJson, WellFormedUtf8SequencesAndTheRest) {
  const struct {
    std::string text;
    std::size_t length;
  } cases[] = {
      {"a", 1},
      {std::string(1, '\0'), 1},
      {"\x7F", 1},
      {"\xC2\x80", 2},          // U+0080
      {"\xDF\xBF", 2},          // U+07FF
      {"\xE0\xA0\x80", 3},      // U+0800
      {"\xED\x9F\xBF", 3},      // U+D7FF
      {"\xEE\x80\x80", 3},      // U+E000
      {"\xEF\xBF\xBF", 3},      // U+FFFF
      {"\xF0\x90\x80\x80", 4},  // U+10000
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\x80", 0},              // a continuation byte alone
      {"\xBF", 0},
      {"\xC0\x80", 0},          // overlong
      {"\xC1\xBF", 0},          // overlong
      {"\xE0\x9F\xBF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF0\x8F\xBF\xBF", 0},  // overlong
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"\xC3", 0},          // cut
      {"\xE2\x82", 0},      // cut
      {"\xE2\x82(", 0},     // not a continuation
      {"\xF0\x9F\x98", 0},  // cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pix::peek::WellFormedLength(c.text), c.length)
        << testing::PrintToString(c.text);
  }
}

TEST(PixpeekJson, StringsAreEscapedAndRepaired) {
  const std::string bad = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"plain.bmp", "\"plain.bmp\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {std::string("\x00\x01\n\t\x1F\x7F", 6),
       "\"\\u0000\\u0001\\u000a\\u0009\\u001f\x7F\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"x\xFFy", "\"x" + bad + "y\""},
      {"\xE0\x80\x80", "\"" + bad + bad + bad + "\""},
      {"\xC3(", "\"" + bad + "(\""},
      {"\xE2\x82", "\"" + bad + bad + "\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written(c.text), c.json) << testing::PrintToString(c.text);
  }
}

TEST(TestJsonReader, ReadsValuesAndRefusesWhatIsNotJson) {
  const pixtest::Json v = pixtest::ParseJson(
      " [ {\"a\": 1, \"b\": [true, false, null], \"c\": \"x\\u00e9\\ud83d"
      "\\ude00\\n\"}, -12, 0, 3.5e2 ] ");
  ASSERT_EQ(v.items.size(), 4u);
  EXPECT_EQ(v[0].Keys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(v[0]["a"].Int(), 1);
  EXPECT_TRUE(v[0]["b"][0].boolean);
  EXPECT_EQ(v[0]["b"][1].kind, pixtest::Json::Kind::Bool);
  EXPECT_FALSE(v[0]["b"][1].boolean);
  EXPECT_EQ(v[0]["b"][2].kind, pixtest::Json::Kind::Null);
  EXPECT_EQ(v[0]["c"].Str(), "x\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(v[1].Int(), -12);
  EXPECT_EQ(v[2].Int(), 0);
  EXPECT_EQ(v[3].text, "3.5e2");
  EXPECT_THROW(v[3].Int(), std::runtime_error);
  for (const char* bad :
       {"", "[", "[1,]", "{\"a\":1,}", "{\"a\":1,\"a\":2}", "{a:1}", "01", "-",
        "1.", "\"\x01\"", "\"\xFF\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"",
        "\"\\ud800\"", "\"\\x\"", "[1] 2", "tru", "\"abc"}) {
    EXPECT_THROW(pixtest::ParseJson(bad), std::runtime_error)
        << testing::PrintToString(std::string(bad));
  }
}

}  // namespace
