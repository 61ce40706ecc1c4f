// Start-up benchmark: time from starting a program to its window being
// viewable, for Orvanel desktop (local variant) and for a plain GTK program
// that maps the same window and links nothing of WebKitGTK. Runs alternate;
// medians, every run's figure and the ratio are printed. Also reports the
// CPU time the program uses while it sits idle with its window open.
//
//   startup_window [ROUNDS]     (needs an X display; run under xvfb-run)
//   BENCH_COLD=1 drops the page cache before every run (root only).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../bench_support.hpp"
#include "bus_name.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Display* g_display = nullptr;

std::optional<pid_t> window_pid(Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<pid_t> pid;
  if (XGetWindowProperty(g_display, w, XInternAtom(g_display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

void send_delete(Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(g_display, "WM_DELETE_WINDOW", False));
  XSendEvent(g_display, w, False, NoEventMask, &event);
  XFlush(g_display);
}

long cpu_ticks(pid_t pid) {
  std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the command: state is field 3; utime and stime are 14 and 15.
  std::vector<std::string> fields;
  std::string field;
  for (char c : line.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (fields.size() < 13) return -1;
  return std::stol(fields[11]) + std::stol(fields[12]);
}

struct Run {
  double ms = -1;
  long idle_ticks = -1;
};

Run run_once(const std::string& program, const std::string& home, bool measure_idle) {
  if (bench::cold_runs() && !bench::drop_caches()) {
    std::fprintf(stderr, "startup_window: cannot drop the page cache (BENCH_COLD=1 needs root)\n");
    std::exit(1);
  }
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string s = *e;
    if (s.rfind("HOME=", 0) == 0 || s.rfind("XDG_DATA_HOME=", 0) == 0) continue;
    env_strings.push_back(s);
  }
  env_strings.push_back("HOME=" + home);
  env_strings.push_back("XDG_DATA_HOME=" + home + "/data");
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> command = bench::as_run({program});
  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // An earlier run's instance still holding the bus name would take this
  // launch over.
  testsupport::wait_bus_name_free();
  XSync(g_display, True);  // drop events of earlier runs
  Run run;
  pid_t pid = 0;
  const auto start = Clock::now();
  // taskset, when it leads, runs the program in its own process: the pid is the program's.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return run;

  std::optional<Window> mapped;
  const auto deadline = start + 30s;
  while (!mapped && Clock::now() < deadline) {
    while (XPending(g_display) > 0) {
      XEvent event;
      XNextEvent(g_display, &event);
      // No window manager here: a top-level window is viewable once mapped.
      if (event.type == MapNotify && window_pid(event.xmap.window) == pid) {
        run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        mapped = event.xmap.window;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(g_display, *mapped, &attributes) == 0 || attributes.map_state != IsViewable) {
          run.ms = -1;
        }
        break;
      }
    }
    if (!mapped) {
      pollfd fd{ConnectionNumber(g_display), POLLIN, 0};
      poll(&fd, 1, 50);
    }
  }
  if (mapped && measure_idle) {
    std::this_thread::sleep_for(4s);  // let start-up work (the web view's first load) settle
    const long before = cpu_ticks(pid);
    std::this_thread::sleep_for(5s);
    run.idle_ticks = cpu_ticks(pid) - before;
  }
  if (mapped) send_delete(*mapped);
  int status = 0;
  const auto exit_deadline = Clock::now() + 10s;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= exit_deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  g_display = XOpenDisplay(nullptr);
  if (g_display == nullptr) {
    std::fprintf(stderr, "startup_window: no X display (run under xvfb-run)\n");
    return 1;
  }
  XSelectInput(g_display, DefaultRootWindow(g_display), SubstructureNotifyMask);

  char pattern[] = "/tmp/orvanel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string home = pattern;

  const std::string load_at_start = bench::load_average();
  const std::string program = bench::program_under_test(ORVANEL_BINARY);
  // One warm-up of each, unmeasured: first runs pay for cold caches.
  run_once(program, home, false);
  run_once(BASELINE_BINARY, home, false);

  std::vector<double> ours, baseline;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    // Alternate which one goes first so that drift hits both alike.
    for (int k = 0; k < 2; ++k) {
      const bool orvanel = (i + k) % 2 == 0;
      const Run r = run_once(orvanel ? program : BASELINE_BINARY, home, false);
      if (r.ms < 0) {
        ++failures;
        continue;
      }
      (orvanel ? ours : baseline).push_back(r.ms);
    }
  }
  const Run idle = run_once(program, home, true);
  std::filesystem::remove_all(home);

  const double m_ours = bench::median(ours);
  const double m_base = bench::median(baseline);
  std::printf("start-up to window viewable, %d alternated rounds%s%s (load %s at the start, %s at the end)\n", rounds,
              bench::cold_runs() ? ", page cache dropped before every run" : "",
              bench::pinned_runs() ? ", both pinned to one CPU" : "", load_at_start.c_str(),
              bench::load_average().c_str());
  std::printf("  %s\n", program.c_str());
  std::printf("  orvanel-desktop-local  median %8.2f ms  (%zu runs)\n", m_ours, ours.size());
  std::printf("  plain GTK window       median %8.2f ms  (%zu runs)\n", m_base, baseline.size());
  std::printf("  ratio ours/plain GTK   %.3f   (goal <= 1.15)\n", m_ours / m_base);
  bench::print_runs("orvanel-desktop-local", ours);
  bench::print_runs("plain GTK window", baseline);
  std::printf("idle with the window open: %ld CPU ticks in 5 s (%ld ticks a second)\n", idle.idle_ticks,
              sysconf(_SC_CLK_TCK));
  if (failures > 0) std::printf("%d runs showed no viewable window within 30 s\n", failures);
  XCloseDisplay(g_display);
  return failures > 0 ? 1 : 0;
}
