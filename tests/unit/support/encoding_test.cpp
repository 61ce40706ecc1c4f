#include "support/encoding.hpp"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "support/secure_random.hpp"
#include "support/utf8.hpp"

namespace orvanel::support {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// ICU's conversion with substitution, an independent reference for the
// maximal-subpart rule.
std::string icu_repair(const std::string& in) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> utf16(in.size() + 1);
  int32_t utf16_len = 0;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_len, in.data(),
                       static_cast<int32_t>(in.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return "<icu failure>";
  std::string out(static_cast<std::size_t>(utf16_len) * 3 + 1, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, utf16.data(), utf16_len, &status);
  if (U_FAILURE(status)) return "<icu failure>";
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

struct Case {
  const char* why;
  std::string input;
  std::string expected;
};

TEST(PercentDecodeUtf8, DecodesTripletsAndRepairsTheResult) {
  const Case cases[] = {
      {"plain text", "plugin:window|set_title", "plugin:window|set_title"},
      {"encoded separators", "plugin%3Awindow%7Cset_title", "plugin:window|set_title"},
      {"lower-case hex", "%c3%a9", "\xC3\xA9"},
      {"incomplete triplet kept", "100%", "100%"},
      {"one hex digit kept", "%4", "%4"},
      {"non-hex kept", "%zz%4g", "%zz%4g"},
      {"percent before a triplet", "%%41", "%A"},
      {"decoded invalid byte", "%FF", kFFFD},
      {"decoded truncated sequence", "%E2%82x", kFFFD + "x"},
      {"raw and decoded bytes join", "%C3\xA9", "\xC3\xA9"},
      {"raw invalid byte", "a\xFF", "a" + kFFFD},
      {"decoded NUL", "a%00b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(percent_decode_utf8(c.input), c.expected);
  }
}

TEST(EncodeUriComponent, MatchesTheScriptFunction) {
  const Case cases[] = {
      {"unreserved set untouched", "AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
      {"command form", "plugin:window|set_title", "plugin%3Awindow%7Cset_title"},
      {"reserved characters encoded", " /?#&=+$,;@[]%\"", "%20%2F%3F%23%26%3D%2B%24%2C%3B%40%5B%5D%25%22"},
      {"multibyte, upper-case hex", "\xC3\xA9\xF0\x9F\x98\x80", "%C3%A9%F0%9F%98%80"},
      {"invalid UTF-8 becomes U+FFFD first", "a\xFF", "a%EF%BF%BD"},
      {"control characters", std::string("\0\n\x7F", 3), "%00%0A%7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(encode_uri_component(c.input), c.expected);
  }
  // Decoding undoes encoding for any valid text.
  const std::string text = "plugin:__SHELL_CHANNEL__|fetch \xC3\xA9%";
  EXPECT_EQ(percent_decode_utf8(encode_uri_component(text)), text);
}

TEST(Z85, EncodesTheReferenceVectorAndRejectsPartialGroups) {
  const std::array<std::uint8_t, 8> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{0, 0, 0, 0}), "00000");
  EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
  EXPECT_EQ(z85_encode({}), "");
  for (std::size_t n : {1u, 2u, 3u, 5u, 15u}) {
    std::vector<std::uint8_t> bytes(n, 0x41);
    EXPECT_FALSE(z85_encode(bytes).has_value()) << n;
  }
  std::array<std::uint8_t, 16> key{};
  ASSERT_TRUE(secure_random(key).ok());
  EXPECT_EQ(z85_encode(key)->size(), 20u);
}

TEST(Encoding, AnyBytesGiveValidText) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 24);
  const char favourites[] = {'%', 'E', '2', '8', 'C', 'F', '\x80', '\xC3', '\xE0', '\xF0'};
  for (int round = 0; round < 5000; ++round) {
    std::string input;
    for (int i = length(rng); i > 0; --i) {
      input += (byte(rng) < 128) ? favourites[byte(rng) % sizeof favourites] : static_cast<char>(byte(rng));
    }
    ASSERT_EQ(to_valid_utf8(input), icu_repair(input)) << "round " << round;
    const std::string decoded = percent_decode_utf8(input);
    ASSERT_EQ(icu_repair(decoded), decoded) << "round " << round;
    const std::string encoded = encode_uri_component(input);
    ASSERT_EQ(percent_decode_utf8(encoded), to_valid_utf8(input));
  }
}

}  // namespace
}  // namespace orvanel::support
