// Web content confined: what the web process can reach, seen from outside,
// what still works through the window (a file the user picks), and what the
// window does where the sandbox cannot start.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "accessibility.hpp"
#include "harness.hpp"
#include "process_tree.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr const char* kWebProcess = "WebKitWebProces";  // the kernel keeps 15 characters

std::string link_target(const std::string& path) {
  std::error_code error;
  const auto target = fs::read_symlink(path, error);
  return error ? "(" + error.message() + ")" : target.string();
}

std::string status_field(pid_t pid, const std::string& field) {
  std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      const auto value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

std::vector<pid_t> web_processes(pid_t program, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto found = testsupport::descendants_named(program, kWebProcess);
    if (!found.empty() || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(50ms);
  }
}

TEST(Sandbox, TheWebProcessRunsInItsOwnNamespacesUnderAFilterAndSeesNoneOfTheUsersFiles) {
  TestServer server;
  server.page("/app/", R"(<script>report("loaded", location.href);</script>)");
  // Outside /tmp, which the sandbox replaces with an empty one anyway.
  TempDir home{E2E_HELPER_DIR};
  fs::create_directories(home.path() / ".ssh");
  const fs::path key = home.path() / ".ssh" / "id_orvanel_test";
  std::ofstream{key} << "not for web pages\n";
  App app{home};
  ASSERT_TRUE(server.wait_report("loaded", kReport)) << describe(app.process().wait(0ms));

  const pid_t program = app.process().pid();
  const auto web = web_processes(program, 10s);
  ASSERT_FALSE(web.empty()) << "no web process under the program";
  for (const pid_t pid : web) {
    SCOPED_TRACE("web process " + std::to_string(pid));
    const std::string proc = "/proc/" + std::to_string(pid);
    EXPECT_NE(link_target(proc + "/ns/mnt"), link_target("/proc/" + std::to_string(program) + "/ns/mnt"))
        << "a mount namespace of its own";
    EXPECT_EQ(status_field(pid, "Seccomp"), "2") << "a system call filter";
    // The system's files are there (so the look inside works); the key is not.
    EXPECT_TRUE(fs::exists(proc + "/root/usr/lib/os-release"));
    EXPECT_TRUE(fs::exists(key));
    EXPECT_FALSE(fs::exists(proc + "/root" + key.string())) << key;
    EXPECT_FALSE(fs::exists(proc + "/root" + key.parent_path().string())) << "not even the folder";
  }
  EXPECT_TRUE(exited_with(app.close(XConnection{}), 0));
}

// The engine's chooser runs in the program, outside the sandbox; the file
// the user picks reaches the page all the same.
TEST(Sandbox, AFileInputGetsTheFileTheUserPicksInTheChooser) {
  TestServer server;
  server.page("/app/", R"(<input type="file" id="f" style="position:fixed;left:0;top:0;width:400px;height:200px">
    <script>
      const f = document.getElementById("f");
      f.addEventListener("change", async () =>
          report("chosen", { name: f.files[0].name, text: await f.files[0].text() }));
      report("ready", 1);
    </script>)");
  TempDir home{E2E_HELPER_DIR};
  const fs::path picked = home.path() / "picked.txt";
  std::ofstream{picked} << "chosen by the user";
  XConnection x;
  App app{home};
  ASSERT_TRUE(server.wait_report("ready", kReport)) << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  const auto [wx, wy] = window_origin_on_screen(x, *window);
  click_button(x, wx + 100, wy + 100, 1);

  // The chooser: the program's second window.
  std::optional<Window> chooser;
  const auto deadline = Clock::now() + 20s;
  while (!chooser && Clock::now() < deadline) {
    for (const Window w : x.windows_of(app.process().pid())) {
      if (w != *window) chooser = w;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(chooser) << "no file chooser opened";
  std::this_thread::sleep_for(500ms);
  XSetInputFocus(x.get(), *chooser, RevertToParent, CurrentTime);
  XSync(x.get(), False);
  std::this_thread::sleep_for(300ms);
  press_keys(x, {XK_Control_L}, XK_l);
  std::this_thread::sleep_for(300ms);
  type_text(x, picked.string());
  std::this_thread::sleep_for(300ms);
  press_keys(x, {}, XK_Return);

  const auto chosen = server.wait_report("chosen", 20s);
  ASSERT_TRUE(chosen) << "the page got no file";
  EXPECT_EQ(nlohmann::json::parse(*chosen), (nlohmann::json{{"name", "picked.txt"}, {"text", "chosen by the user"}}));
}

bool can_make_user_namespaces() {
  LaunchOptions options;
  options.args = {"--user", "true"};
  Process probe = Process::launch("/usr/bin/unshare", options);
  return exited_with(probe.wait(10s), 0);
}

// Three ways the sandbox cannot start. Launched through `unshare` and
// `setpriv`, which exec the program in place: its process id is the one seen.
TEST(Sandbox, WhereTheSandboxCannotStartTheWindowSaysSoAndNoWebContentRuns) {
  struct Case {
    const char* why;
    std::vector<std::string> command;
    std::map<std::string, std::optional<std::string>> env;
    std::string reason;  // bubblewrap's own words, when it is the one that fails, begin so
    bool needs_user_namespaces;
  } cases[] = {
      {"an ordinary user where user namespaces are not allowed",
       {"/usr/bin/unshare", "--user", "--map-user=1000", "--map-group=1000", "--keep-caps", "/bin/sh", "-c",
        "echo 0 > /proc/sys/user/max_user_namespaces && "
        "exec setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all \"$0\"",
        ORVANEL_BINARY},
       {},
       "bwrap: ",
       true},
      {"root without capabilities (as in a container)",
       {"/usr/bin/unshare", "--user", "--map-root-user", "/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-all",
        ORVANEL_BINARY},
       {},
       "bwrap: ",
       true},
      {"the engine's own switch",
       {ORVANEL_BINARY},
       {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}},
       "the environment variable WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS turns it off",
       false},
  };
  const bool namespaces = can_make_user_namespaces();
  TestServer server;
  server.page("/app/", R"(<script>report("loaded", 1);</script>)");
  XConnection x;
  AccessibleTree accessibility;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.needs_user_namespaces && !namespaces) {
      std::cout << "[ skipped  ] " << c.why << ": this test cannot make user namespaces itself" << std::endl;
      continue;
    }
    TempDir home;
    LaunchOptions options;
    options.args.assign(c.command.begin() + 1, c.command.end());
    options.env = private_home(home);
    for (const auto& [name, value] : c.env) options.env[name] = value;
    options.capture_stderr = true;
    Process app = Process::launch(c.command.front(), options);
    const auto window = x.wait_for_window(app.pid(), 30s);
    ASSERT_TRUE(window) << describe(app.wait(0ms)) << app.read_all_stderr(1s);
    EXPECT_EQ(x.utf8_property(*window, "_NET_WM_NAME"), "Orvanel");

    const std::string line =
        "orvanel-desktop: web pages are not shown: the sandbox for web content cannot start: " + c.reason;
    const bool bubblewrap_words = c.reason == "bwrap: ";
    if (!c.needs_user_namespaces) {
      // A screen reader finds the message, the reason in it, and the focus on
      // it (its focus state may reach the accessibility bus a moment after
      // the label does).
      const auto reason = accessibility.wait_for(
          app.pid(), [&](const AccessibleInfo& a) { return a.name == "Reason: " + c.reason && a.focused; }, 20s);
      EXPECT_TRUE(reason) << describe(accessibility.snapshot(app.pid()));
      const auto alert = accessibility.wait_for(
          app.pid(), [](const AccessibleInfo& a) { return a.role == "alert" && a.name == "Orvanel"; }, 1s);
      ASSERT_TRUE(alert) << describe(accessibility.snapshot(app.pid()));
      EXPECT_NE(alert->description.find("cannot start"), std::string::npos) << alert->description;
    }
    // Still running with its message; nothing of the web started (the
    // engine's libraries load beside the window, before the answer is in, but
    // the engine is never entered).
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(app.running());
    EXPECT_TRUE(testsupport::descendants_named(app.pid(), kWebProcess).empty());
    EXPECT_TRUE(server.requests("/app/").empty()) << "a page was requested";

    x.send_delete(*window);
    const auto status = app.wait(20s);
    EXPECT_TRUE(exited_with(status, 0)) << describe(status);
    const std::string err = app.read_all_stderr(2s);
    std::istringstream lines{err};
    int about_sandbox = 0;
    for (std::string l; std::getline(lines, l);) {
      if (l.find("sandbox") != std::string::npos) {
        ++about_sandbox;
        if (bubblewrap_words) {
          EXPECT_EQ(l.substr(0, line.size()), line) << l;
        } else {
          EXPECT_EQ(l, line);
        }
      }
    }
    EXPECT_EQ(about_sandbox, 1) << err;
  }
}

}  // namespace
