#pragma once

// Which pages count as the application's own origin: the command authority
// takes their requests as local, every other page's as remote. Pure.

#include <string>
#include <vector>

#include "support/url.hpp"

namespace orvanel::shell::bridge {

// What makes a page URL the application's own origin.
struct OriginRules {
  support::Url asset_address;            // the `shell` scheme's own address, "shell://localhost"
  support::Url frontend_location;        // the configured front-end location
  std::vector<std::string> app_schemes;  // schemes registered by the application itself
};

// True when `page_url` counts as the application's own origin.
bool is_own_origin(const OriginRules& rules, const support::Url& page_url);

}  // namespace orvanel::shell::bridge
