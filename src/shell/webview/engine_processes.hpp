#pragma once

// The web engine's network process (the one that writes its stores), as
// /proc shows it: which of a program's children it is, whether it still
// runs, and whether it still has files of a store open. Pure but for
// reading /proc; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::shell::webview {

// A process as the start of its /proc/<pid>/stat line gives it.
struct ProcessStat {
  int pid = 0;
  std::string name;  // the kernel's name for it (comm), at most 15 bytes
  char state = '?';  // R, S, D, ...; Z and X: ended (Z: not yet reaped)
  int parent = 0;
};

// The fields of a /proc/<pid>/stat line up to the parent's pid; none when
// the line does not read as one. The name is what lies between the first
// " (" and the last ") ", whatever it holds: a process names itself.
std::optional<ProcessStat> parse_process_stat(std::string_view line);

// Whether a process of this name is the engine's network process
// (WebKitNetworkProcess, cut to the kernel's 15 bytes).
bool is_network_process(std::string_view name);

// The pids of `parent`'s children that are the engine's network process and
// have not ended, looked up in `proc` (the /proc file system).
std::vector<int> running_network_processes(int parent, const std::string& proc = "/proc");

// Whether process `pid` has a file open inside one of `directories`
// (absolute, as the kernel names them, no trailing slash).
bool holds_file_inside(int pid, const std::vector<std::string>& directories, const std::string& proc = "/proc");

}  // namespace orvanel::shell::webview
