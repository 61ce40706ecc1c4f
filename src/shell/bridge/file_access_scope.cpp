/*
 * Keeps granted paths as normalised text in two sets and answers whether a path equals a grant or
 * lies below a granted directory. Grants and queries go through the same lexical normalisation, so
 * plain string comparison is enough. One mutex guards both sets.
 */
#include "shell/bridge/file_access_scope.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

namespace orvanel::shell::bridge {

void FileAccessScope::allow(const std::string& path) {
  std::error_code error;
  // With an error code passed, a failed lookup yields false instead of throwing, so a missing path
  // is recorded as a file.
  if (std::filesystem::is_directory(path, error)) {
    allow_directory(path);
  } else {
    allow_file(path);
  }
}

void FileAccessScope::allow_file(std::string path) {
  std::lock_guard lock{mutex_};
  files_.insert(std::filesystem::path{path}.lexically_normal().string());
}

void FileAccessScope::allow_directory(std::string path) {
  std::string normal = std::filesystem::path{path}.lexically_normal().string();
  // Normalisation keeps a trailing slash, so "/a/b/" is cut to "/a/b"; the size check leaves the
  // root as "/".
  while (normal.size() > 1 && normal.back() == '/') {
    normal.pop_back();
  }
  std::lock_guard lock{mutex_};
  directories_.insert(std::move(normal));
}

bool FileAccessScope::allows(std::string_view path) const {
  const std::string normal = std::filesystem::path{path}.lexically_normal().string();
  std::lock_guard lock{mutex_};
  if (files_.contains(normal) || directories_.contains(normal)) {
    return true;
  }
  for (const auto& directory : directories_) {
    const bool root = directory == "/";
    // A grant of "/a/b" covers "/a/b/c" but not "/a/bc", because a slash must follow the prefix.
    // The root already ends in one.
    if (normal.size() > directory.size() && normal.starts_with(directory) &&
        (root || normal[directory.size()] == '/')) {
      return true;
    }
  }
  return false;
}

}  // namespace orvanel::shell::bridge
