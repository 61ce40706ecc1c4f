#include "shell/webview/data_directory.hpp"

#include <fcntl.h>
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

// Unset gives nothing and set-but-empty gives "", so callers test for both.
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

// For example "Not a directory (os error 20)" for ENOTDIR on Linux.
std::string os_error_text(int code) {
  return std::string{std::strerror(code)} + " (os error " + std::to_string(code) + ")";
}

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
  // A relative XDG_DATA_HOME is passed over as if unset, so the result does not depend on the
  // working directory through it. "/data" with the identifier "app" gives "/data/app".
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

// Only the low six bits are cleared: 0755 becomes 0700 and 02750 becomes 02700, while 0700 gives
// nothing because there is nothing to take away.
std::optional<unsigned> tightened_mode(const DirectoryFacts& facts, unsigned user) {
  if (!facts.is_directory || facts.owner != user) return std::nullopt;
  if ((facts.mode & 077) == 0) return std::nullopt;
  return facts.mode & ~077u;
}

namespace {

// Best effort and silent. Looked at and changed through one descriptor, so a
// rename in between cannot turn the change onto something else.
void tighten(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    const DirectoryFacts facts{S_ISDIR(info.st_mode), static_cast<unsigned>(info.st_uid),
                               static_cast<unsigned>(info.st_mode & 07777)};
    if (const auto mode = tightened_mode(facts, static_cast<unsigned>(::geteuid()))) {
      (void)::fchmod(fd, static_cast<mode_t>(*mode));
    }
  }
  ::close(fd);
}

}  // namespace

Status ensure_private_directory(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    tighten(path);
    return ok_status();
  }
  if (path.empty()) return Error{"cannot create a directory with an empty path"};

  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();

  // Create each missing ancestor in turn, like `mkdir -p`; the directory
  // itself last, owner-only.
  std::size_t pos = 0;
  for (;;) {
    pos = target.find('/', pos + 1);
    const bool last = pos == std::string::npos;
    const std::string prefix = target.substr(0, pos);
    if (prefix.empty()) continue;
    if (::mkdir(prefix.c_str(), last ? 0700 : 0777) == 0) {
      // The umask may have taken the owner's own bits away too.
      if (last) (void)::chmod(prefix.c_str(), 0700);
    } else {
      int code = errno;
      if (code == EEXIST) {
        struct stat existing {};
        if (::stat(prefix.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
          // Made by someone else meanwhile: treat it as found.
          if (last) tighten(prefix);
          code = 0;
        } else {
          code = ENOTDIR;  // a file stands where a directory must go
        }
      }
      if (code != 0) return Error{os_error_text(code)};
    }
    if (last) return ok_status();
  }
}

}  // namespace orvanel::shell::webview
