#include "shell/window/label.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::window {
namespace {

TEST(WindowLabel, AllowsUnicodeLettersDigitsAndFourPunctuationMarks) {
  struct Case {
    const char* label;
    bool valid;
  } cases[] = {
      {"main", true},
      {"a-b/c:d_e", true},
      {"Fenster2", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été: letters outside ASCII
      {"\xD9\xA3", true},           // an Arabic-Indic digit
      {"", false},
      {"with space", false},
      {"dot.ted", false},
      {"semi;colon", false},
      {"\xC3", false},                   // truncated UTF-8
      {"emoji\xF0\x9F\x98\x80", false},  // a symbol, not a letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_valid_label(c.label), c.valid);
  }
}

TEST(WindowLabel, NewWindowNeedsAValidUnusedLabel) {
  const auto in_use = [](std::string_view label) { return label == "main"; };
  EXPECT_TRUE(check_new_window_label("second", in_use).ok());
  const Status taken = check_new_window_label("main", in_use);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message, "a window with label `main` already exists");
  // Validity is checked first: an invalid label is refused as such even if "in use".
  const Status invalid = check_new_window_label("bad label", [](std::string_view) { return true; });
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message, "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
}

}  // namespace
}  // namespace orvanel::shell::window
