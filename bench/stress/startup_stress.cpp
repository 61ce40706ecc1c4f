// Start-up under stress: starts and closes the program many times, half of
// them beside two processes that keep both cores busy and half pinned to one
// CPU, each start watched by a watchdog. A start that has not shown its page
// within 30 s, or a close that does not end the program within 10 s, is a
// hang: every process of the program gets a stack dump of all its threads
// (gdb), and the run goes on. Prints the starts, the hangs and the longest
// start; exits 1 when there was a hang.
//
//   startup_stress [STARTS]     (default 500; needs an X display and a
//                                session bus; uses port 47800)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus_name.hpp"
#include "process_group.hpp"
#include "process_tree.hpp"
#include "server_thread.hpp"
#include "temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kPort = 47800;
constexpr auto kShowDeadline = 30s;
constexpr auto kCloseDeadline = 10s;

const char* const kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>stress</title></head>
<body><p>Shown.</p>
<script>requestAnimationFrame(() => requestAnimationFrame(() => fetch("/shown", { method: "POST", body: "1" })));</script>
</body></html>)";

class Server {
 public:
  Server() : listener_{{kPort}, SOUP_SERVER_LISTEN_IPV4_ONLY, on_request, this} {
    if (!listener_.ok()) std::fprintf(stderr, "startup_stress: %s\n", listener_.problem().c_str());
  }
  bool ok() const { return listener_.ok(); }
  void reset() {
    std::lock_guard lock{mutex_};
    shown_ = false;
  }
  bool wait_shown(std::chrono::seconds timeout) {
    std::unique_lock lock{mutex_};
    return changed_.wait_for(lock, timeout, [&] { return shown_; });
  }

 private:
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) noexcept {
    auto* self = static_cast<Server*>(data);
    soup_server_message_set_status(msg, 200, nullptr);
    if (std::string{path} == "/shown") {
      {
        std::lock_guard lock{self->mutex_};
        self->shown_ = true;
      }
      self->changed_.notify_all();
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
      return;
    }
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kPage,
                                     std::char_traits<char>::length(kPage));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool shown_ = false;
  testsupport::ServerThread listener_;
};

// Every thread's stack of every process of the program, into `path`.
void dump_stacks(pid_t root, const std::filesystem::path& path) {
  for (pid_t pid : testsupport::process_tree(root)) {
    const std::string command = "gdb -batch -p " + std::to_string(pid) +
                                " -ex 'info threads' -ex 'thread apply all bt' >> '" + path.string() + "' 2>&1";
    std::ofstream{path, std::ios::app} << "==== process " << pid << "\n";
    (void)std::system(command.c_str());
  }
}

std::optional<Window> window_of(Display* x, pid_t pid) {
  const Atom net_wm_pid = XInternAtom(x, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* value = nullptr;
      if (XGetWindowProperty(x, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                             &value) == Success &&
          value != nullptr) {
        // GDK's hidden leader window carries the pid too: the viewable one is the window.
        XWindowAttributes attributes;
        if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid &&
            XGetWindowAttributes(x, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
          found = children[i];
        }
        XFree(value);
      }
    }
    if (children) XFree(children);
  }
  return found;
}

void send_delete(Display* x, Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  XSendEvent(x, w, False, NoEventMask, &event);
  XFlush(x);
}

// Waits for `pid` to end; false at the deadline.
bool wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Two processes that keep the CPUs busy until they are killed.
std::vector<pid_t> start_hogs() {
  std::vector<pid_t> hogs;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (unsigned long n = 0;; ++n) __asm__ __volatile__("" : "+r"(n));
    }
    if (pid > 0) hogs.push_back(pid);
  }
  return hogs;
}

void stop_hogs(std::vector<pid_t>& hogs) {
  for (pid_t pid : hogs) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  hogs.clear();
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::max(2, std::atoi(argv[1])) : 500;
  signal(SIGPIPE, SIG_IGN);
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fprintf(stderr, "startup_stress: no X display (run under xvfb-run)\n");
    return 1;
  }
  Server server;
  if (!server.ok()) return 1;
  const testsupport::TempDir dir{"orvanel-stress"};
  // Stack dumps of hangs stay after the run.
  const std::filesystem::path dumps = std::filesystem::temp_directory_path() / "orvanel-stress-hangs";
  std::filesystem::remove_all(dumps);
  std::filesystem::create_directories(dumps);

  int hangs = 0, shown = 0;
  double longest_ms = 0;
  std::vector<pid_t> hogs;
  for (int i = 0; i < starts; ++i) {
    // The first half beside the hogs, the second half on one CPU.
    const bool pinned = i >= starts / 2;
    if (!pinned && hogs.empty()) hogs = start_hogs();
    if (pinned && !hogs.empty()) stop_hogs(hogs);

    // Each start has a data directory of its own; the previous start has
    // ended completely (its whole process group) before the next begins.
    const std::filesystem::path home = dir.path() / ("run-" + std::to_string(i));
    std::vector<std::string> command;
    if (pinned) command = {"/usr/bin/taskset", "-c", "0"};
    command.emplace_back(ORVANEL_BINARY);
    server.reset();
    // The previous start's instance has let go of the bus name: this one
    // would hand over to it otherwise.
    testsupport::wait_bus_name_free();
    const auto begun = Clock::now();
    const pid_t pid = testsupport::spawn_group(
        command, {{{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}}, "/dev/null"});
    if (pid <= 0) return 1;
    const char* mode = pinned ? "one CPU" : "two hogs";
    if (!server.wait_shown(std::chrono::duration_cast<std::chrono::seconds>(kShowDeadline))) {
      ++hangs;
      const auto dump = dumps / ("start-" + std::to_string(i) + ".txt");
      dump_stacks(pid, dump);
      std::printf("start %d (%s): no page after 30 s; stacks in %s\n", i, mode, dump.c_str());
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    } else {
      ++shown;
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
      longest_ms = std::max(longest_ms, ms);
      const auto w = window_of(x, pid);
      if (w) send_delete(x, *w);
      if (!w || !wait_exit(pid, kCloseDeadline)) {
        ++hangs;
        const auto dump = dumps / ("close-" + std::to_string(i) + ".txt");
        dump_stacks(pid, dump);
        std::printf("start %d (%s): did not end within 10 s of its close; stacks in %s\n", i, mode, dump.c_str());
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    // The engine's helpers of this start are gone too before the next.
    kill(-pid, SIGKILL);
    std::this_thread::sleep_for(100ms);
    std::filesystem::remove_all(home);
    if ((i + 1) % 50 == 0) {
      std::printf("  %d starts, %d hangs, longest start %.0f ms\n", i + 1, hangs, longest_ms);
      std::fflush(stdout);
    }
  }
  stop_hogs(hogs);
  XCloseDisplay(x);
  std::printf(
      "start-up stress: %d starts (%d beside two busy processes, %d on one CPU), %d pages shown, %d hangs, "
      "longest start to page %.0f ms\n",
      starts, starts / 2, starts - starts / 2, shown, hangs, longest_ms);
  if (hangs == 0) std::filesystem::remove_all(dumps);
  return hangs > 0 ? 1 : 0;
}
