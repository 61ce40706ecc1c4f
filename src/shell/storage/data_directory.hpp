#pragma once

#include <optional>
#include <string>

#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace orvanel::shell::storage {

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

// What the data directory looks like on disk, as far as whose it is and its
// mode matter.
struct DirectoryFacts {
  bool is_directory = false;
  unsigned owner = 0;  // user id
  unsigned mode = 0;   // st_mode's permission bits (07777)
};

// The mode an existing data directory is given at start, or nothing when it
// stays as it is. The directory holds the user's session (the cookie jar is
// plain text), so group and other access is taken away; only a directory of
// `user`'s own is touched, and no permission is ever added.
std::optional<unsigned> tightened_mode(const DirectoryFacts& facts, unsigned user);

// Why an existing data directory cannot be used, or nothing when it can.
// `link_owner` is the owner of the symbolic link that stands at the path, if
// one does; `target` is what the path leads to. Whoever owns the link or the
// directory can read the session in it or swap it for something else, so
// both must be `user`'s own.
enum class Refusal { None, LinkOfAnotherAccount, DirectoryOfAnotherAccount, NotADirectory };
Refusal judge_data_directory(std::optional<unsigned> link_owner, const DirectoryFacts& target, unsigned user);

// Makes sure the data directory `path` exists and is the user's alone, and
// gives it open. When it cannot be looked up it is created: missing parents
// with mode 0777 before the umask (they are the desktop's shared folders),
// the directory itself 0700 whatever the umask. An existing one, or a
// symbolic link to one, is used only when judge_data_directory() allows it;
// it is then tightened as tightened_mode() says, through the descriptor that
// is returned, and a failure to tighten is not an error. Anything else fails,
// with a text that says what stands at the path, whose it is and what to do.
Result<support::UniqueFd> open_private_directory(const std::string& path);

}  // namespace orvanel::shell::storage
