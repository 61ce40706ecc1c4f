#pragma once

// The files of one download in its folder: the name it is saved under,
// claimed at once (created empty and exclusively) so that no other download
// or program takes it meanwhile, and a temporary file beside it that the
// engine writes, which takes that name only once it is complete. Nothing else
// in the folder is ever replaced or removed. Pure: POSIX calls, no toolkit.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace orvanel::shell::webview {

// How many numbered names ("name (n).ext") are tried before a claim gives up.
inline constexpr unsigned kMaxNumberedNames = 9999;

// What a failed file-system call with `error_number` (errno) means to the
// user, to follow "Could not save <name>: ": "there is no space left on the
// disk", "the folder is read-only", ...
std::string failure_reason(int error_number);

class ClaimedDownload {
 public:
  // Claims `name` (already made safe: see safe_download_name) in `folder`,
  // or the first free "name (n).ext" when anything (a file, a folder, a
  // link) has it, and a temporary file beside it. A missing folder is made
  // first, mode 0700 (its missing parents with the usual mode). The engine
  // writes the temporary file, and may keep its own partial file beside it
  // under the temporary name plus `engine_suffix`, which abandon() removes
  // too. Fails with failure_reason() of the call that failed; a name that is
  // not one path component is refused before anything is made.
  static Result<ClaimedDownload> claim(const std::string& folder, const std::string& name,
                                       std::string engine_suffix = {});

  ClaimedDownload(ClaimedDownload&& other) noexcept;
  ClaimedDownload& operator=(ClaimedDownload&& other) noexcept;
  ClaimedDownload(const ClaimedDownload&) = delete;
  ClaimedDownload& operator=(const ClaimedDownload&) = delete;
  // Abandons a claim neither committed nor abandoned.
  ~ClaimedDownload();

  const std::string& folder() const noexcept { return folder_; }
  // The name claimed: what the download will be saved as.
  const std::string& name() const noexcept { return name_; }
  std::string path() const;
  // The file the engine is to write (it may replace it: it is ours).
  std::string temporary_path() const;

  // Moves the complete temporary file to the claimed name, replacing only
  // the empty file this claim made there; when that is gone or something
  // else took its place meanwhile, to the next free numbered name instead.
  // Gives the final path; afterwards nothing of the claim is left to remove.
  Result<std::string> commit();
  // Removes what this claim made and the engine's partial file: the
  // temporary file and, while it is still the empty file made by the claim,
  // the claimed name. Nothing else. Safe to call more than once.
  void abandon() noexcept;

 private:
  ClaimedDownload() = default;

  std::string folder_;
  std::string name_;
  std::string temporary_;      // name in folder_
  std::string engine_suffix_;  // the engine's partial file: temporary_ + this
  dev_t device_ = 0;           // of the empty file claimed under name_
  ino_t inode_ = 0;
  bool open_ = false;      // neither committed nor abandoned yet
  std::string requested_;  // the name asked for, which numbered names come from
  unsigned number_ = 0;    // of name_ among them: 0 is requested_ itself
};

}  // namespace orvanel::shell::webview
