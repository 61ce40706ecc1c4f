#pragma once

// A program started in a process group of its own, so that it and everything
// it starts can be killed at once with kill(-pid, ...).

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct GroupLaunch {
  // Changes to the inherited environment; nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  // When set, the child's standard error goes to this file, appended to.
  std::optional<std::string> stderr_path;
};

// Starts `command` (the program's path first) as the leader of a new process
// group; its pid, or -1 when fork failed. The caller kills and reaps it.
inline pid_t spawn_group(const std::vector<std::string>& command, const GroupLaunch& launch = {}) {
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (const auto& [name, value] : launch.env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (launch.stderr_path) {
      const int fd = ::open(launch.stderr_path->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Set on both sides: whichever runs first, the group exists before a kill.
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

}  // namespace testsupport
