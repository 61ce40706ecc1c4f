#include "support/ascii.hpp"

#include <gtest/gtest.h>

namespace orvanel::support {
namespace {

TEST(Ascii, CaseFoldsLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"%2E%2e", "%2e%2E", true},
      {"", "", true},
      {"a", "ab", false},
      // Neighbours of the letters, 32 apart like upper and lower case.
      {"@[\\]^_", "`{|}~\x7f", false},
      // Non-ASCII letters are not folded.
      {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string{c.a} + " / " + c.b);
    EXPECT_EQ(iequals_ascii(c.a, c.b), c.equal);
    EXPECT_EQ(iequals_ascii(c.b, c.a), c.equal);
  }
  EXPECT_EQ(to_ascii_lower('A'), 'a');
  EXPECT_EQ(to_ascii_lower('Z'), 'z');
  EXPECT_EQ(to_ascii_lower('@'), '@');
  EXPECT_EQ(to_ascii_lower('['), '[');
  EXPECT_EQ(to_ascii_lower('\xC9'), '\xC9');
}

TEST(Ascii, HexValueOfDigitsAndMinusOneOtherwise) {
  const std::pair<int, int> cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'/', -1},
      {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {0xC3, -1}, {-1, -1},
  };
  for (const auto& [c, value] : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(hex_value(c), value);
    EXPECT_EQ(is_ascii_hex(c), value >= 0);
  }
}

}  // namespace
}  // namespace orvanel::support
