#include "wayland.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace e2e {

namespace {

// Clients look these names up inside XDG_RUNTIME_DIR, so fixed names cannot clash between
// instances that each have a runtime directory of their own.
constexpr const char* kWestonSocket = "orvanel-weston";
constexpr const char* kMutterSocket = "orvanel-mutter";

// A file that cannot be opened reads as an empty string, so the polling loops may call this before
// the compositor has created its log.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in{path, std::ios::binary};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::optional<ToplevelRecord> find_toplevel(const std::string& log, const std::string& app_id) {
  // Lines of weston's "proto" scope: "... client 0x55d1 rq xdg_toplevel@14.set_title("Orvanel")",
  // "... client 0x55d1 ev xdg_toplevel@14.close()" (weston 14 adds "(PID 23)" after the client); of
  // WAYLAND_DEBUG: "[123.456]  -> xdg_toplevel@14.set_title(...)" and "[123.456] xdg_toplevel@14.close()"
  // (libwayland 1.23 names the queue, "[123.456] {Default Queue}  -> ...", and writes "xdg_toplevel#14").
  // One client per WAYLAND_DEBUG log. The forms of weston 10 and libwayland 1.21 go once Debian 12 is no
  // longer tested.
  static const std::regex kLine{
      R"(^.*?(?:client (0x[0-9a-f]+)(?: \(PID \d+\))? (?:rq|ev) |\] (?:\{[^}]*\} )?(?: -> )?)(\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$)"};
  struct Message {
    std::string client, interface, id, name, args;
  };
  std::vector<Message> messages;
  std::istringstream in{log};
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kLine)) messages.push_back({m[1], m[2], m[3], m[4], m[5]});
  }
  const std::string quoted_id = "\"" + app_id + "\"";
  const Message* app = nullptr;
  for (const auto& m : messages) {
    if (m.interface == "xdg_toplevel" && m.name == "set_app_id" && m.args == quoted_id) app = &m;
  }
  if (app == nullptr) return std::nullopt;
  const std::string client = app->client;
  const std::string toplevel = app->id;
  std::string surface;
  for (const auto& m : messages) {
    if (m.client == client && m.interface == "xdg_surface" && m.name == "get_toplevel" &&
        (m.args.ends_with("xdg_toplevel@" + toplevel) || m.args.ends_with("xdg_toplevel#" + toplevel))) {
      surface = m.id;
    }
  }
  ToplevelRecord record;
  record.app_id = app_id;
  static const std::regex kQuoted{R"re(^"(.*)"$)re"};
  static const std::regex kInts{R"(^(-?\d+), (-?\d+)(?:, (-?\d+), (-?\d+))?$)"};
  for (const auto& m : messages) {
    if (m.client != client) continue;
    std::smatch a;
    if (m.interface == "xdg_toplevel" && m.id == toplevel) {
      if (m.name == "set_title" && std::regex_match(m.args, a, kQuoted)) record.title = a[1];
      if (m.name == "set_min_size" && std::regex_match(m.args, a, kInts)) {
        record.min_sizes.emplace_back(std::stoi(a[1]), std::stoi(a[2]));
      }
      if (m.name == "close") record.close_sent = true;
    }
    if (m.interface == "xdg_surface" && m.id == surface && m.name == "set_window_geometry" &&
        std::regex_match(m.args, a, kInts) && a[3].matched) {
      record.window_geometries.push_back({std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4])});
    }
  }
  return record;
}

// The edges start inside out, so the first matching pixel sets all four, and right stays -1 when
// there is none. Both edges are inclusive, hence the + 1: matches from x 10 to 12 on row 5 alone
// give {10, 5, 3, 1}.
std::optional<std::array<int, 4>> bounds_of_colour(const Image& image, std::array<std::uint8_t, 3> colour) {
  int left = image.width, top = image.height, right = -1, bottom = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y) != colour) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return std::array<int, 4>{left, top, right - left + 1, bottom - top + 1};
}

Weston::Weston() {
  // The proto scope carries the client messages that find_toplevel parses and also the
  // desktop_ready request awaited below, so neither works without it.
  process_.emplace(
      "/usr/bin/weston",
      std::vector<std::string>{"--backend=headless-backend.so", "--use-pixman", "--debug", "--no-config",
                               std::string{"--socket="} + kWestonSocket,
                               "--log=" + (runtime_.path() / "weston.log").string(), "--logger-scopes=log,proto",
                               "--width=1920", "--height=1080", "--idle-time=0", "--modules=" WESTON_TEST_CONTROLS},
      std::map<std::string, std::optional<std::string>>{
          {"XDG_RUNTIME_DIR", runtime_.path().string()}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt}},
      runtime_.path() / "weston.stderr");
  // Ready once its desktop shell has drawn the background and the panel.
  const auto deadline = Clock::now() + 20s;
  // Checks the process as well as the clock, so a weston that dies at once is reported at once,
  // with its standard error and log in the exception.
  while (log().find("desktop_ready()") == std::string::npos) {
    if (!process_->running() || Clock::now() >= deadline) {
      throw std::runtime_error("weston did not start: " + describe(process_->status()) + "\n" +
                               read_text(runtime_.path() / "weston.stderr") + log());
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Members go in reverse order of declaration: the daemon first, then the runtime directory that
// holds its socket and log.
Weston::~Weston() = default;

std::map<std::string, std::optional<std::string>> Weston::client_env() const {
  return {{"XDG_RUNTIME_DIR", runtime_.path().string()},
          {"WAYLAND_DISPLAY", kWestonSocket},
          {"GDK_BACKEND", "wayland"},
          {"DISPLAY", std::nullopt}};
}

std::string Weston::log() const { return read_text(runtime_.path() / "weston.log"); }

// Checks at least once, even with a zero timeout. When time runs out it returns the latest record
// although `done` rejected it, so a caller must test the values again; nothing is returned only
// when no such toplevel was found.
std::optional<ToplevelRecord> Weston::wait_toplevel(const std::string& app_id,
                                                    const std::function<bool(const ToplevelRecord&)>& done,
                                                    std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto record = find_toplevel(log(), app_id);
    if (record && done(*record)) return record;
    if (Clock::now() >= deadline) return record;
    std::this_thread::sleep_for(100ms);
  }
}

std::optional<Image> Weston::screenshot() const {
  TempDir into;
  LaunchOptions options;
  options.env = client_env();
  // The screenshot tool writes into its working directory, so the shell changes to an empty one
  // first and whatever PNG appears is the new picture. "sh" fills $0 and the path becomes $1,
  // which needs no escaping; exec makes the awaited process the tool itself.
  options.args = {"-c", "cd \"$1\" && exec weston-screenshooter", "sh", into.path().string()};
  Process shooter = Process::launch("/bin/sh", options);
  if (!exited_with(shooter.wait(20s), 0)) return std::nullopt;
  for (const auto& entry : std::filesystem::directory_iterator(into.path())) {
    if (entry.path().extension() != ".png") continue;
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_file(entry.path().c_str(), nullptr);
    if (pixbuf == nullptr) return std::nullopt;
    Image image;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        // Rows in a pixbuf may be padded and pixels may have an alpha byte, so the source is
        // addressed by stride and channels, while just three bytes are copied. With 4 channels and
        // a stride of 7680, pixel (10, 2) is at byte 15400; in the packed result it is at 11550.
        const guchar* p = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
        image.rgb.insert(image.rgb.end(), p, p + 3);
      }
    }
    return image;
  }
  return std::nullopt;
}

// The signals of the test controls module (weston/test_controls.c).
void Weston::shrink_toplevels() const { process_->signal(SIGRTMIN + 1); }

void Weston::close_toplevels() const { process_->signal(SIGRTMIN + 2); }

// Unlike Weston's, this constructor records a compositor that does not come up in failure_ instead
// of throwing, so callers check failure() first. The bus is started before mutter, which is given
// its address.
Mutter::Mutter() {
  const std::string runtime = runtime_.path().string();
  bus_address_ = "unix:path=" + runtime + "/bus";
  bus_.emplace("/usr/bin/dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--address=" + bus_address_},
               std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", runtime}});
  // Waits for the bus's socket file; after 10 s mutter is started regardless and its own outcome
  // decides failure_.
  const auto deadline = Clock::now() + 10s;
  while (!std::filesystem::exists(runtime_.path() / "bus") && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  mutter_.emplace("/usr/bin/mutter",
                  std::vector<std::string>{"--headless", "--wayland", "--no-x11", "--virtual-monitor", "1920x1080",
                                           std::string{"--wayland-display="} + kMutterSocket},
                  std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", runtime},
                                                                    {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
                                                                    {"WAYLAND_DISPLAY", std::nullopt},
                                                                    {"DISPLAY", std::nullopt}},
                  runtime_.path() / "mutter.log");
  const auto ready = Clock::now() + 30s;
  // The socket file is the sign of readiness. Leaving the loop normally keeps failure_ empty.
  while (!std::filesystem::exists(runtime_.path() / kMutterSocket)) {
    if (!mutter_->running()) {
      failure_ = "mutter ended (" + describe(mutter_->status()) + ") before its Wayland socket appeared:\n" + log();
      return;
    }
    if (Clock::now() >= ready) {
      failure_ = "mutter opened no Wayland socket within 30 s:\n" + log();
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Reverse order of declaration again: mutter goes before the bus it is connected to, and the
// directory last.
Mutter::~Mutter() = default;

// The private bus's address is not among these variables; mutter alone is given it here.
std::map<std::string, std::optional<std::string>> Mutter::client_env() const {
  return {{"XDG_RUNTIME_DIR", runtime_.path().string()},
          {"WAYLAND_DISPLAY", kMutterSocket},
          {"GDK_BACKEND", "wayland"},
          {"DISPLAY", std::nullopt}};
}

std::string Mutter::log() const { return read_text(runtime_.path() / "mutter.log"); }

// Opens its own bus connection, creates a remote-desktop session and sends the keys through it.
// False means that no connection or session was had, or that some key call failed.
bool Mutter::press_keys(const std::vector<unsigned>& keysyms) const {
  // A connection made by address must be told that the other end is a message bus, or it would not
  // register there and could not call mutter by name.
  g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
      bus_address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (bus == nullptr) return false;
  constexpr const char* kName = "org.gnome.Mutter.RemoteDesktop";
  constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
  // The reply (the caller's to free), or nothing when the call failed.
  auto reply_of = [&](const std::string& path, const char* interface, const char* method, GVariant* args) {
    // Takes over a floating `args`, so callers pass g_variant_new results directly. Each call
    // gives up after 5 s, and the error detail is dropped.
    return g_dbus_connection_call_sync(bus, kName, path.c_str(), interface, method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  };
  // Whether the call was answered, when its reply is not needed.
  auto call = [&](const std::string& path, const char* interface, const char* method, GVariant* args) {
    g_autoptr(GVariant) reply = reply_of(path, interface, method, args);
    return reply != nullptr;
  };
  // The remote-desktop interface comes up a moment after the socket.
  g_autoptr(GVariant) created = nullptr;
  const auto deadline = Clock::now() + 10s;
  // A failed try leaves `created` null, so the next assignment overwrites nothing that needs
  // freeing.
  while ((created = reply_of("/org/gnome/Mutter/RemoteDesktop", kName, "CreateSession", nullptr)) == nullptr &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  if (created == nullptr) return false;
  const char* path = nullptr;
  // "&o" borrows the string from `created`, so it is copied before use.
  g_variant_get(created, "(&o)", &path);
  const std::string session = path;
  if (!call(session, kSession, "Start", nullptr)) return false;
  bool ok = true;
  auto key = [&](unsigned keysym, bool pressed) {
    // The call stands before `&& ok`: the other way round, one failure would skip the remaining
    // calls, releases included, and could leave a key held down.
    ok = call(session, kSession, "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed)) && ok;
  };
  for (unsigned k : keysyms) key(k, true);
  // Releases run backwards: Alt down, F4 down, F4 up, Alt up, so the modifier is held for the
  // whole stroke.
  for (auto k = keysyms.rbegin(); k != keysyms.rend(); ++k) key(*k, false);
  // The session ends with this connection: give mutter a moment with the keys first.
  std::this_thread::sleep_for(500ms);
  // The answer is ignored, since the keys have been sent by now and the result depends on them
  // alone.
  call(session, kSession, "Stop", nullptr);
  return ok;
}

// Turns "(orvanel-desktop:42): Gdk-CRITICAL **: 10:00:00.000: text" into {"main", "Gdk-CRITICAL
// **: text"}, so that lines from different runs and programs compare equal.
std::vector<StderrLine> stderr_lines(const std::string& text) {
  // "(name:pid): Gdk-CRITICAL **: 10:00:00.000: text" and "** (name:pid): WARNING **: 10:00:00.000: text"
  static const std::regex kPrefixed{R"(^(?:\*\* )?\(([^:()]+):\d+\): (.*)$)"};
  static const std::regex kTime{R"(\*\*: \d\d:\d\d:\d\d\.\d+: )"};
  std::vector<StderrLine> out;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::smatch m;
    if (std::regex_match(line, m, kPrefixed)) {
      const std::string name = m[1];
      // Any prefixed name that does not begin with WebKit becomes "main", which lets programs with
      // different binary names be compared.
      const bool helper = name.rfind("WebKit", 0) == 0;
      out.push_back({helper ? name : "main", std::regex_replace(m[2].str(), kTime, "**: ")});
    } else {
      // Lines without a prefix, such as protocol traces, are kept word for word, times included.
      out.push_back({"?", line});
    }
  }
  return out;
}

}  // namespace e2e
