#pragma once

// Which folder downloads go to, decided by what the folders are on disk
// rather than by how their paths are spelt: "$HOME/.." and a ~/Downloads
// that is a link to the home folder read as other folders, and are not.
// Pure: POSIX calls, no toolkit.

#include <optional>
#include <string>

#include "support/result.hpp"

namespace orvanel::shell::webview {

// The download folder: `configured` (the desktop's, from the user's folder
// settings) when it is an absolute path that
// - leads to an existing folder that is neither the home folder, nor one that
//   holds it (a parent of it, up to "/"), links followed; or
// - is missing, its parent being an existing folder inside the home folder
//   (the home folder itself or below it): a folder of the home that the user
//   named but has not made yet. Missing anywhere else (a disk that is not
//   mounted, say), it is not made on the disk underneath.
// Otherwise `home`/Downloads, when it is missing or a folder that is not
// the home folder or one that holds it. Makes nothing: a missing folder
// chosen is made by PartialDownload::begin. The path is given as spelt,
// without empty and "." steps and trailing slashes. Fails when neither can
// be used, with the reason to follow "Could not save <name>: ".
Result<std::string> choose_download_folder(const std::optional<std::string>& configured, const std::string& home);

}  // namespace orvanel::shell::webview
