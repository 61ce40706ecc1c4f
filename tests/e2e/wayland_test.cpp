// The program on Wayland compositors, as they see it: a headless weston
// (its protocol log, its screenshots, its own close request) and, as a smoke
// run, GNOME's compositor. The program runs with GDK_BACKEND=wayland and no
// X display at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "atspi_probe.hpp"
#include "harness.hpp"
#include "wayland.hpp"

namespace {

using namespace e2e;

// A page that fills the window with one colour and reports its size.
constexpr const char* kSizePage = R"(<style>html, body { margin: 0; height: 100%; background: #ff00ff; }</style>
<script>
  const size = () => report("size", innerWidth + "x" + innerHeight);
  size();
  addEventListener("resize", size);
</script>)";
constexpr std::array<std::uint8_t, 3> kPageColour{255, 0, 255};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in{path, std::ios::binary};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The desktop entry's name: the application id of a window whose program
// registered its identifier on a session bus, which docks match with the entry.
std::string entry_name() { return std::filesystem::path{DESKTOP_ENTRY}.stem().string(); }

// The window class that docks match the program's windows with, from the desktop entry.
std::string startup_wm_class() {
  std::istringstream entry{read_text(DESKTOP_ENTRY)};
  for (std::string line; std::getline(entry, line);) {
    if (line.rfind("StartupWMClass=", 0) == 0) return line.substr(15);
  }
  return {};
}

// The local variant under the installed program's name, as the launcher
// starts it.
struct InstalledName {
  InstalledName() { std::filesystem::create_symlink(ORVANEL_BINARY, path()); }
  std::filesystem::path path() const { return dir.path() / "orvanel-desktop"; }
  TempDir dir;
};

// Waits for the report `name` with the value `wanted`, passing over others.
std::optional<std::string> wait_report_value(TestServer& server, const std::string& name, const std::string& wanted,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::optional<std::string> last;
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto got = server.wait_report(name, left);
    if (!got) break;
    last = got;
    if (*got == wanted) return got;
  }
  return last;
}

struct Launch {
  Launch(const std::string& program, std::vector<std::string> args,
         std::map<std::string, std::optional<std::string>> env)
      : err_path{home.path() / "stderr"}, err_fd{open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)} {
    LaunchOptions options;
    options.args = std::move(args);
    options.env = private_home(home);
    for (auto& [n, v] : env) options.env[n] = v;
    options.stderr_fd = err_fd;
    process = Process::launch(program, options);
  }
  ~Launch() { close(err_fd); }
  std::string stderr_text() const { return read_text(err_path); }

  TempDir home;
  std::filesystem::path err_path;
  int err_fd;
  Process process;
};

// The protocol traces the Wayland tests read, as each release writes them:
// weston 10's and 14's "proto" scope, libwayland 1.21's and 1.23's
// WAYLAND_DEBUG. The toplevel of another client earlier in the log is not taken.
TEST(Wayland, ProtocolTracesOfEitherReleaseGiveTheToplevel) {
  const std::pair<const char*, std::string> traces[] = {
      {"weston 10", R"([12:00:00.001][proto] client 0x5501 rq xdg_surface@13.get_toplevel(new id xdg_toplevel@14)
[12:00:00.002][proto] client 0x5502 rq xdg_toplevel@14.set_app_id("Orvanel")
[12:00:00.003][proto] client 0x5501 rq xdg_toplevel@14.set_title("Orvanel")
[12:00:00.004][proto] client 0x5501 rq xdg_toplevel@14.set_app_id("Orvanel")
[12:00:00.005][proto] client 0x5501 rq xdg_toplevel@14.set_min_size(390, 687)
[12:00:00.006][proto] client 0x5501 rq xdg_surface@13.set_window_geometry(0, 0, 1440, 937)
[12:00:00.007][proto] client 0x5501 ev xdg_toplevel@14.close()
)"},
      {"weston 14",
       R"([12:00:00.001][proto] client 0x5501 (PID 23) rq xdg_surface@13.get_toplevel(new id xdg_toplevel@14)
[12:00:00.002][proto] client 0x5502 (PID 24) rq xdg_toplevel@14.set_app_id("Orvanel")
[12:00:00.003][proto] client 0x5501 (PID 23) rq xdg_toplevel@14.set_title("Orvanel")
[12:00:00.004][proto] client 0x5501 (PID 23) rq xdg_toplevel@14.set_app_id("Orvanel")
[12:00:00.005][proto] client 0x5501 (PID 23) rq xdg_toplevel@14.set_min_size(390, 687)
[12:00:00.006][proto] client 0x5501 (PID 23) rq xdg_surface@13.set_window_geometry(0, 0, 1440, 937)
[12:00:00.007][proto] client 0x5501 (PID 23) ev xdg_toplevel@14.close()
)"},
      {"libwayland 1.21", R"([ 100.001]  -> xdg_surface@13.get_toplevel(new id xdg_toplevel@14)
[ 100.003]  -> xdg_toplevel@14.set_title("Orvanel")
[ 100.004]  -> xdg_toplevel@14.set_app_id("Orvanel")
[ 100.005]  -> xdg_toplevel@14.set_min_size(390, 687)
[ 100.006]  -> xdg_surface@13.set_window_geometry(0, 0, 1440, 937)
[ 100.007] xdg_toplevel@14.close()
)"},
      {"libwayland 1.23", R"([ 100.001] {Default Queue}  -> xdg_surface#13.get_toplevel(new id xdg_toplevel#14)
[ 100.003] {Default Queue}  -> xdg_toplevel#14.set_title("Orvanel")
[ 100.004] {Default Queue}  -> xdg_toplevel#14.set_app_id("Orvanel")
[ 100.005] {Default Queue}  -> xdg_toplevel#14.set_min_size(390, 687)
[ 100.006] {Default Queue}  -> xdg_surface#13.set_window_geometry(0, 0, 1440, 937)
[ 100.007] {Default Queue} xdg_toplevel#14.close()
)"},
  };
  for (const auto& [format, trace] : traces) {
    SCOPED_TRACE(format);
    const auto record = find_toplevel(trace, "Orvanel");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, "Orvanel");
    EXPECT_EQ(record->min_sizes, (std::vector<std::pair<int, int>>{{390, 687}}));
    EXPECT_EQ(record->window_geometries, (std::vector<std::array<int, 4>>{{0, 0, 1440, 937}}));
    EXPECT_TRUE(record->close_sent);
    EXPECT_FALSE(find_toplevel(trace, "Other"));
  }
}

// A screen reader finds on Wayland what it finds on X11.
TEST(Wayland, AScreenReaderFindsTheApplicationAndItsPageUnderWeston) {
  Weston weston;
  TestServer server;
  server.page("/app/", kLabelledPage);
  Launch app{ORVANEL_BINARY, {}, weston.client_env()};
  ASSERT_TRUE(server.wait_report("loaded", kReport)) << describe(app.process.wait(0ms)) << "\n" << app.stderr_text();
  const auto tree =
      probe_tree(app.process.pid(), [](const AccessibleList& t) { return missing_from_labelled_page(t).empty(); });
  EXPECT_EQ(missing_from_labelled_page(tree), "") << dump(tree);
}

TEST(Wayland, WestonShowsTheWindowAndItsPageAndClosesIt) {
  const std::string app_id = startup_wm_class();
  ASSERT_EQ(app_id, "Orvanel") << "the desktop entry names the window class docks group by";
  Weston weston;
  TestServer server;
  server.page("/app/", kSizePage);
  InstalledName installed;
  Launch app{installed.path().string(), {}, weston.client_env()};

  // The page area starts at the configured size; nothing placed the window
  // (this compositor has no primary monitor to centre it on), and nothing failed.
  ASSERT_EQ(server.wait_report("size", kReport), "1440x900") << describe(app.process.wait(0ms)) << "\n"
                                                             << app.stderr_text();

  // What the compositor was told: title, application id (the desktop entry's
  // window class), window geometry and minimum size.
  const auto told = weston.wait_toplevel(
      app_id, [](const ToplevelRecord& r) { return !r.window_geometries.empty() && !r.min_sizes.empty(); }, 10s);
  ASSERT_TRUE(told) << "no toplevel with app id " << app_id;
  ASSERT_FALSE(told->window_geometries.empty());
  ASSERT_FALSE(told->min_sizes.empty());
  EXPECT_EQ(told->title, "Orvanel");
  const auto geometry = told->window_geometries.back();
  EXPECT_EQ(geometry[2], 1440);
  const int title_bar = geometry[3] - 900;  // the toolkit's own title bar above the page
  EXPECT_GT(title_bar, 0);
  EXPECT_EQ(told->min_sizes.back(), (std::pair{390, 650 + title_bar}))
      << "the smallest window leaves the page area 390x650";

  // The compositor's own picture: the page is drawn, in full, at its size
  // (once its first frame has reached the compositor).
  std::optional<Image> shot;
  std::optional<std::array<int, 4>> page;
  const auto drawn_by = Clock::now() + 15s;
  do {
    shot = weston.screenshot();
    page = shot ? bounds_of_colour(*shot, kPageColour) : std::nullopt;
    if (page && (*page)[2] == 1440 && (*page)[3] == 900) break;
    std::this_thread::sleep_for(200ms);
  } while (Clock::now() < drawn_by);
  ASSERT_TRUE(shot) << "no screenshot";
  ASSERT_TRUE(page) << "the page's colour is nowhere on the output";
  EXPECT_EQ((*page)[2], 1440);
  EXPECT_EQ((*page)[3], 900);
  int other = 0;
  for (int y = (*page)[1]; y < (*page)[1] + (*page)[3]; ++y) {
    for (int x = (*page)[0]; x < (*page)[0] + (*page)[2]; ++x) other += shot->at(x, y) != kPageColour;
  }
  EXPECT_EQ(other, 0) << "pixels of the page area that are not the page";

  // Dragged as small as the compositor allows: the page keeps 390x650.
  weston.shrink_toplevels();
  const auto smallest = wait_report_value(server, "size", "390x650", kReport);
  EXPECT_EQ(smallest, "390x650");
  const auto shrunk = weston.wait_toplevel(
      app_id,
      [](const ToplevelRecord& r) { return !r.window_geometries.empty() && r.window_geometries.back()[2] == 390; },
      10s);
  ASSERT_TRUE(shrunk && !shrunk->window_geometries.empty());
  EXPECT_EQ(shrunk->window_geometries.back()[3], 650 + title_bar);

  // The compositor asks the window to close: the program ends with status 0.
  weston.close_toplevels();
  const auto status = app.process.wait(kExit);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
  const auto closed = find_toplevel(weston.log(), app_id);
  EXPECT_TRUE(closed && closed->close_sent) << "the compositor's close request is in its log";

  // No toolkit critical or warning of ours on standard error: whatever the
  // program's processes report, a bare GTK window with a WebKitGTK view
  // showing the same page on the same compositor, its web processes in the
  // engine's sandbox too, reports as well (as often, for the program's own
  // process). Accessibility-bus chatter is not looked at.
  TempDir bare_data;
  Launch bare{BARE_WEBVIEW_BINARY,
              {std::string{kAppOrigin} + "/app/", bare_data.path().string(), "sandbox"},
              weston.client_env()};
  ASSERT_TRUE(server.wait_report("size", kReport)) << "the bare view showed no page";
  std::this_thread::sleep_for(1s);
  weston.close_toplevels();
  bare.process.wait(kExit);
  std::map<StderrLine, int> bare_lines;
  for (const auto& line : stderr_lines(bare.stderr_text())) ++bare_lines[line];
  std::map<StderrLine, int> our_lines;
  for (const auto& line : stderr_lines(app.stderr_text())) {
    if (line.toolkit_complaint()) ++our_lines[line];
  }
  for (const auto& [line, count] : our_lines) {
    SCOPED_TRACE(line.process + ": " + line.text);
    if (line.process == "main") {
      EXPECT_LE(count, bare_lines[line]) << "the program's own process wrote this more often than the bare view";
    } else {
      EXPECT_GT(bare_lines[line], 0) << "a helper process wrote this only for the program";
    }
  }
}

TEST(Wayland, BridgeRefusesAndColourSchemeFollowsThePortalUnderWeston) {
  Weston weston;
  TestServer server;
  server.page("/app/", R"js(<script>
    const i = window.__SHELL_INTERNALS__;
    const outcome = (name, p) => p.then(v => report(name, "resolved:" + JSON.stringify(v)),
                                        e => report(name, "rejected:" + e));
    report("objects", [typeof i.invoke, typeof window.ipc.postMessage, window.isDesktopShell].join(" "));
    outcome("set_title", i.invoke("plugin:window|set_title", {title: "x"}));
    outcome("greet", i.invoke("greet"));
    outcome("fetch", i.invoke("plugin:__SHELL_CHANNEL__|fetch"));
    outcome("listen", i.invoke("plugin:event|listen", {event: "shell://resize", target: {kind: "Any"}, handler: 1}));
    const dark = matchMedia("(prefers-color-scheme: dark)");
    report("scheme", dark.matches ? "dark" : "light");
    dark.addEventListener("change", () => report("scheme", dark.matches ? "dark" : "light"));
  </script>)js");
  Process portal = launch_portal(1);
  ASSERT_TRUE(portal.wait_for_stdout("ready\n", 10s)) << portal.stdout_seen();
  Launch app{ORVANEL_BINARY, {}, weston.client_env()};

  ASSERT_EQ(server.wait_report("objects", kReport), "function function true") << describe(app.process.wait(0ms)) << "\n"
                                                                              << app.stderr_text();
  // The same refusals, word for word, as on X11.
  const std::pair<const char*, const char*> refusals[] = {
      {"set_title", "rejected:Command plugin:window|set_title not allowed by ACL"},
      {"greet", "rejected:Command greet not found"},
      {"fetch", "rejected:missing channel id header"},
      {"listen", "rejected:Command plugin:event|listen not allowed by ACL"},
  };
  for (const auto& [name, text] : refusals) EXPECT_EQ(server.wait_report(name, kReport), text) << name;

  EXPECT_EQ(server.wait_report("scheme", kReport), "dark") << "the portal's preference at start";
  ASSERT_TRUE(emit_color_scheme(0));
  EXPECT_EQ(server.wait_report("scheme", kReport), "light");
  ASSERT_TRUE(emit_color_scheme(1));
  EXPECT_EQ(server.wait_report("scheme", kReport), "dark");

  weston.close_toplevels();
  const auto status = app.process.wait(kExit);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// GNOME's compositor, headless: the window, its page, a second launch with
// an activation token and the desktop's close shortcut. The client's own
// protocol trace (libwayland's WAYLAND_DEBUG) is the witness here; mutter
// keeps no log of its clients.
TEST(Wayland, MutterSmokeRun) {
  Mutter mutter;
  ASSERT_EQ(mutter.failure(), "");
  // GNOME runs the settings portal. Inside the engine's sandbox GTK reads its
  // settings there, and says so on standard error when there is none.
  Process portal = launch_portal(0);
  ASSERT_TRUE(portal.wait_for_stdout("ready\n", 10s)) << portal.stdout_seen();
  TestServer server;
  server.page("/app/", kSizePage);
  InstalledName installed;
  auto env = mutter.client_env();
  env["WAYLAND_DEBUG"] = "client";
  Launch app{installed.path().string(), {}, env};

  ASSERT_EQ(server.wait_report("size", kReport), "1440x900") << describe(app.process.wait(0ms)) << "\n" << mutter.log();

  const auto told = find_toplevel(app.stderr_text(), startup_wm_class());
  ASSERT_TRUE(told) << "no toplevel with the desktop entry's window class";
  EXPECT_EQ(told->title, "Orvanel");
  ASSERT_FALSE(told->window_geometries.empty());
  ASSERT_FALSE(told->min_sizes.empty());
  const int title_bar = told->window_geometries.back()[3] - 900;
  EXPECT_EQ(told->window_geometries.back()[2], 1440);
  EXPECT_EQ(told->min_sizes.back(), (std::pair{390, 650 + title_bar}));
  // GNOME groups windows by the application id that GTK 3 gives it apart
  // from the toplevel's: the identifier the program registered on the
  // session bus, the desktop entry's name.
  // (libwayland 1.23 writes an object as "gtk_surface1#12", earlier ones "gtk_surface1@12"; the "@" goes once
  // Debian 12 is no longer tested.)
  const std::regex registered{"-> gtk_surface1[@#]\\d+\\.set_dbus_properties\\(\"" + entry_name() + "\","};
  EXPECT_TRUE(std::regex_search(app.stderr_text(), registered)) << "no application id for GNOME in the trace";

  // A second launch with the token a launcher gives it: it ends at once, and
  // the first asks the compositor to activate its window with that token
  // (GTK 3 would pass on only a DESKTOP_STARTUP_ID).
  auto second_env = mutter.client_env();
  second_env["XDG_ACTIVATION_TOKEN"] = "orvanel-e2e-token";
  Launch second{installed.path().string(), {}, second_env};
  const auto second_status = second.process.wait(2s);
  EXPECT_TRUE(exited_with(second_status, 0)) << describe(second_status) << "\n" << second.stderr_text();
  static const std::regex kActivate{
      R"re(-> xdg_activation_v1[@#]\d+\.activate\("orvanel-e2e-token", wl_surface[@#]\d+\))re"};
  bool activated = false;
  for (const auto deadline = Clock::now() + 5s; !activated && Clock::now() < deadline;) {
    activated = std::regex_search(app.stderr_text(), kActivate);
    if (!activated) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(activated) << "no activation with the second launch's token in the trace";

  // Alt+F4 on mutter's virtual keyboard: the compositor closes the window.
  ASSERT_TRUE(mutter.press_keys({0xffe9 /* Alt_L */, 0xffc1 /* F4 */})) << mutter.log();
  const auto status = app.process.wait(kExit);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
  const std::string trace = app.stderr_text();
  const auto closed = find_toplevel(trace, startup_wm_class());
  EXPECT_TRUE(closed && closed->close_sent) << "the compositor's close request is in the trace";
  // This compositor has a seat: no toolkit critical or warning at all.
  for (const auto& line : stderr_lines(trace)) {
    EXPECT_FALSE(line.toolkit_complaint()) << line.process << ": " << line.text;
  }
}

}  // namespace
