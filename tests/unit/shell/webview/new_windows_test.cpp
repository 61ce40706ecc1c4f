#include "shell/webview/new_windows.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

TEST(DecideNewWindow, OnlyTheUsersAndOnlyWhatTheViewCanFetch) {
  using D = NewWindowDecision;
  const struct {
    const char* uri;
    const char* method;
    bool user;
    D expected;
  } cases[] = {
      {"https://h/export.csv", "GET", true, D::Fetch},    {"https://h/export.csv", "", true, D::Fetch},
      {"http://h/help", "get", true, D::Fetch},           {"blob:https://h/0b5c", "GET", true, D::Fetch},
      {"data:text/csv,a%2Cb", "GET", true, D::Fetch},     {"https://h/search", "POST", true, D::Notice},
      {"mailto:a@h", "GET", true, D::HandToDesktop},      {"tel:+15550100", "GET", true, D::HandToDesktop},
      {"about:blank", "GET", true, D::Nothing},           {"javascript:alert(1)", "GET", true, D::Nothing},
      {"file:///etc/passwd", "GET", true, D::Nothing},    {"not an address", "GET", true, D::Nothing},
      {"https://h/export.csv", "GET", false, D::Nothing}, {"https://h/search", "POST", false, D::Nothing},
      {"mailto:a@h", "GET", false, D::Nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string{c.uri} + " " + c.method + (c.user ? " (user)" : " (page)"));
    EXPECT_EQ(decide_new_window(c.uri, c.method, c.user), c.expected);
  }
}

TEST(NewWindowText, NamesTheProgram) {
  EXPECT_EQ(new_window_text("Orvanel"), "This link opens in a new window, which Orvanel does not open.");
}

}  // namespace
}  // namespace orvanel::shell::webview
