#pragma once

// Owned directory streams and symbolic links read whole, as /proc's process
// and descriptor listings need them.

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace orvanel::support {

struct CloseDir {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, CloseDir>;

// Where the link `link` leads; empty when it is no link or its target is
// longer than a path can be.
inline std::string link_target(const std::string& link) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(n));
  return target;
}

}  // namespace orvanel::support
