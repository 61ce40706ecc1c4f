#pragma once

// A process and everything it started, read from /proc.

#include <dirent.h>
#include <stdlib.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The process `root` and all its descendants, `root` first.
inline std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest{text.substr(close + 2)};
      char state = 0;
      pid_t ppid = 0;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(proc);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parent) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

// The kernel's name of a process (at most 15 characters), or "" when it is gone.
inline std::string process_name(pid_t pid) {
  std::ifstream comm{"/proc/" + std::to_string(pid) + "/comm"};
  std::string name;
  std::getline(comm, name);
  return name;
}

// The descendants of `root` whose kernel name is `name`.
inline std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
  std::vector<pid_t> out;
  for (pid_t pid : process_tree(root)) {
    if (pid != root && process_name(pid) == name) out.push_back(pid);
  }
  return out;
}

}  // namespace testsupport
