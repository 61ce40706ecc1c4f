#include "shell/bridge/origin_rules.hpp"

#include <algorithm>

namespace orvanel::shell::bridge {

bool is_own_origin(const OriginRules& rules, const support::Url& page_url) {
  const auto& asset = rules.asset_address;
  if (page_url.scheme() == asset.scheme() && page_url.host() == asset.host()) return true;

  const auto& frontend = rules.frontend_location;
  bool frontend_is_web = frontend.scheme() == "http" || frontend.scheme() == "https";
  const auto& own = frontend_is_web ? frontend : asset;
  if (page_url.scheme() == own.scheme() && page_url.host() == own.host() && page_url.port() == own.port()) {
    return true;
  }

  return std::find(rules.app_schemes.begin(), rules.app_schemes.end(), page_url.scheme()) != rules.app_schemes.end();
}

}  // namespace orvanel::shell::bridge
