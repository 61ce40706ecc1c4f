// Bridge soak: the program under sustained and heavy page requests.
//
// 1. For each transport (the `ipc` custom scheme; posted messages, forced by
//    a content-security policy that blocks `ipc:` fetches) a page fires
//    100,000 refused invokes with 1,000 in flight, after a warm-up. The page
//    checks that every promise settles exactly once with the exact refusal
//    text; this program reads the program's resident memory after the
//    warm-up and after the run, and its open file descriptors after each
//    half of the run, each once their count is steady.
// 2. A page posts a 100 MB body to `ipc://` (through invoke) and to
//    `shell://`. Meanwhile this program pings the window the X11 way
//    (_NET_WM_PING, which GDK answers from the main loop) every 2 ms: the
//    longest wait for an answer is the longest main-loop stall. Resident
//    memory is read before and after. The same page runs against a floor, a
//    bare view whose schemes take the body on a GIO worker and then answer,
//    to tell the engine's own stall from the program's. (A floor that answers
//    without taking the body is not one: the engine then often skips moving
//    the body at all.)
//
// 3. A page sends 40 requests of 16 MiB each to `ipc://` with a wrong invoke
//    key, which get no answer, and again with no key, which are answered at
//    once: the program's resident memory afterwards must be within 50 MB of
//    the answered case.
//
// Prints the figures and a verdict per check; exits 1 when a check fails.
//
//   bridge_soak [scheme] [posted] [held] [bodies]
//                                           (all four when none is named;
//                                            BODY_ROUNDS runs of the bodies,
//                                            default 5; needs an X display and a
//                                            session bus; uses port 47800)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bus_name.hpp"
#include "median.hpp"
#include "process_group.hpp"
#include "server_thread.hpp"

namespace {

using testsupport::median;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kPort = 47800;
constexpr const char* kRefusal = "Command plugin:window|set_title not allowed by ACL";
// Blocks fetches to `ipc:` but lets the page talk to its own origin.
constexpr const char* kBlockingPolicy = "connect-src 'self'";

// The soak page: `measure(name)` has this program read the program's memory
// and descriptors while the page waits; the result goes to /result.
const char* const kSoakPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>soak</title></head>
<body><script>
const REFUSAL = "Command plugin:window|set_title not allowed by ACL";
const WARM_UP = 20000, CALLS = 100000, IN_FLIGHT = 1000;
const internals = window.__SHELL_INTERNALS__;
let warnings = 0;
const warn = console.warn;
console.warn = (...args) => { warnings += 1; warn.apply(console, args); };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const measure = (name) => fetch("/measure/" + name, { method: "POST" });

// Runs `total` refused invokes, `IN_FLIGHT` at a time. A call whose callback
// ids were already registered (ids are random 32-bit numbers, not checked for
// collisions) is counted apart: its answer can settle the other promise.
function calls(total) {
  return new Promise((done) => {
    const settled = new Uint8Array(total);
    let started = 0, finished = 0, refused = 0, wrong = 0, resolved = 0, collisions = 0, sample = "";
    let lastProgress = performance.now(), lastFinished = 0;
    const begin = performance.now();
    const report = () => {
      clearInterval(watchdog);
      let once = 0, more = 0;
      for (const n of settled) { if (n === 1) once += 1; else if (n > 1) more += 1; }
      done({ total, seconds: (performance.now() - begin) / 1000, once, more, pending: total - finished,
             refused, wrong, resolved, collisions, sample });
    };
    // Gives up when nothing settles for 20 s: the rest are pending.
    const watchdog = setInterval(() => {
      if (finished !== lastFinished) { lastFinished = finished; lastProgress = performance.now(); }
      else if (performance.now() - lastProgress > 20000) report();
    }, 1000);
    const start = () => {
      const i = started++;
      const before = internals.callbacks.size;
      const promise = internals.invoke("plugin:window|set_title", { title: "soak" });
      if (internals.callbacks.size !== before + 2) collisions += 1;
      promise.then(() => { resolved += 1; },
                   (e) => { if (e === REFUSAL) refused += 1; else { wrong += 1; sample = String(e); } })
        .finally(() => {
          settled[i] += 1;
          finished += 1;
          if (started < total) start();
          else if (finished === total) report();
        });
    };
    for (let k = 0; k < Math.min(IN_FLIGHT, total); k++) start();
  });
}

async function run() {
  const warm = await calls(WARM_UP);
  await sleep(1000);
  await measure("warm");
  // The warm-up may warn once per request in flight when the first fetches
  // fail over to posted messages; from here on nothing may warn.
  warnings = 0;
  // Two halves: the second is measured against the first, so that what the
  // engine opens once, whenever that is, is not taken for growth.
  const first = await calls(CALLS / 2);
  await sleep(1000);
  await measure("half");
  const second = await calls(CALLS / 2);
  const soak = {};
  for (const key of Object.keys(first)) {
    soak[key] = key === "sample" ? first.sample || second.sample : first[key] + second[key];
  }
  // Late or doubled answers would show up as warnings about unknown callbacks.
  await sleep(1000);
  await measure("after");
  fetch("/result", { method: "POST", body: JSON.stringify({ warm, soak, warnings, left: internals.callbacks.size }) });
}
window.addEventListener("load", () => setTimeout(run, 500));
</script></body></html>)";

// The heavy-body page: 100 MB to each scheme, one after the other, bracketed
// by marks that time-stamp the windows in which stalls are measured.
const char* const kBodyPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>bodies</title></head>
<body><script>
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mark = (name) => fetch("/mark/" + name, { method: "POST" });
async function run() {
  await sleep(1000);
  await fetch("/measure/before", { method: "POST" });
  let body = new Uint8Array(100 * 1024 * 1024);
  for (let i = 0; i < body.length; i += 4096) body[i] = i & 0xff;
  const result = {};

  await mark("ipc-start");
  let t = performance.now();
  try {
    await window.__SHELL_INTERNALS__.invoke("plugin:window|set_title", body);
    result.ipc = "resolved";
  } catch (e) {
    result.ipc = String(e);
  }
  result.ipcMs = performance.now() - t;
  await mark("ipc-end");

  await mark("shell-start");
  t = performance.now();
  try {
    const response = await fetch("shell://localhost/upload", { method: "POST", body });
    result.shell = response.status + " " + (await response.text());
  } catch (e) {
    result.shell = "failed: " + e;
  }
  result.shellMs = performance.now() - t;
  await mark("shell-end");

  body = null;
  await sleep(3000);
  await fetch("/measure/after", { method: "POST" });
  fetch("/result", { method: "POST", body: JSON.stringify(result) });
}
window.addEventListener("load", run);
</script></body></html>)";

// Large requests that get no answer (a wrong invoke key, every other header
// as the bridge sends them) against the same requests without a key, which
// are answered at once: the program must not keep what it holds back.
// WRONG_KEY is put in front by held_page().
const char* const kHeldPageBody = R"(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function run() {
  await sleep(1000);
  await fetch("/measure/before", { method: "POST" });
  // A JSON string: a well-formed request but for its key.
  const body = JSON.stringify("x".repeat(16 * 1024 * 1024 - 2));
  const headers = { "Content-Type": "application/json", "Shell-Callback": "1", "Shell-Error": "2" };
  if (WRONG_KEY) headers["Shell-Invoke-Key"] = "not-the-key-00000000";
  const outcomes = { answered: 0, failed: 0, pending: 0 };
  const sent = [];
  for (let i = 0; i < 40; i++) {
    sent.push(fetch("ipc://localhost/greet", { method: "POST", headers, body })
      .then(() => "answered", () => "failed"));
  }
  const timeout = sleep(30000).then(() => "pending");
  for (const outcome of await Promise.all(sent.map((p) => Promise.race([p, timeout])))) outcomes[outcome] += 1;
  await sleep(3000);
  await fetch("/measure/after", { method: "POST" });
  fetch("/result", { method: "POST", body: JSON.stringify(outcomes) });
}
window.addEventListener("load", run);
</script></body></html>)";

const std::string& held_page(bool wrong_key) {
  static const std::string head = R"(<!doctype html><html><head><meta charset="utf-8"><title>held</title></head>
<body><script>const WRONG_KEY = )";
  static const std::string wrong = head + "true;" + kHeldPageBody;
  static const std::string none = head + "false;" + kHeldPageBody;
  return wrong_key ? wrong : none;
}

struct Reading {
  double rss_mib = 0;
  double peak_mib = 0;
  int fds = 0;
};

// VmRSS and VmHWM of a process, in MiB.
Reading read_process(pid_t pid) {
  Reading reading;
  std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) reading.rss_mib = std::atof(line.c_str() + 6) / 1024.0;
    if (line.starts_with("VmHWM:")) reading.peak_mib = std::atof(line.c_str() + 6) / 1024.0;
  }
  if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++reading.fds;
    }
    closedir(dir);
  }
  return reading;
}

// A reading once the program's open descriptors have stopped changing. The
// engine opens a few files once, some seconds after start (its memory-pressure
// monitor reads /proc and the cgroup's memory files), and keeps them: a count
// taken while that happens would look like a leak. A real leak keeps growing
// while the page waits, so it still shows, and the wait ends at 20 s anyway.
Reading read_steady(pid_t pid) {
  constexpr int kSameReadings = 5;  // 2 s without a change
  Reading reading = read_process(pid);
  int same = 1;
  for (const auto deadline = Clock::now() + 20s; same < kSameReadings && Clock::now() < deadline;) {
    std::this_thread::sleep_for(500ms);
    const Reading next = read_process(pid);
    same = next.fds == reading.fds ? same + 1 : 1;
    reading = next;
  }
  return reading;
}

// The page server, on its own thread and main context.
class Server {
 public:
  Server() : listener_{{kPort}, SOUP_SERVER_LISTEN_IPV4_ONLY, on_request, this} {
    if (!listener_.ok()) std::fprintf(stderr, "soak: %s\n", listener_.problem().c_str());
  }
  bool ok() const { return listener_.ok(); }

  // Serves `page` (with the blocking policy or not) to the program `pid`
  // from now on and forgets what the last run reported.
  void prepare(const char* page, bool blocking) {
    std::lock_guard lock{mutex_};
    page_ = page;
    blocking_ = blocking;
    result_.reset();
    readings_.clear();
    marks_.clear();
  }
  void set_pid(pid_t pid) { pid_ = pid; }

  std::optional<std::string> wait_result(std::chrono::seconds timeout) {
    std::unique_lock lock{mutex_};
    changed_.wait_for(lock, timeout, [&] { return result_.has_value(); });
    return result_;
  }
  std::map<std::string, Reading> readings() {
    std::lock_guard lock{mutex_};
    return readings_;
  }
  std::map<std::string, Clock::time_point> marks() {
    std::lock_guard lock{mutex_};
    return marks_;
  }

 private:
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path_text, GHashTable*,
                         gpointer data) noexcept {
    auto* self = static_cast<Server*>(data);
    const std::string path = path_text;
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_server_message_set_status(msg, 200, nullptr);
    if (path == "/result") {
      std::string body = testsupport::request_body(msg);
      {
        std::lock_guard lock{self->mutex_};
        self->result_ = std::move(body);
      }
      self->changed_.notify_all();
    } else if (path.starts_with("/measure/")) {
      // Read while the page waits for this answer.
      const Reading reading = read_steady(self->pid_.load());
      std::lock_guard lock{self->mutex_};
      self->readings_[path.substr(9)] = reading;
    } else if (path.starts_with("/mark/")) {
      std::lock_guard lock{self->mutex_};
      self->marks_[path.substr(6)] = Clock::now();
    } else {
      const char* page = nullptr;
      bool blocking = false;
      {
        std::lock_guard lock{self->mutex_};
        page = self->page_;
        blocking = self->blocking_;
      }
      if (blocking) soup_message_headers_append(headers, "Content-Security-Policy", kBlockingPolicy);
      soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, page,
                                       std::char_traits<char>::length(page));
      return;
    }
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
  }

  std::atomic<pid_t> pid_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  const char* page_ = "";
  bool blocking_ = false;
  std::optional<std::string> result_;
  std::map<std::string, Reading> readings_;
  std::map<std::string, Clock::time_point> marks_;
  // Last: it stops answering before the state it answers from goes.
  testsupport::ServerThread listener_;
};

// Pings the program's top-level window every 2 ms with _NET_WM_PING, which
// GDK answers from the main loop by sending the message on to the root
// window, and keeps each answer's wait.
class Pinger {
 public:
  explicit Pinger(pid_t pid) : pid_{pid}, thread_{[this] { run(); }} {}
  ~Pinger() {
    stop_ = true;
    thread_.join();
  }

  struct Sample {
    Clock::time_point sent;
    std::chrono::microseconds wait;
  };
  // The longest wait of the pings sent in [from, to); nullopt without answers.
  std::optional<std::chrono::microseconds> longest(Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock{mutex_};
    std::optional<std::chrono::microseconds> worst;
    for (const auto& s : samples_) {
      if (s.sent >= from && s.sent < to && (!worst || s.wait > *worst)) worst = s.wait;
    }
    return worst;
  }
  // Pings still unanswered (sent before `before`).
  std::size_t unanswered(Clock::time_point before) {
    std::lock_guard lock{mutex_};
    return std::count_if(sent_.begin(), sent_.end(), [&](const auto& p) { return p.second < before; });
  }
  bool found_window() const { return window_ != 0; }

 private:
  void run() {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return;
    const Window root = DefaultRootWindow(x);
    const Atom net_wm_pid = XInternAtom(x, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
    XSelectInput(x, root, SubstructureNotifyMask);

    // The program's window carries its process id.
    while (!stop_ && window_ == 0) {
      Window root_return = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(x, root, &root_return, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && window_ == 0; ++i) {
          Atom type = 0;
          int format = 0;
          unsigned long items = 0, left = 0;
          unsigned char* value = nullptr;
          if (XGetWindowProperty(x, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                                 &value) == Success &&
              value != nullptr) {
            if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid_) {
              window_ = children[i];
            }
            XFree(value);
          }
        }
        if (children) XFree(children);
      }
      if (window_ == 0) std::this_thread::sleep_for(50ms);
    }

    long sequence = 0;
    auto next_ping = Clock::now();
    while (!stop_) {
      const auto now = Clock::now();
      if (now >= next_ping) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = ++sequence;
        event.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(x, window_, False, NoEventMask, &event);
        XFlush(x);
        std::lock_guard lock{mutex_};
        sent_[sequence] = now;
        next_ping = now + 2ms;
      }
      pollfd fd{ConnectionNumber(x), POLLIN, 0};
      poll(&fd, 1, 1);
      while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type != ClientMessage || static_cast<Atom>(event.xclient.data.l[0]) != ping) continue;
        const auto answered = Clock::now();
        std::lock_guard lock{mutex_};
        const auto found = sent_.find(event.xclient.data.l[1]);
        if (found == sent_.end()) continue;
        samples_.push_back(
            {found->second, std::chrono::duration_cast<std::chrono::microseconds>(answered - found->second)});
        sent_.erase(found);
      }
    }
    XCloseDisplay(x);
  }

  pid_t pid_;
  std::atomic<bool> stop_{false};
  std::atomic<Window> window_{0};
  std::mutex mutex_;
  std::map<long, Clock::time_point> sent_;
  std::vector<Sample> samples_;
  std::thread thread_;
};

// The program's standard error goes to `log`.
pid_t spawn(const std::vector<std::string>& command, const std::map<std::string, std::string>& env,
            const std::string& log) {
  // An earlier run's instance still holding the bus name would take this
  // launch over.
  testsupport::wait_bus_name_free();
  return testsupport::spawn_group(command, {{env.begin(), env.end()}, log});
}

void stop(pid_t pid) {
  kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::this_thread::sleep_for(300ms);  // let the killed children go
}

bool verdict(bool ok, const std::string& what) {
  std::printf("  %-4s %s\n", ok ? "ok" : "FAIL", what.c_str());
  return ok;
}

// One soak run on one transport; false when a check failed.
bool soak(Server& server, bool posted, const std::map<std::string, std::string>& env, const std::string& log) {
  const char* name = posted ? "posted messages" : "custom scheme";
  server.prepare(kSoakPage, posted);
  const pid_t pid = spawn({ORVANEL_BINARY}, env, log);
  server.set_pid(pid);
  const auto result = server.wait_result(600s);
  stop(pid);
  std::printf("%s: 100000 refused invokes, 1000 in flight\n", name);
  if (!result) return verdict(false, "the page did not report (program log: " + log + ")");

  const auto page = nlohmann::json::parse(*result);
  const auto& run = page["soak"];
  const auto readings = server.readings();
  const Reading warm = readings.count("warm") ? readings.at("warm") : Reading{};
  const Reading half = readings.count("half") ? readings.at("half") : Reading{};
  const Reading after = readings.count("after") ? readings.at("after") : Reading{};
  const int total = run["total"];
  const int collisions = run["collisions"];
  const double seconds = run["seconds"];
  std::printf("  %.0f calls/s (%.1f s)\n", total / seconds, seconds);
  std::printf(
      "  program RSS after warm-up %.1f MiB, after the run %.1f MiB (%+.2f %%); open descriptors %d after warm-up, %d "
      "after half the run, %d after it\n",
      warm.rss_mib, after.rss_mib, (after.rss_mib / warm.rss_mib - 1) * 100, warm.fds, half.fds, after.fds);
  std::printf(
      "  page: %d settled once, %d more than once, %d pending, %d refused with the exact text, %d other "
      "rejections%s, %d resolved; %d callback-id collisions; %d console warnings; %d callbacks left\n",
      static_cast<int>(run["once"]), static_cast<int>(run["more"]), static_cast<int>(run["pending"]),
      static_cast<int>(run["refused"]), static_cast<int>(run["wrong"]),
      run["sample"].get<std::string>().empty() ? "" : (" (" + run["sample"].get<std::string>() + ")").c_str(),
      static_cast<int>(run["resolved"]), collisions, static_cast<int>(page["warnings"]),
      static_cast<int>(page["left"]));

  // A collision of random callback ids makes one promise wait for ever and
  // one answer find no callback (a warning); anything beyond that is ours.
  bool ok = true;
  ok &= verdict(run["once"] == total - collisions && run["more"] == 0 && run["pending"] == collisions,
                "every promise settled exactly once (but for id collisions)");
  ok &= verdict(run["refused"] == total - collisions && run["wrong"] == 0 && run["resolved"] == 0,
                "every settlement was the exact refusal");
  ok &= verdict(page["warnings"] == collisions, "no answer came twice or late");
  ok &=
      verdict(warm.rss_mib > 0 && after.rss_mib <= warm.rss_mib * 1.05, "resident memory within 5 % of after warm-up");
  ok &= verdict(half.fds > 0 && after.fds <= half.fds, "open descriptors did not grow over the second half");
  return ok;
}

struct BodyRun {
  bool reported = false;
  std::string ipc, shell;                                    // the answers the page got
  double ipc_ms = 0, shell_ms = 0;                           // how long the page waited for them
  std::optional<double> ipc_stall, shell_stall, idle_stall;  // longest main-loop stalls, ms
  std::size_t lost_pings = 0;
  Reading before, after;
};

// One run of the body page against `command`.
BodyRun run_bodies(Server& server, const std::vector<std::string>& command,
                   const std::map<std::string, std::string>& env, const std::string& log) {
  server.prepare(kBodyPage, false);
  const pid_t pid = spawn(command, env, log);
  server.set_pid(pid);
  BodyRun run;
  std::optional<std::string> result;
  {
    Pinger pinger{pid};
    result = server.wait_result(300s);
    std::this_thread::sleep_for(200ms);  // answers to the last pings
    const auto marks = server.marks();
    auto ms = [](const std::optional<std::chrono::microseconds>& d) -> std::optional<double> {
      if (!d) return std::nullopt;
      return d->count() / 1000.0;
    };
    if (marks.size() == 4) {
      run.idle_stall = ms(pinger.longest(marks.at("ipc-start") - 500ms, marks.at("ipc-start")));
      run.ipc_stall = ms(pinger.longest(marks.at("ipc-start"), marks.at("ipc-end")));
      run.shell_stall = ms(pinger.longest(marks.at("shell-start"), marks.at("shell-end")));
      run.lost_pings = pinger.unanswered(marks.at("shell-end"));
    }
  }
  stop(pid);
  if (!result) return run;
  const auto page = nlohmann::json::parse(*result, nullptr, false);
  if (!page.is_object()) return run;
  run.reported = true;
  run.ipc = page.value("ipc", "");
  run.shell = page.value("shell", "");
  run.ipc_ms = page.value("ipcMs", 0.0);
  run.shell_ms = page.value("shellMs", 0.0);
  const auto readings = server.readings();
  if (readings.count("before")) run.before = readings.at("before");
  if (readings.count("after")) run.after = readings.at("after");
  return run;
}

// The program against the floor, alternately, `rounds` times each.
bool bodies(Server& server, const std::map<std::string, std::string>& env, const std::filesystem::path& root,
            int rounds) {
  const std::string url = "http://127.0.0.1:" + std::to_string(kPort) + "/app/";
  std::vector<BodyRun> ours, floor;
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(run_bodies(server, {ORVANEL_BINARY}, env, (root / "bodies.log").string()));
    floor.push_back(run_bodies(server, {FLOOR_BINARY, url}, env, (root / "floor.log").string()));
  }
  std::printf(
      "100 MB request bodies (%d runs each of the program and of a bare WebKitGTK view whose schemes answer "
      "after taking the body on a worker)\n",
      rounds);
  bool ok = true;
  std::vector<double> ours_ipc, ours_shell, floor_ipc, floor_shell;
  auto text = [](const std::optional<double>& v) { return v ? std::to_string(static_cast<int>(*v + 0.5)) : "?"; };
  for (const auto* runs : {&ours, &floor}) {
    const bool mine = runs == &ours;
    for (const auto& run : *runs) {
      if (!run.reported || !run.ipc_stall || !run.shell_stall) {
        ok &= verdict(
            false, std::string{mine ? "the program" : "the floor"} + " did not report (logs in " + root.string() + ")");
        continue;
      }
      (mine ? ours_ipc : floor_ipc).push_back(*run.ipc_stall);
      (mine ? ours_shell : floor_shell).push_back(*run.shell_stall);
      std::printf(
          "  %-7s longest stall: ipc:// %4s ms (answer after %4.0f ms), shell:// %4s ms (answer after "
          "%4.0f ms), idle %3s ms; pings lost %zu",
          mine ? "orvanel" : "floor", text(run.ipc_stall).c_str(), run.ipc_ms, text(run.shell_stall).c_str(),
          run.shell_ms, text(run.idle_stall).c_str(), run.lost_pings);
      if (mine) {
        std::printf("; RSS before %.1f MiB, after %.1f MiB (%+.1f %%), peak %.1f MiB", run.before.rss_mib,
                    run.after.rss_mib, (run.after.rss_mib / run.before.rss_mib - 1) * 100, run.after.peak_mib);
      }
      std::printf("\n");
    }
  }
  for (const auto& run : ours) {
    if (!run.reported) continue;
    ok &= verdict(run.ipc == kRefusal && run.shell == "500 asset not found: upload",
                  "the program answered: \"" + run.ipc + "\", \"" + run.shell + "\"");
    ok &= verdict(run.before.rss_mib > 0 && run.after.rss_mib <= run.before.rss_mib * 1.05,
                  "resident memory returned within 5 %");
  }
  if (ours_ipc.empty() || floor_ipc.empty()) return verdict(false, "stalls measured");
  const double oi = median(ours_ipc), os = median(ours_shell), fi = median(floor_ipc), fs = median(floor_shell);
  std::printf(
      "  median longest stall: ipc:// orvanel %.0f ms, floor %.0f ms; shell:// orvanel %.0f ms, floor %.0f ms\n", oi,
      fi, os, fs);
  // A frame is 16.7 ms: reading the body may add less than two to what the
  // engine itself stalls.
  ok &= verdict(oi < fi + 33 && os < fs + 33, "reading a body adds no stall of two frames or more to the engine's own");
  return ok;
}

// The held-request page with and without the key header, alternately.
bool held(Server& server, const std::map<std::string, std::string>& env, const std::filesystem::path& root) {
  std::printf("40 requests of 16 MiB each to ipc://, a wrong invoke key against none (answered at once)\n");
  bool ok = true;
  std::map<bool, Reading> after;
  for (const bool wrong_key : {false, true}) {
    server.prepare(held_page(wrong_key).c_str(), false);
    const pid_t pid = spawn({ORVANEL_BINARY}, env, (root / "held.log").string());
    server.set_pid(pid);
    const auto result = server.wait_result(300s);
    stop(pid);
    const auto readings = server.readings();
    const char* name = wrong_key ? "wrong key" : "no key";
    if (!result || !readings.count("before") || !readings.count("after")) {
      ok &= verdict(false, std::string{name} + ": the page did not report (program log in " + root.string() + ")");
      continue;
    }
    after[wrong_key] = readings.at("after");
    std::printf("  %-9s requests %s; RSS before %.1f MiB, after %.1f MiB, peak %.1f MiB\n", name, result->c_str(),
                readings.at("before").rss_mib, readings.at("after").rss_mib, readings.at("after").peak_mib);
  }
  if (after.size() == 2) {
    ok &= verdict(after[true].rss_mib <= after[false].rss_mib + 50,
                  "held requests leave resident memory within 50 MB of the answered ones");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Server server;
  if (!server.ok()) return 1;
  char pattern[] = "/tmp/orvanel-soak-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path root = pattern;
  const std::map<std::string, std::string> env{{"HOME", (root / "home").string()},
                                               {"XDG_DATA_HOME", (root / "data").string()}};
  const std::vector<std::string> named(argv + 1, argv + argc);
  auto wanted = [&](const char* part) { return named.empty() || std::count(named.begin(), named.end(), part) > 0; };
  bool ok = true;
  if (wanted("scheme")) ok &= soak(server, false, env, (root / "scheme.log").string());
  if (wanted("posted")) ok &= soak(server, true, env, (root / "posted.log").string());
  if (wanted("held")) ok &= held(server, env, root);
  if (wanted("bodies"))
    ok &= bodies(server, env, root,
                 std::max(1, std::atoi(std::getenv("BODY_ROUNDS") ? std::getenv("BODY_ROUNDS") : "5")));
  if (ok) std::filesystem::remove_all(root);
  return ok ? 0 : 1;
}
