#include "shell/bridge/invoke_key_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvanel::shell::bridge {
namespace {

const std::string kKey = "0123456789abcdefghij";

// The received value as the line shows it: the JSON string after "received ".
std::string shown_value(const std::string& line) {
  const auto open = line.find("received \"");
  if (open == std::string::npos) return "<no value in the line>";
  std::size_t close = open + 10;
  while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
  return nlohmann::json::parse(line.substr(open + 9, close - open - 8)).get<std::string>();
}

TEST(InvokeKeyCheck, WrongKeyLineIsOneBoundedAsciiLineWithoutTheKey) {
  const std::string long_value(10000, 'a');
  struct Case {
    std::string received;
    std::string shown;  // what the line's string holds, decoded
    bool cut;
  };
  const Case cases[] = {
      {"wrong", "wrong", false},
      {"", "", false},
      {"line\nbreak\r\"quote\\", "line\nbreak\r\"quote\\", false},
      // C1 controls, bidi overrides and isolates, line and paragraph separators, DEL and ESC.
      {"\xc2\x85\xc2\x9b"
       "31m\xe2\x80\xae\xe2\x81\xa6\xe2\x80\xa8\xe2\x80\xa9\x7f\x1b[2J",
       "\xc2\x85\xc2\x9b"
       "31m\xe2\x80\xae\xe2\x81\xa6\xe2\x80\xa8\xe2\x80\xa9\x7f\x1b[2J",
       false},
      {"\xf0\x9f\x94\x91 key", "\xf0\x9f\x94\x91 key", false},
      // Not UTF-8: each bad byte becomes U+FFFD.
      {"a\xff\xc0z", "a\xef\xbf\xbd\xef\xbf\xbdz", false},
      // A cut-short sequence is one character, not one per byte.
      {"\xe2\x82z\xf0\x9f\x94", "\xef\xbf\xbdz\xef\xbf\xbd", false},
      {long_value, std::string(kShownKeyCharacters, 'a'), true},
      {std::string(200, '\x1b'), std::string(kShownKeyCharacters, '\x1b'), true},
      {kKey + "x", "<invoke key>x", false},
      {"x" + kKey + kKey, "x<invoke key><invoke key>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nlohmann::json(c.received).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    const std::string line = wrong_key_line(kKey, c.received);
    EXPECT_TRUE(line.starts_with("dropped a command request with a non-matching __SHELL_INVOKE_KEY__: received \""))
        << line;
    for (unsigned char byte : line) {
      ASSERT_TRUE(byte >= 0x20 && byte < 0x7F) << "raw byte " << int{byte} << " in " << line;
    }
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    EXPECT_LE(line.size(), 200 + kShownKeyCharacters * 12) << line;
    EXPECT_EQ(shown_value(line), c.shown) << line;
    EXPECT_EQ(line.find("characters)") != std::string::npos, c.cut) << line;
  }
  // Written as "\u0001", a control character completes a key the page only
  // had the tail of; the written line is what must not hold it.
  EXPECT_EQ(wrong_key_line(kKey, "\x01" + kKey.substr(2)).find(kKey), std::string::npos);
}

TEST(InvokeKeyCheck, KeyComparison) {
  EXPECT_TRUE(invoke_key_matches(kKey, kKey));
  EXPECT_TRUE(invoke_key_matches("", ""));
  for (const std::string& other : std::vector<std::string>{"", kKey.substr(0, 19), kKey + "j", "1123456789abcdefghij",
                                                           "0123456789abcdefghiJ", kKey + kKey}) {
    EXPECT_FALSE(invoke_key_matches(kKey, other)) << other;
  }
  EXPECT_FALSE(invoke_key_matches("", "x"));
}

}  // namespace
}  // namespace orvanel::shell::bridge
