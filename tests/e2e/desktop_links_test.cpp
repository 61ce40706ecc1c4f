// Email and phone links: a click hands the address to the user's program for
// it (the desktop's portal, else GIO's default handler), the page staying as
// it is; a page cannot do it on its own; with nothing set up, a notice says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "accessibility.hpp"
#include "harness.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr const char* kMail = "mailto:sales@example.com?subject=Hello%20there";
constexpr const char* kPhone = "tel:+15550100";

// Two large links, and a report of where they are and of each load.
std::string links_page() {
  return std::string{R"(
    <style>a{display:block;height:60px;margin:8px;background:#ddd}</style>
    <a id="mail" href=")"} +
         kMail + R"(">Email us</a><a id="phone" href=")" + kPhone + R"(">Call us</a>
    <script>report("loaded", location.href);</script><script>)" +
         kLinkPositionsScript + "</script>";
}

Process launch_desktop(const std::vector<std::string>& args) {
  LaunchOptions options;
  options.args = args;
  options.capture_stdout = true;
  auto process = Process::launch(E2E_HELPER_DIR "/fake_desktop", options);
  if (!process.wait_for_stdout("ready", 10s)) throw std::runtime_error("the stand-in desktop did not start");
  return process;
}

TEST(DesktopLinks, AClickedEmailOrPhoneLinkReachesTheDesktopAndThePageStays) {
  Process desktop = launch_desktop({"--portal"});
  TestServer server;
  server.page("/app/", links_page());
  TempDir home;
  XConnection x;
  App app{home};
  ASSERT_EQ(server.wait_report("loaded", kReport), std::string{kAppOrigin} + "/app/");
  const LinkClicks user{server, app, x};
  user.click("mail");
  EXPECT_TRUE(desktop.wait_for_stdout(std::string{"OpenURI "} + kMail + "\n", 10s)) << desktop.stdout_seen();
  user.click("phone");
  EXPECT_TRUE(desktop.wait_for_stdout(std::string{"OpenURI "} + kPhone + "\n", 10s)) << desktop.stdout_seen();
  EXPECT_FALSE(server.wait_report("loaded", 1s)) << "the page went somewhere";
  EXPECT_TRUE(app.process().running());
}

TEST(DesktopLinks, APageCannotOpenThemOnItsOwn) {
  Process desktop = launch_desktop({"--portal"});
  TestServer server;
  server.page("/app/", std::string{R"(
    <a id="mail" href=")"} +
                           kMail + R"(">Email us</a>
    <script>
      document.getElementById("mail").click();
      setTimeout(() => { location.href = ")" +
                           kPhone + R"("; }, 200);
      const frame = document.createElement("iframe");
      frame.src = ")" + kMail +
                           R"(";
      document.body.appendChild(frame);
      setTimeout(() => report("tried", location.href), 1000);
    </script>)");
  TempDir home;
  App app{home};
  ASSERT_EQ(server.wait_report("tried", kReport), std::string{kAppOrigin} + "/app/");
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(desktop.stdout_seen().find("OpenURI"), std::string::npos) << desktop.stdout_seen();
  EXPECT_TRUE(app.process().running());
}

// One click whose handler follows several such links hands over one.
TEST(DesktopLinks, OneClickHandsOverOneAddress) {
  Process desktop = launch_desktop({"--portal"});
  TestServer server;
  server.page("/app/", std::string{R"(
    <style>a{display:block;height:60px;margin:8px;background:#ddd}</style>
    <a id="all" href="#">Contact everyone</a>
    <script>
      document.getElementById("all").addEventListener("click", (event) => {
        event.preventDefault();
        for (const address of [")"} +
                           kMail + R"(", ")" + kPhone + R"(", "mailto:third@example.com"]) {
          const link = document.createElement("a");
          link.href = address;
          document.body.appendChild(link);
          link.click();
        }
      });
    </script><script>)" + kLinkPositionsScript +
                           "</script>");
  TempDir home;
  XConnection x;
  App app{home};
  LinkClicks{server, app, x}.click("all");
  EXPECT_TRUE(desktop.wait_for_stdout(std::string{"OpenURI "} + kMail + "\n", 10s)) << desktop.stdout_seen();
  std::this_thread::sleep_for(2s);
  const std::string seen = desktop.stdout_seen();
  EXPECT_EQ(seen.find("OpenURI"), seen.rfind("OpenURI")) << "more than one: " << seen;
  EXPECT_TRUE(app.process().running());
}

// Without a portal: GIO's default handler for the scheme, here a stand-in
// program of the user's own that notes what it was given.
TEST(DesktopLinks, WithoutAPortalTheDefaultHandlerTakesIt) {
  TempDir home;
  const fs::path noted = home.path() / "noted.txt";
  const fs::path applications = home.path() / "data" / "applications";
  fs::create_directories(applications);
  const fs::path program = home.path() / "stand-in-mail";
  std::ofstream{program} << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << noted.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  std::ofstream{applications / "stand-in-mail.desktop"}
      << "[Desktop Entry]\nType=Application\nName=Stand-in mail\nExec=" << program.string()
      << " %u\nMimeType=x-scheme-handler/mailto;\n";
  fs::create_directories(home.path() / ".config");
  std::ofstream{home.path() / ".config" / "mimeapps.list"}
      << "[Default Applications]\nx-scheme-handler/mailto=stand-in-mail.desktop\n";
  TestServer server;
  server.page("/app/", links_page());
  XConnection x;
  App app{home};
  LinkClicks{server, app, x}.click("mail");
  std::string seen;
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    std::ifstream in{noted};
    seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!seen.empty()) break;
  }
  EXPECT_EQ(seen, std::string{kMail} + "\n");
}

// Nothing installed for phone calls, and no portal: the window says so.
TEST(DesktopLinks, WithNothingSetUpANoticeSaysSo) {
  TempDir home;
  // The system's file types and icons, but none of its programs.
  TempDir shared;
  fs::create_directory_symlink("/usr/share/mime", shared.path() / "mime");
  fs::create_directory_symlink("/usr/share/icons", shared.path() / "icons");
  TestServer server;
  server.page("/app/", links_page());
  XConnection x;
  const AccessibleTree accessibility;
  // Only the user's own (empty) folders and `shared` are searched for programs.
  App app{home,
          {{"XDG_DATA_DIRS", shared.path().string()},
           {"XDG_CONFIG_DIRS", shared.path().string()},
           {"GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas"}},
          true};
  LinkClicks{server, app, x}.click("phone");
  EXPECT_TRUE(accessibility.wait_for(
      app.process().pid(),
      [](const AccessibleInfo& a) {
        return a.role == "alert" && a.name == "No program for phone calls is set up on this computer.";
      },
      10s))
      << describe(accessibility.snapshot(app.process().pid()));
  EXPECT_TRUE(app.process().running()) << app.process().read_all_stderr(1s);
}

}  // namespace
