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
#include <utility>
#include <vector>

namespace testsupport {

// What /proc/<pid>/stat says of a live process: its state letter, its parent
// and its name (the kernel keeps 15 characters).
struct ProcessStat {
  char state = 0;
  pid_t parent = 0;
  std::string name;
};

// Every process /proc lists, by pid.
inline std::map<pid_t, ProcessStat> all_processes() {
  std::map<pid_t, ProcessStat> out;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
      const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // "pid (name) state ppid ...": the name may hold spaces and parentheses.
      const auto open = text.find('(');
      const auto close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close < open) continue;
      ProcessStat info;
      info.name = text.substr(open + 1, close - open - 1);
      std::istringstream rest{text.substr(close + 1)};
      rest >> info.state >> info.parent;
      out[pid] = std::move(info);
    }
    closedir(proc);
  }
  return out;
}

// The process `root` and all its descendants, `root` first.
inline std::vector<pid_t> process_tree(pid_t root) {
  const auto all = all_processes();
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, info] : all) {
      if (info.parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

// The names of the live (not yet reaped ones left out) children of `pid`.
inline std::vector<std::string> children_of(pid_t pid) {
  std::vector<std::string> names;
  for (const auto& [child, info] : all_processes()) {
    if (info.parent == pid && info.state != 'Z') names.push_back(info.name);
  }
  return names;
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
