// Closing the window of a page that holds unsaved work: the page is asked
// first, its "leave this page?" question put to the user at most once per
// close, and nothing the page does keeps the user from closing.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <csignal>

#include "accessibility.hpp"
#include "harness.hpp"

namespace {

using namespace e2e;

// A text field the user types into; the page counts the times it is asked
// whether it may be left, and holds on while the field has text.
constexpr const char* kDraftPage = R"(
  <input id="draft" style="position:absolute; left:20px; top:20px; width:300px; height:30px">
  <script>
    let asked = 0;
    window.addEventListener("beforeunload", (e) => {
      report("asked", String(++asked));
      if (document.getElementById("draft").value) {
        e.preventDefault();
        e.returnValue = "";
      } else {
        // Let go, the page goes at once: its report's request on its way first.
        for (const until = Date.now() + 300; Date.now() < until;) {}
      }
    });
    document.getElementById("draft").addEventListener("input", () => report("typed", "yes"));
    report("ready", "yes");
  </script>)";

AccessibleMatch question() {
  return [](const AccessibleInfo& a) { return a.name == "Are you sure you want to leave this page?"; };
}
AccessibleMatch button(const std::string& name) {
  return [name](const AccessibleInfo& a) { return a.role == "push button" && a.name == name; };
}

class Leaving : public ::testing::Test {
 protected:
  // Starts the program on the draft page and types into its field.
  void start_and_type() {
    server_.page("/app/", kDraftPage);
    app_.emplace(home_);
    ASSERT_TRUE(server_.wait_report("ready", kReport)) << describe(app_->process().wait(0ms));
    window_ = app_->window(x_);
    ASSERT_TRUE(window_);
    std::this_thread::sleep_for(500ms);
    const auto [wx, wy] = window_origin_on_screen(x_, *window_);
    click_button(x_, wx + 100, wy + 35, 1);
    type_text(x_, "draft");
    ASSERT_EQ(server_.wait_report("typed", 10s), "yes");
  }
  pid_t pid() { return app_->process().pid(); }

  TempDir home_;
  TestServer server_;
  XConnection x_;
  AccessibleTree accessibility_;
  std::optional<App> app_;
  std::optional<Window> window_;
};

TEST_F(Leaving, UnsavedTextIsAskedAboutOncePerCloseAndTheAnswerHolds) {
  start_and_type();
  x_.send_delete(*window_);
  EXPECT_EQ(server_.wait_report("asked", 10s), "1");
  ASSERT_TRUE(accessibility_.wait_for(pid(), question(), 10s)) << e2e::describe(accessibility_.snapshot(pid()));
  // The question waits for the user, well past the time a page has to answer.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(app_->process().running());
  ASSERT_TRUE(accessibility_.activate(pid(), button("Stay on Page"), 5s));
  EXPECT_TRUE(accessibility_.wait_gone(pid(), question(), 10s)) << "answered, it went";
  EXPECT_TRUE(app_->process().running()) << "the window stays with the page";

  // A later close asks again; pressing close again meanwhile does not ask twice.
  x_.send_delete(*window_);
  EXPECT_EQ(server_.wait_report("asked", 10s), "2");
  ASSERT_TRUE(accessibility_.wait_for(pid(), question(), 10s));
  x_.send_delete(*window_);
  EXPECT_FALSE(server_.wait_report("asked", 2s)) << "asked twice in one close";
  ASSERT_TRUE(accessibility_.activate(pid(), button("Leave Page"), 5s));
  const auto status = app_->process().wait(kExit);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// Nothing typed: the page's handler runs and lets the window go at once.
TEST_F(Leaving, APageWithNothingUnsavedClosesWithoutAQuestion) {
  server_.page("/app/", kDraftPage);
  App app{home_};
  ASSERT_TRUE(server_.wait_report("ready", kReport));
  const auto started = Clock::now();
  const auto status = app.close(x_);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
  EXPECT_EQ(server_.wait_report("asked", 5s), "1") << "the page was asked";
  EXPECT_LT(Clock::now() - started, 5s);
}

// A page busy when asked (its handler runs for seconds) does not hold the close.
TEST_F(Leaving, APageThatDoesNotAnswerStillClosesAtOnce) {
  server_.page("/app/", R"(<script>
    window.addEventListener("beforeunload", (e) => {
      const end = Date.now() + 8000;
      while (Date.now() < end) {}
      e.preventDefault();
      e.returnValue = "";
    });
    report("ready", "yes");
  </script>)");
  App app{home_};
  ASSERT_TRUE(server_.wait_report("ready", kReport));
  const auto window = app.window(x_);
  ASSERT_TRUE(window);
  x_.send_delete(*window);
  const auto status = app.process().wait(5s);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// The session's end (logout sends SIGTERM) asks nothing.
TEST_F(Leaving, TheEndOfTheSessionNeverAsks) {
  start_and_type();
  app_->process().signal(SIGTERM);
  const auto status = app_->process().wait(5s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << describe(status);
}

}  // namespace
