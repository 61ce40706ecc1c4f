#include "shell/webview/engine_processes.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>

#include "shell/storage/store_guard.hpp"
#include "support/directory.hpp"

namespace orvanel::shell::webview {

using support::DirPtr;
using support::link_target;

namespace {

std::optional<int> number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ProcessStat> parse_process_stat(std::string_view line) {
  // "<pid> (<name>) <state> <parent> ..."
  const auto open = line.find(" (");
  const auto close = line.rfind(") ");
  if (open == line.npos || close == line.npos || close < open + 1) return std::nullopt;
  const auto pid = number(line.substr(0, open));
  std::string_view rest = line.substr(close + 2);
  if (!pid || rest.size() < 3 || rest[1] != ' ') return std::nullopt;
  const char state = rest[0];
  rest.remove_prefix(2);
  const auto parent = number(rest.substr(0, rest.find(' ')));
  if (!parent) return std::nullopt;
  return ProcessStat{*pid, std::string{line.substr(open + 2, close - open - 2)}, state, *parent};
}

bool is_network_process(std::string_view name) {
  return name == std::string_view{"WebKitNetworkProcess"}.substr(0, 15);
}

std::vector<int> running_network_processes(int parent, const std::string& proc) {
  std::vector<int> found;
  const DirPtr processes{::opendir(proc.c_str())};
  if (!processes) return found;
  while (const dirent* entry = ::readdir(processes.get())) {
    if (!number(entry->d_name)) continue;
    std::ifstream file{proc + "/" + entry->d_name + "/stat"};
    std::string line;
    if (!std::getline(file, line)) continue;
    const auto stat = parse_process_stat(line);
    if (!stat || stat->parent != parent || !is_network_process(stat->name)) continue;
    if (stat->state != 'Z' && stat->state != 'X') found.push_back(stat->pid);
  }
  return found;
}

bool holds_file_inside(int pid, const std::vector<std::string>& directories, const std::string& proc) {
  const std::string fds_path = proc + "/" + std::to_string(pid) + "/fd";
  const DirPtr fds{::opendir(fds_path.c_str())};
  if (!fds) return false;
  while (const dirent* fd = ::readdir(fds.get())) {
    if (!number(fd->d_name)) continue;
    const std::string target = link_target(fds_path + "/" + fd->d_name);
    for (const auto& directory : directories) {
      if (storage::inside_directory(target, directory)) return true;
    }
  }
  return false;
}

}  // namespace orvanel::shell::webview
