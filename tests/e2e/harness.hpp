#pragma once

// The end-to-end harness: the program under test started and looked at from
// outside (its windows through X11, its processes through /proc), pages
// served to it from the test process, and the ways a test waits for what
// those pages report. The program's local variant loads
// http://127.0.0.1:47800/app/; a second origin on localhost:47801 stands for
// a remote site. Every wait has a deadline. What the benchmarks and unit
// tests share with it is in tests/support.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.hpp"
#include "process_tree.hpp"
#include "settings_portal.hpp"
#include "temp_dir.hpp"

namespace e2e {

using testsupport::Clock;
using testsupport::describe;
using testsupport::exited_with;
using testsupport::LaunchOptions;
using testsupport::Process;
using namespace std::chrono_literals;

// A fresh directory under /tmp (or `base`), removed with everything in it.
class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir{"orvanel-e2e"} {}
  explicit TempDir(const std::string& base) : testsupport::TempDir{"orvanel-e2e", base} {}
};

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
    // A key the tests press is held only between their press and release:
    // on a busy machine those can be further apart than the server's
    // repeat delay, which would type it again.
    XAutoRepeatOff(display_);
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

inline constexpr unsigned kAppPort = 47800;
inline constexpr unsigned kRemotePort = 47801;
inline constexpr const char* kAppOrigin = "http://127.0.0.1:47800";
inline constexpr const char* kRemoteOrigin = "http://localhost:47801";

// How long a test waits for a page's report, and for the program to end once
// asked to: generous, for a machine under load.
inline constexpr auto kReport = std::chrono::seconds(30);
inline constexpr auto kExit = std::chrono::seconds(15);

// The program's data folder under XDG_DATA_HOME.
inline constexpr const char* kDataDir = "com.kestrandllc.orvanel";

struct HttpExchange {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  unsigned port = 0;
};

struct HttpReply {
  unsigned status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A libsoup server on its own thread and main context, answering both ports.
// Pages report with `POST /report/<name>` (the script `report(name, value)`
// that every page served through page() has); reports are kept in order.
class TestServer {
 public:
  using Handler = std::function<HttpReply(const HttpExchange&)>;

  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // An HTML page at `path` (both ports) with the report helper put before `body`.
  void page(const std::string& path, const std::string& body);
  // Any answer at `path`, computed per request on the server thread.
  void handle(const std::string& path, Handler handler);

  // The first report `name` not yet taken, or nothing at the deadline.
  std::optional<std::string> wait_report(const std::string& name, std::chrono::milliseconds timeout);
  // Every request seen for `path`, in order.
  std::vector<HttpExchange> requests(const std::string& path);
  // True when a request for `path` arrives before the deadline.
  bool wait_request(const std::string& path, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The page-side helper: `report(name, value)` posts value (strings as they
// are, everything else as JSON) to the server.
extern const char* const kReportScript;

// A compositor or bus daemon: in a process group of its own that ends with
// it, killed with the test process should that die first, holding none of
// the test's descriptors, its standard error in `log` when given.
class Daemon {
 public:
  Daemon(const std::string& program, const std::vector<std::string>& args,
         const std::map<std::string, std::optional<std::string>>& env, const std::filesystem::path& log = {});
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  bool running();
  std::optional<int> status() const { return status_; }
  void signal(int sig) const { kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A runtime directory as Wayland and D-Bus want it: private to its owner (mode 0700).
class RuntimeDir {
 public:
  RuntimeDir();
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// A session bus of its own (dbus-daemon --session). Every test process has
// one, started before its test and named in DBUS_SESSION_BUS_ADDRESS, so
// that everything the test starts meets only what the test starts; a test
// that wants two sessions makes another.
class SessionBus {
 public:
  SessionBus();
  const std::string& address() const { return address_; }
  // The environment of a launch on this bus.
  std::map<std::string, std::optional<std::string>> env() const { return {{"DBUS_SESSION_BUS_ADDRESS", address_}}; }

 private:
  RuntimeDir runtime_;
  std::string address_;
  std::optional<Daemon> daemon_;
};

// The program, started on its own temporary home and data directories and
// killed at the end if still running. It is started once no other instance
// holds the program's name on its session bus (one that was just closed or
// killed may still hold it for a moment), so that it runs on its own.
class App {
 public:
  explicit App(const TempDir& home, std::map<std::string, std::optional<std::string>> env = {},
               bool capture_stderr = false);
  Process& process() { return process_; }
  // The program's mapped top-level window.
  std::optional<Window> window(const XConnection& x, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Closes the window as the window manager's close button does and waits for the exit.
  std::optional<int> close(const XConnection& x, std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  Process process_;
};

using testsupport::children_of;
// Whether `name` is one of the web engine's own processes.
inline bool is_web_process(const std::string& name) { return name.starts_with("WebKit"); }
// Whether the process has a library whose file name starts with `name` mapped.
bool maps_library(pid_t pid, const std::string& name);
// What the process's open descriptors name (as /proc shows them).
std::vector<std::string> open_files_of(pid_t pid);

// The persistent cookies in the program's SQLite cookie store at `database`,
// as "name=value" by "domain path name", read as the engine would read them.
std::map<std::string, std::string> stored_cookies(const std::filesystem::path& database);

// Where a window's top-left corner is on the root window.
std::pair<int, int> window_origin_on_screen(const XConnection& x, Window w);

// Moves the pointer to (x, y) on the root window and presses then releases
// `button`, with XTest.
void click_button(const XConnection& x, int root_x, int root_y, unsigned button);
// The same, twice, as one double click: both presses and releases are sent
// together, so that the X server stamps them within a few milliseconds of
// each other, well inside the double-click time however busy the machine.
void double_click_button(const XConnection& x, int root_x, int root_y, unsigned button);

// The page-side half of LinkClicks: once the page has loaded, reports
// "links", each link's id with a point inside it.
extern const char* const kLinkPositionsScript;

// The user clicking a page's links by id, once the page (running
// kLinkPositionsScript) has said where they are on the program's window.
class LinkClicks {
 public:
  LinkClicks(TestServer& server, App& app, const XConnection& x);
  // Each click its own gesture: never two close enough to be a double click.
  void click(const std::string& id, unsigned button = 1) const;

 private:
  const XConnection& x_;
  std::map<std::string, std::pair<int, int>> positions_;
  std::pair<int, int> origin_;
};

// Gives the keyboard focus to the window `w`, as a window manager would on a
// click, and lets the program hear of it.
void focus_window(const XConnection& x, Window w);

// Presses `modifiers`, taps `key` and lets go again, with XTest, to whatever
// window has the keyboard focus.
void press_keys(const XConnection& x, std::initializer_list<KeySym> modifiers, KeySym key);
// Types `text` (printable ASCII) key by key, Shift where a character needs it.
void type_text(const XConnection& x, const std::string& text);

// A small RIFF/WAVE file: `seconds` of a 440 Hz tone, 16-bit mono 8 kHz.
std::string tone_wav(double seconds);

// An HTTP client call with a deadline; nothing when no answer came in time.
struct ClientReply {
  unsigned status = 0;
  std::string body;
};
std::optional<ClientReply> http_request(const std::string& method, const std::string& url, const std::string& json_body,
                                        std::chrono::seconds timeout);

// A server on the application's port that takes every connection and closes
// it at once: each try of the application's address fails as the network
// fails, and is counted.
class ClosingServer {
 public:
  ClosingServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kAppPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0;
    thread_ = std::thread{[this] {
      for (;;) {
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        ++connections_;
        close(client);
      }
    }};
  }
  ~ClosingServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  bool listening() const { return listening_; }
  int connections() const { return connections_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A free TCP port on the loopback interface.
unsigned free_port();

// The stand-in settings portal.
using testsupport::emit_color_scheme;
using testsupport::launch_portal;

}  // namespace e2e

namespace e2e {

// A program started in a process group of its own; the whole group (the
// program and everything it started) is killed and reaped at the end.
class ProcessGroup {
 public:
  ProcessGroup(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::optional<std::string>>& env);
  ~ProcessGroup();
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace e2e

namespace e2e {

// Debian's WebKitWebDriver on a free port, started with the program's
// automation variable set to `automation` (nullopt: unset); a new session
// runs the local variant.
class WebDriver {
 public:
  WebDriver(const TempDir& home, std::optional<std::string> automation);
  // Waits until the driver answers its status endpoint.
  bool ready() const;
  // A new session running the program; the reply's JSON (nothing when no answer came).
  std::optional<nlohmann::json> new_session(std::chrono::seconds timeout) const;
  // The session of a reply of new_session, for the calls below.
  void use(const nlohmann::json& session);
  // Runs `script` in the page (WebDriver's execute/sync); its value, or nothing on an error.
  std::optional<nlohmann::json> execute(const std::string& script) const;
  // Runs `script` until it gives something other than null, or nothing at the deadline.
  std::optional<nlohmann::json> poll(const std::string& script, std::chrono::milliseconds timeout) const;
  // Clicks the element that `css` selects, as WebDriver's element click does.
  bool click(const std::string& css) const;
  // Asks the browser to go to `url` (the reply may be an error when the load fails).
  void navigate(const std::string& url) const;
  void end_session() const;

  unsigned port;
  ProcessGroup process;
  std::string base;
  std::string session_prefix;  // base + "/session/<id>" once a session is in use
};

// Presses button 1 at `from`, moves in steps to `to` and releases there.
void drag_with_pointer(const XConnection& x, std::pair<int, int> from, std::pair<int, int> to);

}  // namespace e2e
