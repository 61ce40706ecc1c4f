#pragma once

// Small pieces the start-up benchmarks share: medians, the list of every
// run's figure, and cold-cache runs.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "median.hpp"

namespace bench {

using testsupport::median;

inline void print_runs(const char* who, const std::vector<double>& runs) {
  std::printf("    %-22s runs:", who);
  for (double v : runs) std::printf(" %.0f", v);
  std::printf("\n");
}

// The program measured: BENCH_PROGRAM when set (another build of it, for
// comparisons), else the local variant of this build.
inline std::string program_under_test(const char* built) {
  const char* other = std::getenv("BENCH_PROGRAM");
  return other != nullptr && other[0] != '\0' ? other : built;
}

// BENCH_COLD=1: every run starts with the page cache dropped, as after a
// reboot or with a slow disk. Needs root.
inline bool cold_runs() {
  const char* value = std::getenv("BENCH_COLD");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Writes dirty pages out and drops the page cache, dentries and inodes.
// False when that is not allowed (not root).
inline bool drop_caches() {
  sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "3", 1) == 1;
  ::close(fd);
  return ok;
}

// BENCH_PIN=1: the program and its floor both run pinned to the first CPU,
// where running things side by side cannot help but must not hurt.
inline bool pinned_runs() {
  const char* value = std::getenv("BENCH_PIN");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// `command` as it is run: behind `taskset -c 0` when runs are pinned.
inline std::vector<std::string> as_run(std::vector<std::string> command) {
  if (pinned_runs()) command.insert(command.begin(), {"/usr/bin/taskset", "-c", "0"});
  return command;
}

// The load average now, as /proc/loadavg gives its first three fields.
inline std::string load_average() {
  char buffer[64] = {};
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "?";
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  const std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  std::size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field) {
    end = text.find(' ', field == 0 ? 0 : end + 1);
  }
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace bench
