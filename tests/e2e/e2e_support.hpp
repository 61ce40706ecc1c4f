#pragma once

// Launching the program and looking at its windows from outside, for the
// end-to-end tests. Every wait has a deadline; every process started here is
// killed and reaped by its owner.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A fresh directory under /tmp (or `base`), removed with everything in it.
class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir{"orvanel-e2e"} {}
  explicit TempDir(const std::string& base) : testsupport::TempDir{"orvanel-e2e", base} {}
};

struct LaunchOptions {
  std::vector<std::string> args;
  // The program's own name as it sees it (argv[0]); the program path when unset.
  std::optional<std::string> argv0;
  // Changes to the inherited environment; nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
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

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.env) {
      if (value) {
        env[name] = *value;
      } else {
        env.erase(name);
      }
    }
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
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
    // (the e2e lock that `flock` hands down among them).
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

// The test's own connection to the X server of $DISPLAY.
class XConnection {
 public:
  XConnection() : display_{XOpenDisplay(nullptr)} {
    if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
    // A window that went away while a test looked at it: Xlib's default would
    // end the test process from inside its exit handlers, where it can hang
    // until the time-out. The call that failed gives nothing instead, and the
    // test's own checks say what was missing.
    XSetErrorHandler([](Display*, XErrorEvent* error) {
      std::fprintf(stderr, "X error %d (request %d) on resource 0x%lx\n", error->error_code, error->request_code,
                   error->resourceid);
      return 0;
    });
  }
  ~XConnection() { XCloseDisplay(display_); }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  Display* get() const { return display_; }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  std::vector<unsigned long> cardinals(Window w, const char* property) const {
    std::vector<unsigned long> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, atom(property), 0, 1L << 24, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
      if (format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
      }
      XFree(data);
    }
    return out;
  }

  std::string utf8_property(Window w, const char* property) const {
    std::string out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, atom(property), 0, 1L << 16, False, atom("UTF8_STRING"), &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
      out.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    return out;
  }

  bool viewable(Window w) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, w, &attributes) != 0 && attributes.map_state == IsViewable;
  }

  // Mapped top-level windows whose _NET_WM_PID is `pid`.
  std::vector<Window> windows_of(pid_t pid) const {
    std::vector<Window> out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      const auto pids = cardinals(children[i], "_NET_WM_PID");
      if (!pids.empty() && static_cast<pid_t>(pids[0]) == pid && viewable(children[i])) out.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return out;
  }

  std::optional<Window> wait_for_window(pid_t pid, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto found = windows_of(pid);
      if (!found.empty()) return found.front();
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Asks the window to close as a window manager's close button does.
  void send_delete(Window w) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  Display* display_;
};

// Environment for one launch of the program: its own data and home directories.
inline std::map<std::string, std::optional<std::string>> private_home(const TempDir& dir) {
  return {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}};
}

// A launch on its own home and data directories.
inline LaunchOptions in_home(const TempDir& home) {
  LaunchOptions options;
  options.env = private_home(home);
  return options;
}

// The same with no display to connect to, X11 or Wayland.
inline LaunchOptions without_display(const TempDir& home) {
  LaunchOptions options = in_home(home);
  options.env["DISPLAY"] = std::nullopt;
  options.env["WAYLAND_DISPLAY"] = std::nullopt;
  return options;
}

}  // namespace e2e
