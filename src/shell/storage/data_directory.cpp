#include "shell/storage/data_directory.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace orvanel::shell::storage {

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string{value};
}

// The password database's name and home of `uid`.
struct PasswordEntry {
  std::string name;
  std::string home;
};
std::optional<PasswordEntry> password_entry(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  return PasswordEntry{found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
}

std::string os_error_text(int code) {
  return std::string{std::strerror(code)} + " (os error " + std::to_string(code) + ")";
}

}  // namespace

DataDirectoryEnv current_data_directory_env() {
  DataDirectoryEnv env;
  env.xdg_data_home = env_value("XDG_DATA_HOME");
  env.home = env_value("HOME");
  // The password database is only consulted when HOME cannot serve.
  if (!env.home || env.home->empty()) {
    if (auto entry = password_entry(getuid())) env.passwd_home = std::move(entry->home);
  }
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

std::optional<unsigned> tightened_mode(const DirectoryFacts& facts, unsigned user) {
  if (!facts.is_directory || facts.owner != user) return std::nullopt;
  if ((facts.mode & 077) == 0) return std::nullopt;
  return facts.mode & ~077u;
}

Refusal judge_data_directory(std::optional<unsigned> link_owner, const DirectoryFacts& target, unsigned user) {
  if (link_owner && *link_owner != user) return Refusal::LinkOfAnotherAccount;
  if (!target.is_directory) return Refusal::NotADirectory;
  if (target.owner != user) return Refusal::DirectoryOfAnotherAccount;
  return Refusal::None;
}

namespace {

// "nobody (uid 65534)", or the number alone for an account without a name.
std::string account(uid_t uid) {
  const std::string number = "uid " + std::to_string(uid);
  const auto entry = password_entry(uid);
  return entry && !entry->name.empty() ? entry->name + " (" + number + ")" : number;
}

DirectoryFacts facts_of(const struct stat& info) {
  return {S_ISDIR(info.st_mode), static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777)};
}

Error refused(Refusal why, const std::string& path, uid_t owner) {
  const std::string me = account(::geteuid());
  switch (why) {
    case Refusal::LinkOfAnotherAccount:
      return Error{"the data directory " + path + " is a symbolic link that belongs to another account, " +
                   account(owner) + ", not to " + me + "; remove the link, or replace it with a directory or link of " +
                   "this account's own, and start again"};
    case Refusal::DirectoryOfAnotherAccount:
      return Error{"the data directory " + path + " belongs to another account, " + account(owner) + ", not to " + me +
                   "; move it away or remove it so that a new one can be made, or give it to this account " +
                   "(chown), and start again"};
    case Refusal::NotADirectory:
    case Refusal::None:
      break;
  }
  return Error{"the data directory " + path + " is not a directory: " + os_error_text(ENOTDIR)};
}

// Checks what `fd` holds and takes group and other access away from it.
// Tightening is best effort and silent.
Result<support::UniqueFd> adopt_directory(support::UniqueFd fd, const std::string& path,
                                          std::optional<unsigned> link_owner) {
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return Error{"the data directory " + path + ": " + os_error_text(errno)};
  const DirectoryFacts facts = facts_of(info);
  const auto user = static_cast<unsigned>(::geteuid());
  if (const Refusal why = judge_data_directory(link_owner, facts, user); why != Refusal::None) {
    return refused(why, path, why == Refusal::LinkOfAnotherAccount ? *link_owner : info.st_uid);
  }
  if (const auto mode = tightened_mode(facts, user)) (void)::fchmod(fd.get(), static_cast<mode_t>(*mode));
  return fd;
}

// The directory that stands at `path` (or that the link there leads to).
Result<support::UniqueFd> open_existing(const std::string& path, const struct stat& entry) {
  if (S_ISLNK(entry.st_mode)) {
    const auto link_owner = static_cast<unsigned>(entry.st_uid);
    if (link_owner != static_cast<unsigned>(::geteuid())) {
      return refused(Refusal::LinkOfAnotherAccount, path, entry.st_uid);
    }
    support::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fd) return Error{"the data directory " + path + " (a symbolic link): " + os_error_text(errno)};
    return adopt_directory(std::move(fd), path, link_owner);
  }
  if (!S_ISDIR(entry.st_mode)) return refused(Refusal::NotADirectory, path, entry.st_uid);
  // No following: a link put there since the look-up is refused, not followed.
  support::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (!fd) return Error{"the data directory " + path + ": " + os_error_text(errno)};
  return adopt_directory(std::move(fd), path, std::nullopt);
}

// Creates each missing ancestor of `target` in turn, like `mkdir -p`.
Status create_parents(const std::string& target) {
  std::size_t pos = 0;
  for (;;) {
    pos = target.find('/', pos + 1);
    if (pos == std::string::npos) return ok_status();
    const std::string prefix = target.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    int code = errno;
    if (code == EEXIST) {
      struct stat existing{};
      // Parents may be links (a home on another disk): they are followed.
      code = ::stat(prefix.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode) ? 0 : ENOTDIR;
    }
    if (code != 0) return Error{os_error_text(code)};
  }
}

}  // namespace

Result<support::UniqueFd> open_private_directory(const std::string& path) {
  if (path.empty()) return Error{"cannot create a directory with an empty path"};
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();

  struct stat entry{};
  if (::lstat(target.c_str(), &entry) == 0) return open_existing(target, entry);

  if (Status parents = create_parents(target); !parents) return parents.error();
  if (::mkdir(target.c_str(), 0700) != 0) {
    const int code = errno;
    // Made by someone else meanwhile: judged like any directory found.
    if (code == EEXIST && ::lstat(target.c_str(), &entry) == 0) return open_existing(target, entry);
    return Error{os_error_text(code)};
  }
  // The umask may have taken the owner's own bits away: set the mode through
  // the directory itself, never again by path.
  support::UniqueFd fd{::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (!fd) return Error{"the data directory " + target + ": " + os_error_text(errno)};
  struct stat made{};
  if (::fstat(fd.get(), &made) != 0) return Error{"the data directory " + target + ": " + os_error_text(errno)};
  if (const Refusal why = judge_data_directory(std::nullopt, facts_of(made), static_cast<unsigned>(::geteuid()));
      why != Refusal::None) {
    return refused(why, target, made.st_uid);
  }
  if ((made.st_mode & 07777) != 0700) (void)::fchmod(fd.get(), 0700);
  return fd;
}

}  // namespace orvanel::shell::storage
