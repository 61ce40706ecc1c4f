#pragma once

// The files of one download in its folder. While it runs, nothing of it has
// a name a user sees: the engine writes into a hidden folder of the
// download's own (".orvanel-download-XXXXXXXX", made for it alone), and the
// complete file takes a free name in the download folder only then, never
// replacing anything. The download folder and the download's own folder are
// held open, so that every step happens in the folders that were made and
// checked, whatever their paths lead to meanwhile, and only what the
// download made is ever removed. A session that ends midway (a logout, a
// kill, a crash) leaves no more than the hidden folder, which
// remove_download_leftovers takes away at the next start.
// Pure: POSIX calls, no toolkit.

#include <sys/types.h>

#include <string>

#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace orvanel::shell::webview {

// How many numbered names ("name (n).ext") are tried before a commit gives up.
inline constexpr unsigned kMaxNumberedNames = 9999;

// What a failed file-system call with `error_number` (errno) means to the
// user, to follow "Could not save <name>: ": "there is no space left on the
// disk", "the folder is read-only", ...
std::string failure_reason(int error_number);

class PartialDownload {
 public:
  // Makes the download's hidden folder in `folder` (one chosen by
  // choose_download_folder). A missing `folder` is made first, for this user
  // alone (mode 0700), when its parent is a folder of the user's: never its
  // parents, so that nothing is made where a disk is missing. Fails with the
  // reason to show, having made nothing.
  static Result<PartialDownload> begin(const std::string& folder);

  PartialDownload(PartialDownload&& other) noexcept;
  PartialDownload& operator=(PartialDownload&& other) noexcept;
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;
  // Abandons a download neither committed nor abandoned.
  ~PartialDownload();

  // The download folder, as given to begin() (without trailing slashes).
  const std::string& folder() const noexcept { return folder_; }
  // Where the engine is to write: a file in the download's own folder, where
  // nothing exists yet. (The engine writes its partial file beside it, under
  // this path plus ".wkdownload", and moves it here once complete.)
  std::string engine_path() const;

  // Moves the complete file into the download folder under `name` (already
  // made safe: see safe_download_name), or the first free "name (n).ext"
  // when anything (a file, a folder, a link) has that name: nothing is
  // replaced, whatever appears there meanwhile. Gives the path saved to;
  // afterwards nothing of the download is left to remove. On a failure the
  // download stays as it was, for abandon().
  Result<std::string> commit(const std::string& name);
  // Removes what the download made: the files in its own folder, then that
  // folder while it still has its name and nothing else in it. Never anything
  // by a name another program may have taken meanwhile. Safe to call more
  // than once, and after commit() (then it does nothing).
  void abandon() noexcept;

 private:
  PartialDownload() = default;
  void remove_own_folder() noexcept;

  std::string folder_;
  std::string own_name_;         // of the download's own folder, in folder_
  support::UniqueFd folder_fd_;  // the download folder, as checked
  support::UniqueFd own_fd_;     // the download's own folder, locked while it runs
  dev_t own_device_ = 0;         // of the download's own folder
  ino_t own_inode_ = 0;
  bool open_ = false;  // neither committed nor abandoned yet
};

// Removes what downloads of this program left behind in `folder` when their
// session ended midway: the hidden folders of their own (exactly named so,
// the user's, mode 0700, holding nothing but the engine's file and partial
// file, and not in use by a running download) with what they hold, and the
// hidden temporary files of earlier versions (".orvanel-download-XXXXXXXX"
// and the same with ".wkdownload", the user's regular files). Nothing else,
// and no link is followed. Any thread.
void remove_download_leftovers(const std::string& folder) noexcept;

namespace detail {

// One step of a move that must not replace anything: renameat2 with
// RENAME_NOREPLACE or a stand-in for it. 0 or -1 with errno set.
using RenameStep = int (*)(int from_folder, const char* from, int to_folder, const char* to);

// Moves `from` (in the folder `from_fd`) into the folder `to_fd` under
// `name`, or the first free numbered name of it, by `rename_step`; where
// the file system does not take it (EINVAL, ENOSYS), by a hard link under
// the new name and the removal of the old one. Gives the name taken.
Result<std::string> move_to_free_name(int from_fd, const char* from, int to_fd, const std::string& name,
                                      RenameStep rename_step);

}  // namespace detail

}  // namespace orvanel::shell::webview
