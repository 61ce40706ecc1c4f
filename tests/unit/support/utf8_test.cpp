#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanel::support {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

struct Case {
  const char* why;
  std::string input;
  std::string expected;
};

TEST(DecodeUtf8, GivesCodePointsAndTheMaximalInvalidSubpart) {
  struct Step {
    const char* why;
    std::string text;
    std::size_t at;
    Utf8Step expected;
  };
  const Step steps[] = {
      {"ASCII", "A", 0, {0x41, 1, true}},
      {"NUL", std::string("\0", 1), 0, {0, 1, true}},
      {"two bytes", "\xC3\xA9", 0, {0xE9, 2, true}},
      {"three bytes", "\xE2\x82\xAC", 0, {0x20AC, 3, true}},
      {"four bytes", "\xF0\x9F\x98\x80", 0, {0x1F600, 4, true}},
      {"last code point", "\xF4\x8F\xBF\xBF", 0, {0x10FFFF, 4, true}},
      {"just below the surrogates", "\xED\x9F\xBF", 0, {0xD7FF, 3, true}},
      {"smallest three-byte form", "\xE0\xA0\x80", 0, {0x800, 3, true}},
      {"smallest four-byte form", "\xF0\x90\x80\x80", 0, {0x10000, 4, true}},
      {"from an offset", "x\xC3\xA9", 1, {0xE9, 2, true}},
      {"lone continuation", "\x80", 0, {0, 1, false}},
      {"C0 never starts a sequence", "\xC0\x80", 0, {0, 1, false}},
      {"F5 never starts a sequence", "\xF5\x80\x80\x80", 0, {0, 1, false}},
      {"overlong three-byte form", "\xE0\x80\x80", 0, {0, 1, false}},
      {"surrogate", "\xED\xA0\x80", 0, {0, 1, false}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, {0, 1, false}},
      {"truncated by the end", "\xE0\xA0", 0, {0, 2, false}},
      {"truncated by ASCII, which is not taken",
       "\xF0\x9F\x98"
       "A",
       0,
       {0, 3, false}},
      {"truncated by a new lead", "\xE2\x82\xC3\xA9", 0, {0, 2, false}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.why);
    const Utf8Step got = decode_utf8(s.text, s.at);
    EXPECT_EQ(got.valid, s.expected.valid);
    EXPECT_EQ(got.length, s.expected.length);
    if (s.expected.valid) {
      EXPECT_EQ(got.code_point, s.expected.code_point);
    }
  }
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  for (const std::string text : {"", "plain", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_TRUE(is_valid_utf8(text)) << text;
  }
  for (const std::string text : {"a\x80", "\xC3", "ok\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(text)) << text;
  }
}

TEST(ToValidUtf8, ReplacesEachMaximalSubpartOnce) {
  const Case cases[] = {
      {"ASCII and valid multibyte kept", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
      {"lone continuation", "\x80", kFFFD},
      {"overlong lead C0 and its continuation", "\xC0\x80", kFFFD + kFFFD},
      {"E0 needs A0..BF next", "\xE0\x80\x80", kFFFD + kFFFD + kFFFD},
      {"surrogate via ED A0", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"beyond U+10FFFF via F4 90", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"F5 never starts a sequence", "\xF5\x80", kFFFD + kFFFD},
      {"truncated four-byte then ASCII",
       "\xF0\x9F\x98"
       "A",
       kFFFD + "A"},
      {"truncated at end", "ab\xE1\x80", "ab" + kFFFD},
      {"breaking byte starts the next sequence", "\xE2\x82\xC3\xA9", kFFFD + "\xC3\xA9"},
      {"mixed run",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"},
      {"NUL is a valid character", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(to_valid_utf8(c.input), c.expected);
  }
}

}  // namespace
}  // namespace orvanel::support
