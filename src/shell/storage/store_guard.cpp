#include "shell/storage/store_guard.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "shell/storage/data_directory.hpp"
#include "support/directory.hpp"

namespace orvanel::shell::storage {

using support::DirPtr;
using support::link_target;

std::optional<std::string> storage_directory(const std::optional<std::string>& configured,
                                             const std::string& identifier) {
  if (configured) return configured;
  auto resolved = app_data_directory(current_data_directory_env(), identifier);
  if (!resolved) return std::nullopt;
  return std::move(resolved).value();
}

namespace {

bool all_digits(std::string_view text) { return !text.empty() && text.find_first_not_of("0123456789") == text.npos; }

}  // namespace

Result<PreparedStore> prepare_store(const std::string& path) {
  auto opened = open_private_directory(path);
  if (!opened) return opened.error();
  PreparedStore store;
  store.fd = std::move(opened).value();
  store.directory = link_target("/proc/self/fd/" + std::to_string(store.fd.get()));
  if (store.directory.empty()) store.directory = path;
  // Not inherited by the engine's processes (the descriptor is close-on-exec):
  // the lock goes with this process, whatever they do after it.
  if (::flock(store.fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) store.in_use = true;
  return store;
}

bool inside_directory(std::string_view path, std::string_view directory) {
  if (directory.empty() || !path.starts_with(directory)) return false;
  if (path.size() == directory.size() || directory == "/") return true;
  return path[directory.size()] == '/';
}

std::vector<StoreUser> processes_using(const std::string& directory, const std::string& proc) {
  std::vector<StoreUser> users;
  const DirPtr processes{::opendir(proc.c_str())};
  if (!processes) return users;
  const std::string self = std::to_string(::getpid());
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(processes.get())) {
    const std::string pid = entry->d_name;
    if (!all_digits(pid) || pid == self) continue;
    const std::string root = proc + "/" + pid;
    struct stat info{};
    if (::stat(root.c_str(), &info) != 0 || info.st_uid != me) continue;
    const DirPtr fds{::opendir((root + "/fd").c_str())};
    if (!fds) continue;
    bool using_store = false;
    while (const dirent* fd = ::readdir(fds.get())) {
      if (!all_digits(fd->d_name)) continue;
      if (inside_directory(link_target(root + "/fd/" + fd->d_name), directory)) {
        using_store = true;
        break;
      }
    }
    if (!using_store) continue;
    std::ifstream comm{root + "/comm"};
    std::string name;
    std::getline(comm, name);
    users.push_back({std::stoi(pid), name.empty() ? "?" : name});
  }
  return users;
}

StoreNotice store_in_use_notice(const std::string& directory) {
  return {"the data directory " + directory +
              " is in use by another Orvanel (started in another session, or without a session bus); this one leaves "
              "it alone: close the other one, then start Orvanel again",
          "Orvanel is already open",
          "Another Orvanel, started in another session or without a session bus, is using your sign-in and site "
          "data (" +
              directory + "). Close it, then start Orvanel again."};
}

StoreNotice store_still_used_notice(const std::string& directory, const std::vector<StoreUser>& users) {
  std::string who;
  for (const auto& user : users) {
    if (!who.empty()) who += ", ";
    who += user.name + " (process " + std::to_string(user.pid) + ")";
  }
  return {"the data directory " + directory + " is still in use by " + who +
              "; Orvanel leaves it alone: end that, then start Orvanel again",
          "Orvanel cannot open your data yet",
          who + " still has files open in your sign-in and site data (" + directory +
              "). Wait for it to finish or end it, then start Orvanel again."};
}

}  // namespace orvanel::shell::storage
