#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace orvanel::shell::bridge {

// The file-access scope: the paths the user has handed the pages by dropping
// them onto the window (files singly, directories with everything below
// them). The event layer records every drop here before the page hears of
// it; nothing in the program reads it yet, because no URL scheme serves local
// files. It is kept so that one which does has the user's grants to check
// against, and only those. Thread-safe.
class FileAccessScope {
 public:
  // `path` counts as a directory when it is one on disk now.
  void allow(const std::string& path);
  void allow_file(std::string path);
  void allow_directory(std::string path);
  bool allows(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> files_;
  std::set<std::string, std::less<>> directories_;
};

}  // namespace orvanel::shell::bridge
