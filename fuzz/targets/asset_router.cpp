// The `shell` scheme's router: any request URI gets an answer; a miss is the
// 500 "asset not found: <key>" answer allowed to the window origin, whose key
// is valid UTF-8 and taken from this program's own address only. (The key
// can be empty: "shell://localhost//" loses one "/" at each end.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../fuzz_check.hpp"
#include "shell/webview/asset_router.hpp"
#include "support/utf8.hpp"

using namespace orvanel;
using fuzz::shown;

namespace {

constexpr const char* kOrigin = "http://127.0.0.1:47800";

// A small table, so that hits happen too; it has no "index.html", so every
// lookup that finds none of its own candidates still misses.
const shell::webview::AssetTable& assets() {
  static const shell::webview::AssetTable table{
      {"app/main.js", {'1'}},
      {"docs.html", {'2'}},
      {"guide/index.html", {'3'}},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  const std::string key = shell::webview::asset_key(uri);
  FUZZ_CHECK(support::to_valid_utf8(key) == key, shown(uri) + " -> " + shown(key));
  const std::string_view before_query = uri.substr(0, uri.find_first_of("?#"));
  if (!before_query.starts_with("shell://localhost")) FUZZ_CHECK(key == "index.html", shown(uri));

  const auto response = shell::webview::route_asset(uri, assets(), kOrigin);
  const auto type = support::find_header(response.headers, "Content-Type");
  FUZZ_CHECK(type && support::is_visible_ascii(*type), shown(uri));
  if (response.status == 200) {
    FUZZ_CHECK(response.body.size() == 1 && response.body[0] >= '1' && response.body[0] <= '3', shown(uri));
    return 0;
  }
  FUZZ_CHECK(response.status == 500, shown(uri));
  FUZZ_CHECK(*type == "text/plain", shown(uri));
  FUZZ_CHECK(support::find_header(response.headers, "Access-Control-Allow-Origin") == kOrigin, shown(uri));
  FUZZ_CHECK(response.body == "asset not found: " + key, shown(uri) + " -> " + shown(response.body));
  return 0;
}
