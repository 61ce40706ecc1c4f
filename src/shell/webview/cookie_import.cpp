/*
 * Compares cookies field by field and collects the wanted ones that have no match in a store,
 * allowing a small difference in expiry.
 */
#include "shell/webview/cookie_import.hpp"

#include <algorithm>

namespace orvanel::shell::webview {

namespace {

constexpr std::int64_t kExpiryLeeway = 2;  // seconds

}  // namespace

bool holds_cookie(const std::vector<StoredCookie>& store, const StoredCookie& wanted) {
  return std::any_of(store.begin(), store.end(), [&](const StoredCookie& c) {
    // Everything but the expiry must be equal. A wanted expiry of 1000 accepts 998 to 1002 and
    // rejects 1003.
    return c.domain == wanted.domain && c.path == wanted.path && c.name == wanted.name && c.value == wanted.value &&
           c.secure == wanted.secure && c.http_only == wanted.http_only && c.same_site == wanted.same_site &&
           c.expires >= wanted.expires - kExpiryLeeway && c.expires <= wanted.expires + kExpiryLeeway;
  });
}

std::vector<StoredCookie> missing_cookies(const std::vector<StoredCookie>& wanted,
                                          const std::vector<StoredCookie>& store) {
  std::vector<StoredCookie> missing;
  for (const auto& c : wanted) {
    // Order is kept, and a cookie listed twice in `wanted` is reported twice when missing.
    if (!holds_cookie(store, c)) missing.push_back(c);
  }
  return missing;
}

}  // namespace orvanel::shell::webview
