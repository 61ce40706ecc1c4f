#include "shell/webview/downloads/download_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "shell/webview/downloads/download_files.hpp"
#include "support/unique_fd.hpp"

namespace orvanel::shell::webview {

namespace {

// Deeper than any path the system takes (PATH_MAX allows 2048 steps).
constexpr int kMaxDepth = 4096;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// `path` without empty and "." steps and trailing slashes; ".." steps stay,
// since only the file system knows where they lead.
std::string tidied(std::string_view path) {
  std::string out;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    at = slash + 1;
  }
  return out.empty() ? "/" : out;
}

// The folder at `path` (links followed) and each folder that holds it, up
// to the root, as the kernel walks ".." from it. Empty when `path` is not a
// folder.
std::vector<Identity> folder_and_above(const std::string& path) {
  std::vector<Identity> chain;
  support::UniqueFd fd{::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  for (int depth = 0; fd && depth < kMaxDepth; ++depth) {
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0) break;
    const Identity here = identity_of(info);
    // The root is its own parent.
    if (!chain.empty() && chain.back() == here) break;
    chain.push_back(here);
    fd = support::UniqueFd{::openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)};
  }
  return chain;
}

bool contains(const std::vector<Identity>& chain, const Identity& id) {
  return std::ranges::find(chain, id) != chain.end();
}

enum class Kind { Folder, Forbidden, Missing, Unusable };
struct Found {
  Kind kind;
  int error_number = 0;  // why it is unusable
};

// What `path` is for downloads. Missing means that nothing stands there, not
// even a dangling link.
Found look_at(const std::string& path, const std::vector<Identity>& forbidden) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Found{Kind::Missing} : Found{Kind::Unusable, errno};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {Kind::Unusable, ENOTDIR};
  return {contains(forbidden, identity_of(info)) ? Kind::Forbidden : Kind::Folder};
}

std::string parent_of(const std::string& tidy) {
  const std::size_t slash = tidy.rfind('/');
  return slash == 0 ? "/" : tidy.substr(0, slash);
}

}  // namespace

Result<std::string> choose_download_folder(const std::optional<std::string>& configured, const std::string& home) {
  if (!home.starts_with('/')) return Error{"the home folder is unknown"};
  const std::vector<Identity> home_chain = folder_and_above(home);
  if (home_chain.empty()) return Error{"the home folder is missing"};
  // Never the home folder, nor any that holds it; the root in any case,
  // should the walk up have stopped short of it.
  std::vector<Identity> forbidden = home_chain;
  if (struct stat root{}; ::stat("/", &root) == 0) forbidden.push_back(identity_of(root));

  if (configured && configured->starts_with('/')) {
    const std::string folder = tidied(*configured);
    const Found found = look_at(folder, forbidden);
    if (found.kind == Kind::Folder) return folder;
    // A missing folder is made only where the user's own folders are: missing
    // elsewhere, it is most often on a disk that is not there.
    if (found.kind == Kind::Missing && contains(folder_and_above(parent_of(folder)), home_chain.front())) {
      return folder;
    }
  }

  const std::string home_folder = tidied(home);
  const std::string fallback = home_folder == "/" ? "/Downloads" : home_folder + "/Downloads";
  const Found found = look_at(fallback, forbidden);
  switch (found.kind) {
    case Kind::Folder:
    case Kind::Missing:
      return fallback;
    case Kind::Forbidden:
      return Error{"the download folder is the home folder or a folder that holds it"};
    case Kind::Unusable:
      break;
  }
  return Error{failure_reason(found.error_number)};
}

}  // namespace orvanel::shell::webview
