#pragma once

#include <optional>
#include <string>

#include "support/result.hpp"

namespace orvanel::shell::webview {

// The environment values the data directory depends on. Taken as plain
// values so the rule can be checked without touching the real home.
struct DataDirectoryEnv {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<std::string> passwd_home;  // home from the password database
};

// Reads XDG_DATA_HOME, HOME and the password database of the current user.
DataDirectoryEnv current_data_directory_env();

// "<data-local>/<identifier>": <data-local> is $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share (HOME set and non-empty), else the
// password database's home followed by .local/share.
Result<std::string> app_data_directory(const DataDirectoryEnv& env, const std::string& identifier);

// Makes sure `path` exists: when it cannot be looked up it is created with
// every missing parent, mode 0777 before the umask.
Status ensure_directory(const std::string& path);

}  // namespace orvanel::shell::webview
