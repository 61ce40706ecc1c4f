#pragma once

// A child process for tests: started with posix_spawn on a changed copy of
// this environment, its output captured when asked, killed and reaped by its
// owner. Every wait has a deadline.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Changes to an inherited environment; nullopt removes the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` made, as "NAME=value" strings.
inline std::vector<std::string> environment_with(const EnvChanges& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (const auto eq = entry.find('='); eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

struct LaunchOptions {
  std::vector<std::string> args;
  // The program's own name as it sees it (argv[0]); the program path when unset.
  std::optional<std::string> argv0;
  EnvChanges env;
  bool close_stdout = false;
  bool close_stderr = false;
  bool capture_stdout = false;
  bool capture_stderr = false;
  int stderr_fd = -1;  // when set, becomes the child's standard error
};

// A child process; killed (SIGKILL) and reaped when still running at the end.
class Process {
 public:
  static Process launch(const std::string& program, const LaunchOptions& options) {
    Process p;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (options.capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.capture_stderr && pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> env_strings = environment_with(options.env);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings{options.argv0.value_or(program)};
    arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.capture_stdout) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    if (options.capture_stderr) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (options.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderr_fd, 2);
    if (options.close_stdout) posix_spawn_file_actions_addclose(&actions, 1);
    if (options.close_stderr) posix_spawn_file_actions_addclose(&actions, 2);
    // Nothing else of ours: a child left behind must not hold our descriptors
    // open (a pipe another child's reader waits to see closed, say).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts as from a shell: whatever this process ignores (GLib
    // may ignore SIGPIPE here) is back to the default there.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(&p.pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (options.capture_stdout) {
      close(out_pipe[1]);
      p.stdout_fd_ = out_pipe[0];
    }
    if (options.capture_stderr) {
      close(err_pipe[1]);
      p.stderr_fd_ = err_pipe[0];
    }
    if (rc != 0) throw std::runtime_error("posix_spawn failed for " + program);
    return p;
  }

  Process() = default;
  Process(Process&& o) noexcept { *this = std::move(o); }
  Process& operator=(Process&& o) noexcept {
    std::swap(pid_, o.pid_);
    std::swap(status_, o.status_);
    std::swap(stdout_fd_, o.stdout_fd_);
    std::swap(stderr_fd_, o.stderr_fd_);
    std::swap(stdout_seen_, o.stdout_seen_);
    std::swap(stderr_seen_, o.stderr_seen_);
    return *this;
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      int ignored = 0;
      waitpid(pid_, &ignored, 0);
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
    if (stderr_fd_ >= 0) close(stderr_fd_);
  }

  pid_t pid() const { return pid_; }

  // The raw wait status once the process has ended, or nullopt at the deadline.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        status_ = status;
        break;
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

  bool running() { return !wait(0ms).has_value(); }

  void signal(int sig) const { kill(pid_, sig); }

  // Everything the process wrote to a captured stream, once it has closed it.
  std::string read_all_stderr(std::chrono::milliseconds timeout) { return drain(stderr_fd_, timeout); }
  std::string read_all_stdout(std::chrono::milliseconds timeout) { return drain(stdout_fd_, timeout); }

  // Reads a captured stdout (stderr) until `text` appears or the deadline passes.
  bool wait_for_stdout(const std::string& text, std::chrono::milliseconds timeout) {
    return wait_for(stdout_fd_, stdout_seen_, text, timeout);
  }
  bool wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout) {
    return wait_for(stderr_fd_, stderr_seen_, text, timeout);
  }
  const std::string& stdout_seen() const { return stdout_seen_; }
  const std::string& stderr_seen() const { return stderr_seen_; }

 private:
  static std::string drain(int fd, std::chrono::milliseconds timeout) {
    std::string out;
    if (fd < 0) return out;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(10ms);
    }
    return out;
  }

  static bool wait_for(int fd, std::string& seen, const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    while (seen.find(text) == std::string::npos) {
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        seen.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string stdout_seen_;
  std::string stderr_seen_;
};

inline bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

inline std::string describe(const std::optional<int>& status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

}  // namespace testsupport
