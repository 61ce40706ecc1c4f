/*
 * Checks the rules for window labels, for reading the desktop colour scheme and for the layout of
 * the fatal error report. The tests pass literal inputs to free functions and compare the results,
 * and none of them opens a window itself. The label and colour tests are mostly tables, while the
 * report test cuts one formatted string into lines.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/fatal.hpp"
#include "shell/window/color_scheme.hpp"
#include "shell/window/label.hpp"

namespace orvanel::shell {
namespace {

TEST(WindowLabel, AllowsUnicodeLettersDigitsAndFourPunctuationMarks) {
  // A hex escape takes in every hex digit that follows it. The labels here continue with another
  // escape or with a letter such as t; a following a to f or digit would change the character.
  struct Case {
    const char* label;
    bool valid;
  } cases[] = {
      {"main", true},
      {"a-b/c:d_e", true},
      {"Fenster2", true},
      {"\xC3\xA9t\xC3\xA9", true},          // été: letters outside ASCII
      {"\xD9\xA3", true},                   // an Arabic-Indic digit
      {"", false},
      {"with space", false},
      {"dot.ted", false},
      {"semi;colon", false},
      {"\xC3", false},                      // truncated UTF-8
      {"emoji\xF0\x9F\x98\x80", false},     // a symbol, not a letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_valid_label(c.label), c.valid);
  }
}

TEST(WindowLabel, NewWindowNeedsAValidUnusedLabel) {
  // The caller supplies the in-use test as a callback, so the rule can be tried without a list of
  // windows.
  const auto in_use = [](std::string_view label) { return label == "main"; };
  EXPECT_TRUE(check_new_window_label("second", in_use).ok());
  const Status taken = check_new_window_label("main", in_use);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message, "a window with label `main` already exists");
  // Validity is checked first: an invalid label is refused as such even if "in use".
  const Status invalid = check_new_window_label("bad label", [](std::string_view) { return true; });
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message,
            "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
}

TEST(ColorScheme, OnlyOneMeansDark) {
  EXPECT_EQ(theme_from_color_scheme(1), context::Theme::Dark);
  // Zero, the neighbours above 1 and the largest uint32 all give Light, so an unknown value is not
  // an error.
  for (std::uint32_t v : {0u, 2u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(theme_from_color_scheme(v), context::Theme::Light);
  }
}

TEST(ColorScheme, FollowsOnlyTheAppearanceColourSchemeWithAUint32) {
  struct Case {
    const char* why;
    const char* ns;
    const char* key;
    // Only the outcome of the type check is passed in, not the value itself.
    bool is_uint32;
    // Every row after the first changes a single input of the first row, so a failure points to
    // one condition.
    bool follow;
  } cases[] = {
      {"the change we follow", "org.freedesktop.appearance", "color-scheme", true, true},
      {"another key", "org.freedesktop.appearance", "accent-color", true, false},
      {"another namespace", "org.gnome.desktop.interface", "color-scheme", true, false},
      {"another value type", "org.freedesktop.appearance", "color-scheme", false, false},
      {"prefix is not enough", "org.freedesktop.appearance.x", "color-scheme", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_color_scheme_change(c.ns, c.key, c.is_uint32), c.follow);
  }
}

TEST(FatalReport, HasEmptyLineHeaderMessageAndBacktraceHint) {
  const std::string report =
      format_fatal_report("main", 4242, {"src/lib", 4, 10}, "unable to create thread with 8MiB stack: x");
  ASSERT_EQ(report.front(), '\n');
  // Exactly four lines: empty, header, message, hint.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4);
  // Index 0 is the leading newline, so the search starts at 1. With a 10-character header,
  // header_end is 11 and the length is 11 - 1 = 10.
  const auto header_end = report.find('\n', 1);
  const std::string header = report.substr(1, header_end - 1);
  EXPECT_NE(header.find("`main`"), std::string::npos) << header;
  EXPECT_NE(header.find("(4242)"), std::string::npos) << header;
  EXPECT_NE(header.find("src/lib:4:10"), std::string::npos) << header;
  const auto message_end = report.find('\n', header_end + 1);
  // The extra 1 leaves out the newline, and equality shows that the message stands alone on its
  // line.
  EXPECT_EQ(report.substr(header_end + 1, message_end - header_end - 1), "unable to create thread with 8MiB stack: x");
  // Searching from message_end requires the hint to come after the message.
  EXPECT_NE(report.find(std::string{kBacktraceVariable} + "=1", message_end), std::string::npos) << report;
}

}  // namespace
}  // namespace orvanel::shell
