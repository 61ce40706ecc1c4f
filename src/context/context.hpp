#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/authority.hpp"
#include "context/config.hpp"
#include "support/result.hpp"
#include "support/semver.hpp"

namespace orvanel::context {

struct PackageInfo {
  std::string name;
  support::SemVer version;
  const char* authors;  // borrowed constants, live for the program
  const char* description;
  const char* package_name;
};

// RGBA pixels, 4 bytes each, rows tightly packed. Borrowed, not copied.
struct Icon {
  const unsigned char* rgba;
  std::size_t length;
  unsigned width;
  unsigned height;
};

// Compiled-in front-end files served by the `shell` scheme. Empty in this product.
struct EmbeddedAssets {
  std::map<std::string, std::vector<unsigned char>> assets;         // path -> bytes
  std::vector<std::string> global_csp_hashes;                       // apply to every page
  std::map<std::string, std::vector<std::string>> html_csp_hashes;  // HTML path -> hashes

  const std::vector<unsigned char>* find(const std::string& key) const;
};

// Everything the shell runs from; built once, read-only afterwards.
struct AppContext {
  Config config;
  PackageInfo package_info;
  std::optional<Icon> default_window_icon;
  CommandAuthority authority;
  EmbeddedAssets assets;
};

// Builds the context from the compiled-in values and the given web
// application address. Fails only when a fixed text does not parse.
Result<AppContext> build_context(EmbeddedAssets assets, std::string_view web_app_address);

}  // namespace orvanel::context
