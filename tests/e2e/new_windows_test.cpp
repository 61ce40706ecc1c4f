// Links with a target of their own and window.open: no window ever opens and
// window.open returns null, but a click of the user's is not lost: a
// download is saved, a page is told in a notice whose "Open here" loads it
// in the window. What a page asks for on its own gets nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "accessibility.hpp"
#include "download_support.hpp"
#include "harness.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr const char* kNotice = "This link opens in a new window, which Orvanel does not open.";

// A page of large links and buttons, the links opening in a new window, the
// buttons calling window.open; each button reports what window.open gave.
std::string opener_page() {
  return std::string{R"(<style>a,button{display:block;height:50px;width:400px;margin:6px}</style>
    <a id="export" href="/export.csv" target="_blank">Export</a>
    <a id="help" href="/help" target="_blank">Help (opens in a new tab)</a>
    <a id="open-export" href="#">window.open export</a>
    <a id="open-help" href="#">window.open help</a>
    <form id="search" method="post" action="/search" target="_blank"><input name="q" value="x"></form>
    <a id="post" href="#">Search in a new window</a>
    <script>
      for (const [id, address] of [["open-export", "/export.csv"], ["open-help", "/help"]]) {
        document.getElementById(id).addEventListener("click", (event) => {
          event.preventDefault();
          report("opened", String(window.open(address)));
        });
      }
      document.getElementById("post").addEventListener("click", (event) => {
        event.preventDefault();
        document.getElementById("search").submit();
      });
      report("loaded", location.pathname);
    </script><script>)"} +
         kLinkPositionsScript + "</script>";
}

class NewWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.page("/app/", opener_page());
    server_.page("/help", R"(<h1>Help</h1><script>report("loaded", location.pathname);</script>)");
    server_.handle("/export.csv", [](const HttpExchange&) {
      return attachment("attachment; filename=\"export.csv\"", "a,b\n1,2\n", "text/csv");
    });
    server_.handle("/search", [](const HttpExchange&) { return HttpReply{200, "text/html", "<p>results</p>", {}}; });
  }
  fs::path downloads() const { return home_.path() / "Downloads"; }
  // Only the program's one window, a moment after the click.
  void expect_one_window(App& app) {
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x_.windows_of(app.process().pid()).size(), 1u);
  }

  TempDir home_;
  TestServer server_;
  XConnection x_;
  AccessibleTree accessibility_;
};

TEST_F(NewWindows, AClickedLinkToAPageIsToldAndOpenHereLoadsIt) {
  App app{home_};
  const pid_t pid = app.process().pid();
  ASSERT_EQ(server_.wait_report("loaded", kReport), "/app/");
  LinkClicks user{server_, app, x_};
  user.click("help");
  ASSERT_TRUE(accessibility_.wait_for(pid, alert_named(kNotice), 10s)) << e2e::describe(accessibility_.snapshot(pid));
  expect_one_window(app);
  EXPECT_FALSE(server_.wait_report("loaded", 1s)) << "nothing happens until the user chooses";
  EXPECT_EQ(server_.requests("/help").size(), 1u) << "fetched once, in the view";
  ASSERT_TRUE(accessibility_.activate(pid, button("Open here"), 5s));
  EXPECT_EQ(server_.wait_report("loaded", kReport), "/help");
  expect_one_window(app);
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

TEST_F(NewWindows, AClickedLinkToADownloadSavesIt) {
  App app{home_};
  const pid_t pid = app.process().pid();
  LinkClicks user{server_, app, x_};
  user.click("export");
  EXPECT_TRUE(accessibility_.wait_for(pid, alert_named("Saved export.csv in Downloads"), 20s))
      << e2e::describe(accessibility_.snapshot(pid));
  EXPECT_EQ(visible(listing(downloads())), (std::map<std::string, std::string>{{"export.csv", "file: a,b\n1,2\n"}}));
  EXPECT_FALSE(accessibility_.wait_for(pid, alert_starting("This page wants"), 0ms));
  expect_one_window(app);
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

TEST_F(NewWindows, WindowOpenFromAClickReturnsNullAndSavesOrTells) {
  App app{home_};
  const pid_t pid = app.process().pid();
  LinkClicks user{server_, app, x_};
  user.click("open-export");
  EXPECT_EQ(server_.wait_report("opened", kReport), "null");
  EXPECT_TRUE(accessibility_.wait_for(pid, alert_named("Saved export.csv in Downloads"), 20s))
      << e2e::describe(accessibility_.snapshot(pid));
  user.click("open-help");
  EXPECT_EQ(server_.wait_report("opened", kReport), "null");
  EXPECT_TRUE(accessibility_.wait_for(pid, alert_named(kNotice), 10s)) << e2e::describe(accessibility_.snapshot(pid));
  expect_one_window(app);
  EXPECT_EQ(visible(listing(downloads())).size(), 1u) << describe(listing(downloads()));
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// A form posted to a new window is not sent again: the notice, without
// "Open here".
TEST_F(NewWindows, AFormPostedToANewWindowIsToldWithoutOpenHere) {
  App app{home_};
  const pid_t pid = app.process().pid();
  LinkClicks user{server_, app, x_};
  user.click("post");
  ASSERT_TRUE(accessibility_.wait_for(pid, alert_named(kNotice), 10s)) << e2e::describe(accessibility_.snapshot(pid));
  const auto shown = accessibility_.snapshot(pid);
  EXPECT_TRUE(std::ranges::any_of(shown, button("Copy link"))) << e2e::describe(shown);
  EXPECT_FALSE(std::ranges::any_of(shown, button("Open here"))) << e2e::describe(shown);
  EXPECT_TRUE(server_.requests("/search").empty()) << "not sent by the program";
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// Without the user's action, a new window gets nothing: window.open
// returns null, nothing is fetched, nothing is said.
TEST_F(NewWindows, APageOnItsOwnGetsNothing) {
  server_.page("/app/", R"(<a id="help" href="/help" target="_blank">Help</a><script>
    report("opened", String(window.open("/help")));
    document.getElementById("help").click();
    setTimeout(() => report("opened", String(window.open("/export.csv"))), 300);
  </script>)");
  App app{home_};
  const pid_t pid = app.process().pid();
  EXPECT_EQ(server_.wait_report("opened", kReport), "null");
  EXPECT_EQ(server_.wait_report("opened", kReport), "null");
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(server_.requests("/help").empty());
  EXPECT_TRUE(server_.requests("/export.csv").empty());
  EXPECT_FALSE(accessibility_.wait_for(pid, alert_starting(""), 0ms)) << e2e::describe(accessibility_.snapshot(pid));
  expect_one_window(app);
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

}  // namespace
