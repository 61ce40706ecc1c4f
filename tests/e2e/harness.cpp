// Before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "harness.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <sstream>

#include "bus_name.hpp"
#include "process_group.hpp"
#include "server_thread.hpp"

namespace e2e {

// page() puts this in the head, so scripts in the body can call report() straight away. Strings
// travel as they are and other values as JSON: "yes" arrives without quotes, an object as its JSON
// text. keepalive lets a report finish even if the page is reloading or going away.
const char* const kReportScript = R"js(
window.report = function (name, value) {
  const text = typeof value === "string" ? value : JSON.stringify(value);
  return fetch("/report/" + encodeURIComponent(name), { method: "POST", body: text, keepalive: true });
};
)js";

// State shared by the test's thread and the one answering requests. The mutex guards the three
// containers, and `changed` is signalled after each request is recorded.
struct TestServer::Impl {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Handler> handlers;
  // One queue per name, so repeated reports are kept and handed out in order of arrival.
  std::map<std::string, std::deque<std::string>> reports;
  // Kept for the server's whole life: lookups copy from it or scan it, and nothing is taken out.
  std::vector<HttpExchange> seen;

  // Records the request first and answers it second, so a client that has its reply can count on
  // requests() showing the exchange. Being noexcept, it ends the program if a handler throws;
  // handlers must deal with their own errors.
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    HttpExchange exchange;
    exchange.method = soup_server_message_get_method(msg);
    exchange.path = path;
    GUri* uri = soup_server_message_get_uri(msg);
    exchange.port = static_cast<unsigned>(g_uri_get_port(uri));
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string lower = name;
      // Header names are case-insensitive in HTTP; storing them in lower case gives handlers one
      // spelling to look up. If a name is repeated, the last value stays.
      for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
      exchange.headers[lower] = value;
    }
    exchange.body = testsupport::request_body(msg);

    HttpReply reply;
    bool found = false;
    {
      std::lock_guard lock{self->mutex};
      self->seen.push_back(exchange);
      if (exchange.path.rfind("/report/", 0) == 0) {
        // Skips the 8 characters of "/report/", so "/report/size" gives "size". A malformed escape
        // makes the decoder return null, and the report is then filed under the empty name.
        g_autofree char* decoded = g_uri_unescape_string(exchange.path.c_str() + 8, nullptr);
        self->reports[decoded ? decoded : ""].push_back(exchange.body);
        // Lets a page from another origin read the answer; without the header its fetch would
        // reject although the report was stored.
        reply = HttpReply{200, "text/plain", "ok", {{"Access-Control-Allow-Origin", "*"}}};
        found = true;
      }
      // Signalled for every request and not just for reports, since wait_request() sleeps on the
      // same condition.
      self->changed.notify_all();
    }
    if (!found) {
      Handler handler;
      {
        // The handler is copied under the lock but called outside it. A handler may therefore call
        // requests() or handle() itself, which would deadlock on this non-recursive mutex if the
        // lock were still held.
        std::lock_guard lock{self->mutex};
        if (auto h = self->handlers.find(exchange.path); h != self->handlers.end()) handler = h->second;
      }
      if (handler) {
        reply = handler(exchange);
      } else {
        reply = HttpReply{404, "text/plain", "not found", {}};
      }
    }
    soup_server_message_set_status(msg, reply.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    // Keeps the client from answering a repeated load out of its cache, so reloads reach the
    // server and are recorded.
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    for (const auto& [n, v] : reply.headers) soup_message_headers_append(headers, n.c_str(), v.c_str());
    // The body must be copied: `reply` is a local that is gone on return, while libsoup sends the
    // data later.
    soup_server_message_set_response(msg, reply.content_type.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                     reply.body.size());
  }

  // Last: it stops answering before the state it answers from goes.
  std::unique_ptr<testsupport::ServerThread> listener;
};

// Impl is complete before the listener starts, because requests may arrive at once and on_request
// works on the pointer given here. It lives on the heap, so that pointer stays good.
TestServer::TestServer() : impl_{std::make_unique<Impl>()} {
  // The ports are fixed; another run on this machine may hold them for a
  // while, so keep trying for a bounded time.
  impl_->listener = std::make_unique<testsupport::ServerThread>(std::vector<unsigned>{kAppPort, kRemotePort},
                                                                static_cast<SoupServerListenOptions>(0),
                                                                Impl::on_request, impl_.get(), 90s);
  if (!impl_->listener->ok()) throw std::runtime_error(impl_->listener->problem());
}

// Defined here, where Impl is a complete type, as its unique_ptr needs for deletion.
TestServer::~TestServer() = default;

void TestServer::page(const std::string& path, const std::string& body) {
  const std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><script>" + std::string{kReportScript} +
                           "</script></head><body>" + body + "</body></html>";
  // The lambda owns its copy of the page, since it is called long after this function has
  // returned.
  handle(path, [html](const HttpExchange&) { return HttpReply{200, "text/html; charset=utf-8", html, {}}; });
}

// Paths are matched exactly, so a handler for "/app/" does not answer "/app/x". Setting the same
// path again replaces the earlier handler.
void TestServer::handle(const std::string& path, Handler handler) {
  std::lock_guard lock{impl_->mutex};
  impl_->handlers[path] = std::move(handler);
}

// Takes the oldest unread report of that name, at once if it came before the call, and gives
// nullopt on timeout. Each success uses up one report: after "ready" has been read, a second wait
// for "ready" succeeds only if the page sent it again.
std::optional<std::string> TestServer::wait_report(const std::string& name, std::chrono::milliseconds timeout) {
  std::unique_lock lock{impl_->mutex};
  // Creates the queue if the name is new. The reference holds while the wait releases the lock,
  // because inserting other names does not move a std::map's elements.
  auto& queue = impl_->reports[name];
  if (!impl_->changed.wait_for(lock, timeout, [&] { return !queue.empty(); })) return std::nullopt;
  std::string value = std::move(queue.front());
  queue.pop_front();
  return value;
}

std::vector<HttpExchange> TestServer::requests(const std::string& path) {
  std::lock_guard lock{impl_->mutex};
  std::vector<HttpExchange> out;
  for (const auto& e : impl_->seen) {
    if (e.path == path) out.push_back(e);
  }
  return out;
}

// Unlike wait_report(), this uses nothing up: a request seen before the call satisfies it, and so
// does the same request on a second call.
bool TestServer::wait_request(const std::string& path, std::chrono::milliseconds timeout) {
  std::unique_lock lock{impl_->mutex};
  return impl_->changed.wait_for(lock, timeout, [&] {
    for (const auto& e : impl_->seen) {
      if (e.path == path) return true;
    }
    return false;
  });
}

// Starts the program as the leader of its own process group, so that the destructor can end it
// together with its children. execve searches no PATH, so `program` has to be a full path.
Daemon::Daemon(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::optional<std::string>>& env, const std::filesystem::path& log) {
  // Everything the child needs is made here: after fork it only calls
  // functions that are safe in the child of a threaded process.
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  // Holds pointers into `strings`, so it is filled only once that vector has its final size;
  // growing it afterwards would leave them dangling. The environment below follows the same rule.
  std::vector<char*> argv;
  for (auto& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = testsupport::environment_with(env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Close-on-exec keeps programs started from other threads from inheriting the log. With an empty
  // path the child keeps the test's stderr.
  const int log_fd = log.empty() ? -1 : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Done here and again in the parent, so the group exists whichever of the two runs first. The
    // destructor's kill(-pid_) depends on it.
    setpgid(0, 0);
    // The kernel kills the child when the thread that started it ends, even if no destructor runs.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Covers a parent that died between fork and prctl: the signal was not yet requested then and
    // would not come.
    if (getppid() != parent) _exit(127);
    if (log_fd >= 0) dup2(log_fd, 2);
    // Closes all that was inherited from the test, the original log descriptor included. Standard
    // error, now a duplicate of the log, stays open.
    close_range(3, ~0U, 0);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit skips exit handlers and leaves unflushed stdio buffers, copied from the parent by
    // fork, unwritten.
    _exit(127);
  }
  // Closed before the fork result is checked, so a failed fork does not leak it.
  if (log_fd >= 0) close(log_fd);
  if (pid_ < 0) throw std::runtime_error("fork failed");
  setpgid(pid_, pid_);
}

// A successful waitpid reaps the child, after which the pid may belong to another process. The
// status is therefore stored, and later calls answer from it without asking the kernel again.
bool Daemon::running() {
  if (status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return !status_;
}

Daemon::~Daemon() {
  if (running()) {
    kill(pid_, SIGTERM);
    // Up to five seconds to leave cleanly; the group kill below then ends what remains.
    const auto deadline = Clock::now() + 5s;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  }
  // Whatever it started goes with it.
  kill(-pid_, SIGKILL);
  // Reached if the child outlived the grace period. It has just been sent SIGKILL, so this
  // blocking wait reaps it and leaves no zombie.
  if (!status_) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

// The XDG base directory specification asks for a runtime directory that its owner alone can
// access.
RuntimeDir::RuntimeDir() { chmod(dir_.path().c_str(), 0700); }

// Returns only once the bus answers, so callers can connect right away. The socket lies in this
// object's own runtime directory, which keeps buses of different instances apart.
SessionBus::SessionBus() {
  address_ = "unix:path=" + (runtime_.path() / "bus").string();
  // With --nofork the daemon remains the direct child, so its pid is the one that Daemon watches
  // and stops.
  daemon_.emplace("/usr/bin/dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--address=" + address_},
                  std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", runtime_.path().string()}},
                  runtime_.path() / "bus.log");
  const auto deadline = Clock::now() + 10s;
  // The bus owns this name itself, so finding it owned means the daemon is answering. A failed
  // query counts as not ready yet; a daemon that has exited ends the loop without using up the ten
  // seconds.
  while (!testsupport::bus_name_owned(address_, "org.freedesktop.DBus").value_or(false)) {
    if (!daemon_->running() || Clock::now() >= deadline) {
      throw std::runtime_error("dbus-daemon did not start: " + describe(daemon_->status()));
    }
    std::this_thread::sleep_for(20ms);
  }
  // This session's accessibility bus, started now: its launcher writes its
  // address on the X screen's root window, where GTK programs look first. A
  // launcher of an earlier test's session, killed with it, leaves its own
  // there, and a program reading that one would reach no screen reader.
  if (std::getenv("DISPLAY") != nullptr) {
    g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // The call itself makes the bus start the launcher, and waiting for the reply means it is up
    // before any program under test begins. A failed connection just skips this step.
    g_autoptr(GVariant) reply =
        bus == nullptr
            ? nullptr
            : g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                          G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    (void)reply;  // without at-spi2-core's launcher there is no such bus, and nothing to read it
  }
}

namespace {

// The test process's own session bus, for the whole run.
class PrivateSessionBus : public ::testing::Environment {
 public:
  // Runs before the first test. Replacing the variable in this process is enough, since App looks
  // it up with getenv when the caller gives no bus.
  void SetUp() override {
    bus_.emplace();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  }
  void TearDown() override {
    // This process's own connection to it, if any, would end the process
    // when the bus goes (GDBus's default for the shared connection).
    if (GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(own, FALSE);
      g_object_unref(own);
    }
    bus_.reset();
  }

 private:
  std::optional<SessionBus> bus_;
};

// GoogleTest takes ownership of the object. Registering from a static initializer gets it in
// before RUN_ALL_TESTS, which is when environments are set up.
[[maybe_unused]] const auto* const kPrivateSessionBus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

}  // namespace

App::App(const TempDir& home, std::map<std::string, std::optional<std::string>> env, bool capture_stderr) {
  LaunchOptions options;
  options.env = private_home(home);
  // Applied after the private home's settings, so the caller's entries win.
  for (auto& [name, value] : env) options.env[name] = value;
  options.capture_stderr = capture_stderr;
  // Works out which bus the new program will see: an entry in its own environment decides, even
  // one without a value, and otherwise the inherited variable does.
  std::optional<std::string> bus;
  if (const auto given = options.env.find("DBUS_SESSION_BUS_ADDRESS"); given != options.env.end()) {
    bus = given->second;
  } else if (const char* inherited = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    bus = inherited;
  }
  const auto deadline = Clock::now() + 10s;
  // A program from an earlier test may still be leaving and hold the application's name, so the
  // launch waits until it is free. A bus that cannot be asked counts as free, and after ten
  // seconds the launch goes ahead regardless.
  while (bus && testsupport::bus_name_owned(*bus, testsupport::kApplicationBusName).value_or(false) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  process_ = Process::launch(ORVANEL_BINARY, options);
}

std::optional<Window> App::window(const XConnection& x, std::chrono::milliseconds timeout) {
  return x.wait_for_window(process_.pid(), timeout);
}

// Asks the window to close as a window manager would, then waits for the exit. If no window shows
// within five seconds nothing is sent, and the wait still runs, so the two times can add up.
std::optional<int> App::close(const XConnection& x, std::chrono::milliseconds timeout) {
  const auto w = window(x, std::chrono::seconds(5));
  if (w) x.send_delete(*w);
  return process_.wait(timeout);
}

// Compares the start of the mapped file's base name, so "libfoo.so" also matches
// "/usr/lib/libfoo.so.1". A process that is gone has no maps to read and gives false.
bool maps_library(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && line.compare(slash + 1, name.size(), name) == 0) return true;
  }
  return false;
}

// A process that has ended gives an empty list. A descriptor closed between the listing and the
// readlink gives an empty string.
std::vector<std::string> open_files_of(pid_t pid) {
  std::vector<std::string> out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    out.push_back(std::filesystem::read_symlink(entry.path(), ignored).string());
  }
  return out;
}

std::map<std::string, std::string> stored_cookies(const std::filesystem::path& database) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(database)) return out;
  // TRUE opens the jar read-only, so looking at the program's cookies does not change its
  // database.
  g_autoptr(SoupCookieJar) jar = soup_cookie_jar_db_new(database.c_str(), TRUE);
  GSList* all = soup_cookie_jar_all_cookies(jar);
  for (GSList* item = all; item != nullptr; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    // Domain, path and name together identify a cookie, so they form the key: cookie "id" with
    // value "7" for localhost appears as "localhost / id" with "id=7".
    out[std::string{soup_cookie_get_domain(cookie)} + " " + soup_cookie_get_path(cookie) + " " +
        soup_cookie_get_name(cookie)] = std::string{soup_cookie_get_name(cookie)} + "=" + soup_cookie_get_value(cookie);
  }
  // Frees the list and its cookies; the map holds copies of the strings.
  soup_cookies_free(all);
  return out;
}

// Translates the window's own (0, 0) to the root. The position among its attributes would be
// relative to its parent instead, which differs once a window manager has reparented it.
std::pair<int, int> window_origin_on_screen(const XConnection& x, Window w) {
  Window child = 0;
  int root_x = 0, root_y = 0;
  XTranslateCoordinates(x.get(), w, DefaultRootWindow(x.get()), 0, 0, &root_x, &root_y, &child);
  return {root_x, root_y};
}

void click_button(const XConnection& x, int root_x, int root_y, unsigned button) {
  XTestFakeMotionEvent(x.get(), -1, root_x, root_y, CurrentTime);
  // XSync makes the server process the motion, and the pause gives the program time to react to
  // the pointer's arrival before the press.
  XSync(x.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(x.get(), button, True, CurrentTime);
  XSync(x.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  XTestFakeButtonEvent(x.get(), button, False, CurrentTime);
  XSync(x.get(), False);
}

void double_click_button(const XConnection& x, int root_x, int root_y, unsigned button) {
  XTestFakeMotionEvent(x.get(), -1, root_x, root_y, CurrentTime);
  XSync(x.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(x.get(), button, True, CurrentTime);
    XTestFakeButtonEvent(x.get(), button, False, CurrentTime);
  }
  XSync(x.get(), False);
}

const char* const kLinkPositionsScript = R"js(
window.addEventListener("load", () => report("links", Object.fromEntries(
  [...document.querySelectorAll("a")].map((a) => {
    const r = a.getBoundingClientRect();
    return [a.id, [r.left + 20, r.top + r.height / 2]];
  }))));
)js";

LinkClicks::LinkClicks(TestServer& server, App& app, const XConnection& x) : x_{x} {
  const auto links = server.wait_report("links", kReport);
  if (!links) throw std::runtime_error("the page of links did not load: " + describe(app.process().wait(0ms)));
  const auto points = nlohmann::json::parse(*links).get<std::map<std::string, std::vector<double>>>();
  for (const auto& [id, point] : points)
    positions_[id] = {static_cast<int>(point.at(0)), static_cast<int>(point.at(1))};
  const auto window = app.window(x);
  if (!window) throw std::runtime_error("no window");
  // The window settles where the window manager puts it first.
  std::this_thread::sleep_for(500ms);
  origin_ = window_origin_on_screen(x, *window);
}

void LinkClicks::click(const std::string& id, unsigned button) const {
  const auto& [x, y] = positions_.at(id);
  click_button(x_, origin_.first + x, origin_.second + y, button);
  std::this_thread::sleep_for(600ms);
}

namespace {

void fake_key(const XConnection& x, KeyCode code, bool down) {
  XTestFakeKeyEvent(x.get(), code, down ? True : False, CurrentTime);
  XSync(x.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

}  // namespace

void focus_window(const XConnection& x, Window w) {
  XSetInputFocus(x.get(), w, RevertToParent, CurrentTime);
  XSync(x.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// XTest works with physical keys, so a keysym is reduced to its key and the modifiers decide the
// character: XK_A without Shift types "a". Modifiers are released in reverse order, as a hand
// would do it.
void press_keys(const XConnection& x, std::initializer_list<KeySym> modifiers, KeySym key) {
  for (KeySym m : modifiers) fake_key(x, XKeysymToKeycode(x.get(), m), true);
  const KeyCode code = XKeysymToKeycode(x.get(), key);
  fake_key(x, code, true);
  fake_key(x, code, false);
  for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) {
    fake_key(x, XKeysymToKeycode(x.get(), *m), false);
  }
}

void type_text(const XConnection& x, const std::string& text) {
  for (const char c : text) {
    // Printable ASCII characters are their own keysyms.
    const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(x.get(), sym);
    // Shift is needed when the key's unshifted symbol differs from the wanted one. On a US layout
    // "a" and "A" share a key whose plain symbol is "a", so only "A" takes Shift.
    const bool shift = XkbKeycodeToKeysym(x.get(), code, 0, 0) != sym;
    if (shift) {
      press_keys(x, {XK_Shift_L}, sym);
    } else {
      press_keys(x, {}, sym);
    }
  }
}

// Builds a mono 16-bit WAV file in memory. Half a second is 4000 samples, so 8000 data bytes after
// a 44-byte header.
std::string tone_wav(double seconds) {
  constexpr std::uint32_t kRate = 8000;
  const auto samples = static_cast<std::uint32_t>(seconds * kRate);
  std::string out;
  // WAV numbers are little-endian; shifting bytes out gives that order on any host.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: the remaining 36 of the header plus two bytes
  // per sample.
  u32(36 + samples * 2);
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  // Bytes per second, here 16000, followed by bytes per sample frame and bits per sample. The
  // three must agree with the rate, or players misread the data.
  u32(kRate * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double value = std::sin(2 * M_PI * 440.0 * i / kRate) * 8000.0;
    // Goes through int16_t first because converting a negative double straight to an unsigned type
    // is undefined; this way -1 is stored as FF FF.
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
  }
  return out;
}

// Blocks until the answer is complete. An HTTP error status is still a reply; nullopt means an
// unusable URL or a failed exchange.
std::optional<ClientReply> http_request(const std::string& method, const std::string& url, const std::string& json_body,
                                        std::chrono::seconds timeout) {
  g_autoptr(SoupSession) session =
      soup_session_new_with_options("timeout", static_cast<guint>(timeout.count()), nullptr);
  g_autoptr(SoupMessage) msg = soup_message_new(method.c_str(), url.c_str());
  if (msg == nullptr) return std::nullopt;
  if (!json_body.empty()) {
    g_autoptr(GBytes) body = g_bytes_new(json_body.data(), json_body.size());
    soup_message_set_request_body_from_bytes(msg, "application/json", body);
  }
  g_autoptr(GBytes) answer = soup_session_send_and_read(session, msg, nullptr, nullptr);
  if (answer == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
  // GBytes may give a null pointer for an empty body, and std::string must not be built from null.
  return ClientReply{soup_message_get_status(msg), std::string(data ? data : "", size)};
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed again so the caller can bind the port; 0 means that none was obtained.
unsigned free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  unsigned port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace e2e

namespace e2e {

ProcessGroup::ProcessGroup(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<std::string> command{program};
  command.insert(command.end(), args.begin(), args.end());
  pid_ = testsupport::spawn_group(command, {env, std::nullopt});
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ProcessGroup::~ProcessGroup() {
  // Guards the negation below: kill with 0 would signal the test's own group, and a pid of -1
  // would turn into process 1.
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  int ignored = 0;
  waitpid(pid_, &ignored, 0);
  // Children left in the group were killed above; init reaps them.
}

}  // namespace e2e

namespace e2e {

// Coordinates are relative to the root window. Toolkits begin a drag only after the pointer has
// moved some distance with the button down, so the path is walked in small steps and not jumped.
void drag_with_pointer(const XConnection& x, std::pair<int, int> from, std::pair<int, int> to) {
  auto move = [&](int px, int py) {
    XTestFakeMotionEvent(x.get(), -1, px, py, CurrentTime);
    XSync(x.get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  };
  move(from.first, from.second);
  XTestFakeButtonEvent(x.get(), 1, True, CurrentTime);
  XSync(x.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  constexpr int kSteps = 30;
  for (int i = 1; i <= kSteps; ++i) {
    // Multiplies before dividing: over 20 pixels, step 2 gives 40 / 30 = 1 and step 30 exactly 20,
    // whereas 20 / 30 taken first would be 0 at every step.
    move(from.first + (to.first - from.first) * i / kSteps, from.second + (to.second - from.second) * i / kSteps);
  }
  // A few small moves over the target so it sees motion while hovering.
  for (int i = 0; i < 5; ++i) move(to.first + (i % 2), to.second);
  XTestFakeButtonEvent(x.get(), 1, False, CurrentTime);
  XSync(x.get(), False);
}

}  // namespace e2e

namespace e2e {

// `process` and `base` are built from `port`, so the class must declare `port` ahead of them;
// members are initialised in declaration order.
WebDriver::WebDriver(const TempDir& home, std::optional<std::string> automation)
    : port{free_port()},
      process{"/usr/bin/WebKitWebDriver",
              {"--port=" + std::to_string(port)},
              {{"HOME", home.path().string()},
               {"XDG_DATA_HOME", (home.path() / "data").string()},
               {"SHELL_WEBVIEW_AUTOMATION", automation}}},
      base{"http://127.0.0.1:" + std::to_string(port)} {}

bool WebDriver::ready() const {
  const auto deadline = Clock::now() + 15s;
  while (Clock::now() < deadline) {
    if (auto reply = http_request("GET", base + "/status", "", 2s); reply && reply->status == 200) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The HTTP status is not checked, so a refusal comes back as its JSON and the caller can inspect
// it. A body that is not JSON gives a discarded value, not an exception.
std::optional<nlohmann::json> WebDriver::new_session(std::chrono::seconds timeout) const {
  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", ORVANEL_BINARY}, {"args", nlohmann::json::array()}}}}}}}};
  const auto reply = http_request("POST", base + "/session", capabilities.dump(), timeout);
  if (!reply) return std::nullopt;
  return nlohmann::json::parse(reply->body, nullptr, false);
}

// Takes a successful new_session() answer. The commands below build their URLs from this prefix,
// so it has to be set first.
void WebDriver::use(const nlohmann::json& session) {
  session_prefix = base + "/session/" + session["value"]["sessionId"].get<std::string>();
}

// The script is a function body and hands its result back with `return`. A script returning
// nothing yields JSON null, which is distinct from nullopt, the sign of a failed command.
std::optional<nlohmann::json> WebDriver::execute(const std::string& script) const {
  const auto reply = http_request("POST", session_prefix + "/execute/sync",
                                  nlohmann::json{{"script", script}, {"args", nlohmann::json::array()}}.dump(), 30s);
  if (!reply || reply->status != 200) return std::nullopt;
  auto answer = nlohmann::json::parse(reply->body, nullptr, false);
  if (answer.is_discarded() || !answer.contains("value")) return std::nullopt;
  return answer["value"];
}

// Null means "not yet", while false and 0 count as answers. The script runs at least once, even
// with a zero timeout.
std::optional<nlohmann::json> WebDriver::poll(const std::string& script, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  do {
    if (auto value = execute(script); value && !value->is_null()) return value;
    std::this_thread::sleep_for(100ms);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

bool WebDriver::click(const std::string& css) const {
  const auto found = http_request("POST", session_prefix + "/element",
                                  nlohmann::json{{"using", "css selector"}, {"value", css}}.dump(), 30s);
  if (!found || found->status != 200) return false;
  const auto element = nlohmann::json::parse(found->body, nullptr, false);
  if (element.is_discarded() || !element.contains("value") || !element["value"].is_object() ||
      element["value"].empty()) {
    return false;
  }
  // The WebDriver standard returns an element as an object with one fixed key, so the first
  // member's value is the id needed for the click.
  const std::string id = element["value"].begin().value().get<std::string>();
  // WebDriver expects a JSON object as the body of a POST, even for a command without parameters.
  const auto clicked = http_request("POST", session_prefix + "/element/" + id + "/click", "{}", 30s);
  return clicked && clicked->status == 200;
}

void WebDriver::navigate(const std::string& url) const {
  http_request("POST", session_prefix + "/url", nlohmann::json{{"url", url}}.dump(), 30s);
}

void WebDriver::end_session() const { http_request("DELETE", session_prefix, "", 20s); }

}  // namespace e2e
