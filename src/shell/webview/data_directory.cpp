#include "shell/webview/data_directory.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace orvanel::shell::webview {

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string{value};
}

std::optional<std::string> password_database_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string{found->pw_dir};
}

std::string os_error_text(int code) { return std::string{std::strerror(code)} + " (os error " + std::to_string(code) + ")"; }

}  // namespace

DataDirectoryEnv current_data_directory_env() {
  DataDirectoryEnv env;
  env.xdg_data_home = env_value("XDG_DATA_HOME");
  env.home = env_value("HOME");
  // The password database is only consulted when HOME cannot serve.
  if (!env.home || env.home->empty()) env.passwd_home = password_database_home();
  return env;
}

Result<std::string> app_data_directory(const DataDirectoryEnv& env, const std::string& identifier) {
  std::filesystem::path data_local;
  if (env.xdg_data_home && !env.xdg_data_home->empty() && env.xdg_data_home->front() == '/') {
    data_local = *env.xdg_data_home;
  } else if (env.home && !env.home->empty()) {
    data_local = std::filesystem::path{*env.home} / ".local/share";
  } else if (env.passwd_home && !env.passwd_home->empty()) {
    data_local = std::filesystem::path{*env.passwd_home} / ".local/share";
  } else {
    return Error{"no home directory could be found for the current user"};
  }
  return (data_local / identifier).string();
}

Status ensure_directory(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return ok_status();
  if (path.empty()) return Error{"cannot create a directory with an empty path"};

  // Create each missing ancestor in turn, like `mkdir -p`.
  std::string prefix;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    prefix = path.substr(0, pos);
    if (prefix.empty()) continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    int code = errno;
    if (code == EEXIST) {
      struct stat existing {};
      if (::stat(prefix.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) continue;
      code = ENOTDIR;  // a file stands where a directory must go
    }
    return Error{os_error_text(code)};
  }
  return ok_status();
}

}  // namespace orvanel::shell::webview
