// The launcher entry and the running window agree, so that docks and task
// bars group the window under the entry that started it.
#include <gtest/gtest.h>

#include <strings.h>

#include <fstream>

#include "harness.hpp"

namespace {

using namespace e2e;

constexpr const char* kEntry = PROJECT_DATA_DIR "/com.kestrandllc.orvanel.desktop";

// The value of `key` in the entry's [Desktop Entry] group; empty when absent.
std::string entry_value(const std::string& key) {
  std::ifstream in{kEntry};
  std::string line;
  bool in_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') in_group = line == "[Desktop Entry]";
    if (in_group && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

TEST(DesktopEntry, StartupWMClassIsWhatTheRunningWindowCarries) {
  const std::string wm_class = entry_value("StartupWMClass");
  const std::string exec = entry_value("Exec");
  ASSERT_FALSE(wm_class.empty()) << kEntry;
  ASSERT_FALSE(exec.empty()) << kEntry;

  // Started as the launcher starts it: by the entry's command name, which is
  // what the program sees as its own name.
  TempDir home;
  XConnection x;
  LaunchOptions options;
  options.env = private_home(home);
  options.argv0 = exec.substr(0, exec.find(' '));
  Process app = Process::launch(ORVANEL_BINARY, options);
  const auto window = x.wait_for_window(app.pid(), 30s);
  ASSERT_TRUE(window) << "no window mapped; process " << describe(app.wait(0ms));

  XClassHint hint{};
  ASSERT_NE(XGetClassHint(x.get(), *window, &hint), 0) << "the window carries no WM_CLASS";
  const std::string instance = hint.res_name != nullptr ? hint.res_name : "";
  const std::string klass = hint.res_class != nullptr ? hint.res_class : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  EXPECT_EQ(instance, wm_class);
  EXPECT_EQ(strcasecmp(klass.c_str(), wm_class.c_str()), 0) << "WM_CLASS class " << klass;
  EXPECT_EQ(x.utf8_property(*window, "_NET_WM_NAME"), "Orvanel");
  // The identifier the program registered on the session bus names the
  // entry too (GNOME matches the window with it).
  EXPECT_EQ(x.utf8_property(*window, "_GTK_APPLICATION_ID") + ".desktop",
            std::filesystem::path{kEntry}.filename().string());
}

}  // namespace
