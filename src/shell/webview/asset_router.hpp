#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/http.hpp"

namespace orvanel::shell::webview {

// Embedded front-end files: path -> bytes.
using AssetTable = std::map<std::string, std::vector<unsigned char>>;

// The asset key of a `shell` request URI: cut at the first "?" or "#",
// "shell://localhost" prefix taken off (any other start gives an empty
// path), one trailing "/" removed, percent-decoded, empty -> "index.html",
// one leading "/" removed.
std::string asset_key(std::string_view uri);

// The answer of the `shell` scheme for `uri`: the first of key, key.html,
// key/index.html and index.html found in `assets`; when none is there, 500
// text/plain "asset not found: <key>" allowed to `window_origin`.
support::HttpResponse route_asset(std::string_view uri, const AssetTable& assets, const std::string& window_origin);

}  // namespace orvanel::shell::webview
