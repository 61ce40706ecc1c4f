#pragma once

// One process at a time uses a data directory. Two launches that share a
// session bus meet there and only the first runs; below that, the store
// itself is guarded: an advisory lock on the data directory, held for the
// life of the process, and no start while processes of a previous instance
// (its engine, finishing a write after the program was killed) still have
// files in it open.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace orvanel::shell::storage {

// The directory a window's storage goes to: the one its definition names,
// else the per-application one of `identifier` (data_directory.hpp). None
// when neither can be had (no home found): the engine's default location.
std::optional<std::string> storage_directory(const std::optional<std::string>& configured,
                                             const std::string& identifier);

// A data directory made ready for the engine.
struct PreparedStore {
  // What the engine is given: the directory as the kernel names it, with any
  // symbolic link resolved (the link was checked when it was opened).
  std::string directory;
  // The directory itself, open and locked for as long as it stays open.
  support::UniqueFd fd;
  // Another process holds the lock: nothing in the directory may be touched.
  bool in_use = false;
};

// Opens `path` with open_private_directory() (created when missing, checked
// and tightened) and takes its lock without waiting. A directory that cannot
// be used is an error, with open_private_directory()'s text. The lock needs
// no write access, so a read-only store is guarded too; a file system that
// cannot lock at all leaves the directory unguarded (the session bus still
// keeps a second launch out).
Result<PreparedStore> prepare_store(const std::string& path);

// Whether `path` (absolute, as /proc shows an open file) is `directory`
// (absolute, no trailing slash) or lies inside it. The " (deleted)" the
// kernel adds to a removed file's name changes nothing.
bool inside_directory(std::string_view path, std::string_view directory);

// A process that has a file inside the store open.
struct StoreUser {
  int pid = 0;
  std::string name;  // the kernel's name for it (comm)
};

// Processes of this user other than this one with a file inside `directory`
// (as prepare_store() gives it) open, looked up in `proc` (the /proc file
// system). A process whose descriptors cannot be read is passed over.
std::vector<StoreUser> processes_using(const std::string& directory, const std::string& proc = "/proc");

// What the user is told when the store is not this process's to use: a line
// for standard error and a short notice for the window.
struct StoreNotice {
  std::string line;   // without the newline
  std::string title;  // a few words
  std::string text;   // what happened and what to do
};
StoreNotice store_in_use_notice(const std::string& directory);
StoreNotice store_still_used_notice(const std::string& directory, const std::vector<StoreUser>& users);

}  // namespace orvanel::shell::storage
