// Hand-offs to the desktop, each made by open_probe in a process of its own
// (GIO reads the XDG directories once per process), on a private session bus
// (GTestDBus) where the stand-in desktop (fake_desktop) or the settings-only
// portal (fake_portal) may run, and with XDG directories of the test's own in
// which a stand-in handler takes mailto: addresses, text files and folders
// (GIO hands it a file: URI as the local path).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "process.hpp"
#include "settings_portal.hpp"
#include "shell/glib_ptr.hpp"
#include "temp_dir.hpp"

namespace orvanel::shell::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Services {
  NoBus,                 // no session bus to reach at all
  Nothing,               // a session bus where nothing offers these services
  SettingsPortal,        // the portal's name, owned by one that only has Settings
  Portal,                // fake_desktop --portal
  FileManagerAndPortal,  // fake_desktop --file-manager --portal
};

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream{path} << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in{path};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// XDG directories holding only the stand-in handler: a script that appends
// each argument it gets to `handled`, the default for mailto:, text/plain and
// folders. Nothing takes tel: or binary files.
class Desktop {
 public:
  Desktop() {
    const fs::path handler = dir_.path() / "handler.sh";
    write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + handled().string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    write_file(dir_.path() / "data/applications/orvanel-test-handler.desktop",
               "[Desktop Entry]\nType=Application\nName=Stand-in handler\nNoDisplay=true\nExec=" + handler.string() +
                   " %u\nMimeType=x-scheme-handler/mailto;text/plain;inode/directory;\n");
    write_file(dir_.path() / "config/mimeapps.list",
               "[Default Applications]\n"
               "x-scheme-handler/mailto=orvanel-test-handler.desktop\n"
               "text/plain=orvanel-test-handler.desktop\n"
               "inode/directory=orvanel-test-handler.desktop\n");
    fs::create_directories(dir_.path() / "system-data");
    fs::create_directories(dir_.path() / "system-config");
    fs::create_directories(dir_.path() / "home");
  }

  const fs::path& dir() const { return dir_.path(); }
  fs::path handled() const { return dir_.path() / "handled"; }

  // The environment of a probe: these directories only, no desktop's own
  // preferences, no accessibility bus; `bus` is the session bus's address.
  testsupport::EnvChanges environment(const std::string& bus) const {
    return {
        {"XDG_DATA_HOME", (dir_.path() / "data").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
        {"XDG_DATA_DIRS", (dir_.path() / "system-data").string()},
        {"XDG_CONFIG_DIRS", (dir_.path() / "system-config").string()},
        {"HOME", (dir_.path() / "home").string()},
        {"XDG_CURRENT_DESKTOP", std::nullopt},
        {"GIO_USE_VFS", "local"},
        {"NO_AT_BRIDGE", "1"},
        {"DBUS_SESSION_BUS_ADDRESS", bus},
    };
  }

 private:
  testsupport::TempDir dir_{"open-gtk"};
};

// A session bus of its own for one case, with the stand-ins it asks for.
class Session {
 public:
  Session(Services services, int portal_response) {
    if (services == Services::NoBus) return;
    bus_ = adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
    if (services == Services::SettingsPortal) service_ = testsupport::launch_portal(0);
    if (services == Services::Portal || services == Services::FileManagerAndPortal) {
      testsupport::LaunchOptions options;
      options.args = {"--portal", "--portal-response=" + std::to_string(portal_response)};
      if (services == Services::FileManagerAndPortal) options.args.push_back("--file-manager");
      options.capture_stdout = true;
      service_ = testsupport::Process::launch(FAKE_DESKTOP_BINARY, options);
    }
    ready_ = !service_ || service_->wait_for_stdout("ready\n", 10s);
  }
  ~Session() {
    service_.reset();
    if (bus_) g_test_dbus_down(bus_.get());
  }

  bool ready() const { return ready_; }
  std::string address(const Desktop& desktop) const {
    if (!bus_) return "unix:path=" + (desktop.dir() / "no-bus").string();
    return g_test_dbus_get_bus_address(bus_.get());
  }

  // What the stand-in logged after "ready", once it has ended.
  std::string calls() {
    if (!service_) return {};
    service_->signal(SIGTERM);
    service_->wait(5s);
    std::string out = service_->stdout_seen() + service_->read_all_stdout(5s);
    const std::string ready = "ready\n";
    if (const auto at = out.find(ready); at != std::string::npos) out.erase(0, at + ready.size());
    return out;
  }

 private:
  GObjectPtr<GTestDBus> bus_;
  std::optional<testsupport::Process> service_;
  bool ready_ = true;
};

struct Case {
  std::string why;
  Services services;
  int portal_response;
  const char* call;  // open_probe's: address, file or folder
  std::string target;
  const char* handed;
  std::string desktop_saw;  // the stand-in service's log
  std::string handler_saw;  // the stand-in handler's arguments
};

// Waits until the handler wrote `expected` (when anything is expected) and
// gives what it wrote.
std::string handler_output(const Desktop& desktop, const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!expected.empty() && read_file(desktop.handled()) != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  return read_file(desktop.handled());
}

void run(const Desktop& desktop, const Case& c) {
  SCOPED_TRACE(c.why);
  fs::remove(desktop.handled());
  Session session{c.services, c.portal_response};
  ASSERT_TRUE(session.ready());
  testsupport::LaunchOptions options;
  options.args = {c.call, c.target};
  options.env = desktop.environment(session.address(desktop));
  options.capture_stdout = true;
  options.capture_stderr = true;
  auto probe = testsupport::Process::launch(OPEN_PROBE_BINARY, options);
  const auto status = probe.wait(30s);
  const std::string errors = probe.read_all_stderr(1s);
  ASSERT_TRUE(testsupport::exited_with(status, 0)) << testsupport::describe(status) << "\n" << errors;
  EXPECT_EQ(probe.read_all_stdout(1s), std::string{c.handed} + "\n") << "one report\n" << errors;
  EXPECT_EQ(session.calls(), c.desktop_saw);
  EXPECT_EQ(handler_output(desktop, c.handler_saw), c.handler_saw);
}

TEST(OpenDesktop, AddressesGoToThePortalOtherwiseToTheDefaultProgramForTheirScheme) {
  const Desktop desktop;
  const std::string mail = "mailto:someone@example.org?subject=Hello%20there&body=a+b%0A";
  const std::string phone = "tel:+1-555-0100";
  const Case cases[] = {
      {"the portal gets the address as it is", Services::Portal, 0, "address", mail, "Yes", "OpenURI " + mail + "\n",
       ""},
      {"the user closed the portal's chooser: nothing to tell", Services::Portal, 1, "address", phone, "Yes",
       "OpenURI " + phone + "\n", ""},
      {"the portal could not open it", Services::Portal, 2, "address", mail, "Failed", "OpenURI " + mail + "\n", ""},
      {"no portal: GIO's default for the scheme", Services::Nothing, 0, "address", mail, "Yes", "", mail + "\n"},
      {"a portal with settings only", Services::SettingsPortal, 0, "address", mail, "Yes", "", mail + "\n"},
      {"no session bus at all", Services::NoBus, 0, "address", mail, "Yes", "", mail + "\n"},
      {"nothing installed for the scheme", Services::Nothing, 0, "address", phone, "NoHandler", "", ""},
      {"nothing installed, no session bus", Services::NoBus, 0, "address", phone, "NoHandler", "", ""},
  };
  for (const auto& c : cases) run(desktop, c);
}

TEST(OpenDesktop, FilesGoToThePortalAsDescriptorsOtherwiseToTheDefaultProgramForTheirType) {
  const Desktop desktop;
  const std::string text = (desktop.dir() / "a b é.txt").string();
  const std::string binary = (desktop.dir() / "data.bin").string();
  write_file(text, "some text\n");
  write_file(binary, std::string{"\x00\x01\x02\xff", 4});
  const Case cases[] = {
      {"the portal gets a descriptor of the file", Services::Portal, 0, "file", text, "Yes", "OpenFile " + text + "\n",
       ""},
      {"the portal could not open it", Services::Portal, 2, "file", text, "Failed", "OpenFile " + text + "\n", ""},
      {"no portal: GIO's default for text", Services::Nothing, 0, "file", text, "Yes", "", text + "\n"},
      {"nothing installed for the type", Services::Nothing, 0, "file", binary, "NoHandler", "", ""},
      {"a file that is not there never reaches the portal", Services::Portal, 0, "file",
       (desktop.dir() / "gone.txt").string(), "Failed", "", ""},
  };
  for (const auto& c : cases) run(desktop, c);
}

TEST(OpenDesktop, ShowInFolderPrefersTheFileManagerThenThePortalThenTheDefaultProgramForFolders) {
  const Desktop desktop;
  const std::string text = (desktop.dir() / "a b é.txt").string();
  const std::string text_uri = "file://" + desktop.dir().string() + "/a%20b%20%C3%A9.txt";
  write_file(text, "some text\n");
  const Case cases[] = {
      {"the file manager shows it selected, not the portal", Services::FileManagerAndPortal, 0, "folder", text, "Yes",
       "ShowItems " + text_uri + "\n", ""},
      {"no file manager: the portal opens its folder", Services::Portal, 0, "folder", text, "Yes",
       "OpenDirectory " + text + "\n", ""},
      {"neither: GIO's default for folders opens its folder", Services::Nothing, 0, "folder", text, "Yes", "",
       desktop.dir().string() + "\n"},
      {"no session bus at all", Services::NoBus, 0, "folder", text, "Yes", "", desktop.dir().string() + "\n"},
  };
  for (const auto& c : cases) run(desktop, c);
}

}  // namespace
}  // namespace orvanel::shell::desktop
