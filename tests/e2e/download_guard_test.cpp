// A page that tries to get files saved without the user: one click, key or
// menu entry vouches for one download at most, a context menu shown and
// closed vouches for nothing, and a page that keeps trying neither floods
// the notices nor keeps its question from being answered.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "accessibility.hpp"
#include "download_support.hpp"
#include "harness.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// The notices the program keeps at most, shown and waiting.
constexpr std::size_t kNoticeBound = 12;

class DownloadGuard : public ::testing::Test {
 protected:
  fs::path downloads() const { return home_.path() / "Downloads"; }
  std::size_t saved() const { return visible(listing(downloads())).size(); }
  // The page's question, once it has counted at least `others` refusals.
  std::optional<AccessibleInfo> question(pid_t pid, unsigned others) const {
    return accessibility_.wait_for(
        pid,
        [others](const AccessibleInfo& a) {
          if (a.role != "alert" || !a.name.starts_with("This page wants to save ")) return false;
          const auto at = a.name.find("It also tried to save ");
          if (others == 0) return true;
          return at != std::string::npos &&
                 std::stoul(a.name.substr(at + std::string_view{"It also tried to save "}.size())) >= others;
        },
        kReport);
  }

  TempDir home_;
  TestServer server_;
  XConnection x_;
  AccessibleTree accessibility_;
};

// The user clicks a link; its answer is a page, whose script frames its own
// address 20 times, and the server answers those with attachments.
TEST_F(DownloadGuard, AClickUsedUpByThePageItOpenedSavesNothingThePageFramesAfter) {
  std::atomic<int> asked{0};
  server_.handle("/landing", [&asked](const HttpExchange&) {
    if (asked++ == 0) {
      return HttpReply{200,
                       "text/html",
                       R"(<p>Welcome</p><script>
        for (let i = 0; i < 20; ++i) {
          const frame = document.createElement("iframe");
          frame.src = location.href;
          document.body.appendChild(frame);
        }
      </script>)",
                       {}};
    }
    return attachment("attachment; filename=\"landing.bin\"", "theirs");
  });
  server_.page("/app/", links_page({{"landing", "/landing"}}));
  App app{home_};
  LinkClicks user{server_, app, x_};
  user.click("landing");
  const auto asked_about = question(app.process().pid(), 15);
  ASSERT_TRUE(asked_about) << e2e::describe(accessibility_.snapshot(app.process().pid()));
  EXPECT_EQ(saved(), 0u) << "the click was the page's: " << describe(listing(downloads()));
  EXPECT_GE(asked.load(), 21);
  const auto status = app.close(x_);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// A click on a button whose handler frames 20 attachments at once: the
// first is the user's, the rest are asked about.
TEST_F(DownloadGuard, OneClickSavesOneOfWhatItsHandlerStarts) {
  for (int i = 0; i < 20; ++i) {
    server_.handle("/att/" + std::to_string(i), [i](const HttpExchange&) {
      return attachment("attachment; filename=\"part" + std::to_string(i) + ".bin\"", "part " + std::to_string(i));
    });
  }
  server_.page("/app/", R"(<style>a{display:block;height:60px;background:#ddd}</style>
    <a id="all" href="#">Save all</a>
    <script>
      document.getElementById("all").addEventListener("click", (event) => {
        event.preventDefault();
        for (let i = 0; i < 20; ++i) {
          const frame = document.createElement("iframe");
          frame.src = "/att/" + i;
          document.body.appendChild(frame);
        }
      });
    </script><script>)" + std::string{kLinkPositionsScript} +
                            "</script>");
  App app{home_};
  LinkClicks user{server_, app, x_};
  user.click("all");
  ASSERT_TRUE(question(app.process().pid(), 15)) << e2e::describe(accessibility_.snapshot(app.process().pid()));
  EXPECT_TRUE(wait_for_listing(
      downloads(), [](const auto& now) { return visible(now).size() == 1; }, 10s))
      << describe(listing(downloads()));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(saved(), 1u) << describe(listing(downloads()));
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// A click through a chain of redirects to an attachment is the user's
// download: saved without a question, once.
TEST_F(DownloadGuard, AClickThroughRedirectsSavesItsFileWithoutAQuestion) {
  server_.handle("/go", [](const HttpExchange&) { return HttpReply{302, "text/plain", "", {{"Location", "/step"}}}; });
  server_.handle("/step",
                 [](const HttpExchange&) { return HttpReply{303, "text/plain", "", {{"Location", "/export.csv"}}}; });
  server_.handle("/export.csv", [](const HttpExchange&) {
    return attachment("attachment; filename=\"export.csv\"", "a,b\n", "text/csv");
  });
  server_.page("/app/", links_page({{"export", "/go"}}));
  App app{home_};
  const pid_t pid = app.process().pid();
  LinkClicks user{server_, app, x_};
  user.click("export");
  EXPECT_TRUE(accessibility_.wait_for(pid, alert_named("Saved export.csv in Downloads"), 20s))
      << e2e::describe(accessibility_.snapshot(pid));
  EXPECT_EQ(visible(listing(downloads())), (std::map<std::string, std::string>{{"export.csv", "file: a,b\n"}}));
  EXPECT_FALSE(accessibility_.wait_for(pid, alert_starting("This page wants"), 1s));
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// A right-click on an empty spot, the menu closed with Escape, while the
// page frames attachments from its contextmenu event: nothing is saved
// unasked. The menu's own "Download Linked File" saves that link, once.
TEST_F(DownloadGuard, AContextMenuVouchesOnlyThroughItsDownloadEntry) {
  for (int i = 0; i < 20; ++i) {
    server_.handle("/menu/" + std::to_string(i),
                   [](const HttpExchange&) { return attachment("attachment; filename=\"menu.bin\"", "theirs"); });
  }
  server_.handle("/files/linked.zip", [](const HttpExchange&) {
    return attachment("attachment; filename=\"linked.zip\"", "linked", "application/zip");
  });
  server_.page("/app/", R"(<style>a{display:block;height:60px;width:300px;background:#ddd}</style>
    <a id="linked" href="/files/linked.zip">Linked</a>
    <script>
      let framed = 0;
      document.addEventListener("contextmenu", () => {
        if (framed > 0) return;
        const next = () => {
          const frame = document.createElement("iframe");
          frame.src = "/menu/" + framed;
          document.body.appendChild(frame);
          if (++framed < 20) setTimeout(next, 50);
        };
        next();
      });
    </script><script>)" + std::string{kLinkPositionsScript} +
                            "</script>");
  App app{home_};
  const pid_t pid = app.process().pid();
  LinkClicks links{server_, app, x_};
  const auto window = app.window(x_);
  ASSERT_TRUE(window);
  const auto [wx, wy] = window_origin_on_screen(x_, *window);
  click_button(x_, wx + 900, wy + 600, 3);  // an empty spot
  ASSERT_TRUE(accessibility_.wait_for(
      pid, [](const AccessibleInfo& a) { return a.role == "menu item" && a.showing; }, 10s))
      << e2e::describe(accessibility_.snapshot(pid));
  press_keys(x_, {}, XK_Escape);
  ASSERT_TRUE(question(pid, 10)) << e2e::describe(accessibility_.snapshot(pid));
  EXPECT_EQ(saved(), 0u) << describe(listing(downloads()));
  ASSERT_TRUE(accessibility_.activate(pid, button("Don't save"), 5s));

  links.click("linked", 3);
  ASSERT_TRUE(accessibility_.activate(
      pid, [](const AccessibleInfo& a) { return a.role == "menu item" && a.name == "Download Linked File"; }, 10s))
      << e2e::describe(accessibility_.snapshot(pid));
  EXPECT_TRUE(accessibility_.wait_for(pid, alert_named("Saved linked.zip in Downloads"), 20s))
      << e2e::describe(accessibility_.snapshot(pid));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(visible(listing(downloads())), (std::map<std::string, std::string>{{"linked.zip", "file: linked"}}));
  EXPECT_EQ(server_.requests("/files/linked.zip").size(), 1u);
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// For half a minute a page frames attachments that fail, ten a second, and
// the user says no to each of its questions: it gets a question now and then,
// not one right after another, the notices stay within their bound, and the
// page's next question after the flood can still be answered.
TEST_F(DownloadGuard, APageThatKeepsTryingLeavesTheNoticesBoundedAndTheQuestionAnswerable) {
  // Announces more than it sends: each of its downloads fails.
  SlowServer broken{"x.bin", 1024 * 1024, 'x', 100};
  std::atomic<bool> go_on{false};
  server_.handle("/next",
                 [&go_on](const HttpExchange&) { return HttpReply{200, "text/plain", go_on ? "go" : "wait", {}}; });
  server_.handle("/thesis",
                 [](const HttpExchange&) { return attachment("attachment; filename=\"thesis.odt\"", "their thesis"); });
  server_.page("/app/", R"(<script>
    const started = Date.now();
    const flood = setInterval(() => {
      if (Date.now() - started > 30000) {
        clearInterval(flood);
        report("flooded", "yes");
        const wait = setInterval(async () => {
          if (await (await fetch("/next")).text() !== "go") return;
          clearInterval(wait);
          const frame = document.createElement("iframe");
          frame.src = "/thesis";
          document.body.appendChild(frame);
        }, 300);
        return;
      }
      const frame = document.createElement("iframe");
      frame.src = ")" + broken.address("/broken") +
                            R"(?" + Math.random();
      document.body.appendChild(frame);
      setTimeout(() => frame.remove(), 2000);
    }, 100);
  </script>)");
  App app{home_};
  const pid_t pid = app.process().pid();
  const auto within_bound = [&] {
    std::size_t alerts = 0;
    std::size_t waiting = 0;
    for (const auto& a : accessibility_.snapshot(pid)) {
      if (a.role == "alert" && a.showing) ++alerts;
      if (a.role == "label" && a.name.ends_with(" more notices")) waiting = std::stoul(a.name);
      if (a.role == "label" && a.name == "1 more notice") waiting = 1;
    }
    return alerts + waiting <= kNoticeBound;
  };
  const auto question = alert_starting("This page wants to save x.bin.");
  bool bounded = true;
  unsigned questions = 0;
  std::optional<std::string> flooded;
  for (const auto deadline = Clock::now() + 60s; !flooded && Clock::now() < deadline;) {
    bounded = bounded && within_bound();
    if (accessibility_.wait_for(pid, question, 1s) && accessibility_.activate(pid, button("Don't save"), 2s)) {
      ++questions;
    }
    flooded = server_.wait_report("flooded", 0ms);
  }
  ASSERT_TRUE(flooded) << "the page did not get to the end of its flood";
  EXPECT_TRUE(bounded) << e2e::describe(accessibility_.snapshot(pid));
  EXPECT_GE(questions, 1u);
  EXPECT_LE(questions, 8u) << "after a no, the page waits a while for its next question";
  if (accessibility_.wait_for(pid, question, 1s)) {
    ASSERT_TRUE(accessibility_.activate(pid, button("Don't save"), 5s));
  }

  // The program asks nothing more for a while after a "no".
  std::this_thread::sleep_for(6s);
  go_on = true;
  ASSERT_TRUE(accessibility_.wait_for(pid, alert_named("This page wants to save thesis.odt."), 20s))
      << e2e::describe(accessibility_.snapshot(pid));
  ASSERT_TRUE(accessibility_.activate(pid, button("Save"), 5s));
  EXPECT_TRUE(wait_for_listing(
      downloads(), [](const auto& now) { return visible(now).contains("thesis.odt"); }, 20s))
      << describe(listing(downloads()));
  EXPECT_EQ(visible(listing(downloads())).size(), 1u) << describe(listing(downloads()));
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

}  // namespace
