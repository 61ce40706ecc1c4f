#pragma once

// Checking the one-time move of the persistent cookies from an earlier
// version's text jar into the SQLite store. Pure.

#include <cstdint>
#include <string>
#include <vector>

namespace orvanel::shell::webview {

// A persistent cookie as either store keeps it.
struct StoredCookie {
  std::string domain;
  std::string path;
  std::string name;
  std::string value;
  std::int64_t expires = 0;  // seconds since the epoch
  bool secure = false;
  bool http_only = false;
  int same_site = 0;  // the store's number for the policy
};

// Whether a store holds `wanted` as it is. The SQLite store keeps a cookie's
// lifetime and gives it back as an expiry computed again from the clock when
// it is read, so the expiry may differ by a second or two.
bool holds_cookie(const std::vector<StoredCookie>& store, const StoredCookie& wanted);

// The cookies of `wanted` that `store` does not hold as they are: an import
// is complete only when there are none.
std::vector<StoredCookie> missing_cookies(const std::vector<StoredCookie>& wanted,
                                          const std::vector<StoredCookie>& store);

}  // namespace orvanel::shell::webview
