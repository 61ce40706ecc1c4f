/*
 * Maps a `shell` request URI to a key and the key to a complete HTTP response from the in-memory
 * asset table. route_asset() gets the key from asset_key(), tries it and its fallbacks in order,
 * and takes the MIME type from the candidate that matched. Nothing is kept between calls.
 */
#include "shell/webview/asset_router.hpp"

#include <array>
#include <utility>

#include "support/encoding.hpp"

namespace orvanel::shell::webview {

namespace {

constexpr std::string_view kOwnAddress = "shell://localhost";

std::string_view mime_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [suffix, type] : kTypes) {
    if (key.ends_with(suffix)) return type;
  }
  return "application/octet-stream";
}

const std::vector<unsigned char>* lookup(const AssetTable& assets, const std::string& key) {
  const auto found = assets.find(key);
  return found == assets.end() ? nullptr : &found->second;
}

}  // namespace

std::string asset_key(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string_view path;
  if (uri.starts_with(kOwnAddress)) path = uri.substr(kOwnAddress.size());
  if (path.ends_with('/')) path.remove_suffix(1);
  // Decoded only after the cut above, so an encoded "%3F" stays part of the key instead of
  // starting a query.
  std::string key = support::percent_decode_utf8(path);
  if (key.empty()) return "index.html";
  if (key.front() == '/') key.erase(0, 1);
  return key;
}

support::HttpResponse route_asset(std::string_view uri, const AssetTable& assets, const std::string& window_origin) {
  const std::string key = asset_key(uri);
  // The order matters: an unknown path falls through to index.html with status 200, so the 500
  // below needs a table without index.html.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string{"index.html"}}) {
    if (const auto* bytes = lookup(assets, candidate)) {
      return support::HttpResponse{
          200, {{"Content-Type", std::string{mime_type(candidate)}}}, std::string(bytes->begin(), bytes->end())};
    }
  }
  return support::HttpResponse{
      500,
      {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", window_origin}},
      "asset not found: " + key,
  };
}

}  // namespace orvanel::shell::webview
