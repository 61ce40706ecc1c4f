/*
 * Checks the comparison between cookies that were wanted and cookies a store gives back.
 * holds_cookie looks for one wanted cookie among the stored ones, and missing_cookies returns the
 * wanted ones that are not there.
 */
#include "shell/webview/cookie_import.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

TEST(CookieImport, ACookieIsHeldOnlyAsItWasWithItsExpiryWithinTwoSeconds) {
  const StoredCookie wanted{"127.0.0.1", "/", "session", "s3cret", 4102444800, true, true, 1};
  // The cases change one field of the wanted cookie at a time. The expiry may differ either way:
  // ending in 798 instead of 800 is two seconds off and still held, 803 is three off and is not.
  const struct {
    const char* why;
    StoredCookie stored;
    bool held;
  } cases[] = {
      {"as it was", wanted, true},
      {"expiry read back a second later", {"127.0.0.1", "/", "session", "s3cret", 4102444801, true, true, 1}, true},
      {"expiry two seconds earlier", {"127.0.0.1", "/", "session", "s3cret", 4102444798, true, true, 1}, true},
      {"expiry three seconds later", {"127.0.0.1", "/", "session", "s3cret", 4102444803, true, true, 1}, false},
      {"another value", {"127.0.0.1", "/", "session", "old", 4102444800, true, true, 1}, false},
      {"another path", {"127.0.0.1", "/app", "session", "s3cret", 4102444800, true, true, 1}, false},
      {"another domain", {"localhost", "/", "session", "s3cret", 4102444800, true, true, 1}, false},
      {"not secure", {"127.0.0.1", "/", "session", "s3cret", 4102444800, false, true, 1}, false},
      {"readable by scripts", {"127.0.0.1", "/", "session", "s3cret", 4102444800, true, false, 1}, false},
      {"another same-site policy", {"127.0.0.1", "/", "session", "s3cret", 4102444800, true, true, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(holds_cookie({c.stored}, wanted), c.held);
  }
}

TEST(CookieImport, MissingCookiesAreTheOnesTheStoreDoesNotHold) {
  const StoredCookie a{"127.0.0.1", "/", "a", "1", 4102444800, false, false, 0};
  const StoredCookie b{"127.0.0.1", "/", "b", "2", 4102444800, false, false, 0};
  const StoredCookie b_other_path{"127.0.0.1", "/x", "b", "2", 4102444800, false, false, 0};
  // Wanted cookies come first, stored ones second, and their order does not matter.
  EXPECT_TRUE(missing_cookies({a, b}, {b, a}).empty());
  // A stored cookie nobody asked for is not reported.
  EXPECT_TRUE(missing_cookies({}, {a}).empty());
  // The stored b at /x must not stand in for the wanted b at "/", although name and value agree.
  const auto missing = missing_cookies({a, b, b_other_path}, {a, b_other_path});
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].path, "/");
  EXPECT_EQ(missing[0].name, "b");
}

}  // namespace
}  // namespace orvanel::shell::webview
