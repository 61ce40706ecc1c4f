// The desktop's usual keys, pressed as a user presses them (XTest): back and
// forward after a link, reload, print, and find in the page with its bar,
// read as a screen reader reads it. A page that takes a key keeps it, typing
// in a field is the field's, and keys a script makes up do nothing.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <nlohmann/json.hpp>

#include "accessibility.hpp"
#include "harness.hpp"

namespace {

using namespace e2e;
using nlohmann::json;

// Takes reports `name` until one is `expected`; false at the deadline.
bool wait_for_value(TestServer& server, const std::string& name, const std::string& expected,
                    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    const auto value = server.wait_report(name, left);
    if (!value) return false;
    if (*value == expected) return true;
  }
}

// Every page reports each time it is shown, also from the page cache.
constexpr const char* kShownScript = R"(
  window.addEventListener("pageshow", () => report("shown", location.pathname));
)";

// A page with a link to a second page, which follows it as a user does.
class KeysAfterALink : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.page("/app/", std::string{R"(<a id="next" href="/app/second" style="font-size:40px">Second</a><script>)"} +
                              kShownScript + kLinkPositionsScript + "</script>");
  }
  // The program on the first page, which the user has left for the second.
  void follow_the_link(const std::string& second_page) {
    server_.page("/app/second", second_page);
    app_.emplace(home_);
    ASSERT_EQ(server_.wait_report("shown", kReport), "/app/") << describe(app_->process().wait(0ms));
    LinkClicks links{server_, *app_, x_};
    links.click("next");
    ASSERT_EQ(server_.wait_report("shown", kReport), "/app/second");
    window_ = app_->window(x_);
    ASSERT_TRUE(window_);
    focus_window(x_, *window_);
  }
  bool find_bar_shown() {
    return accessibility_
        .wait_for(
            app_->process().pid(),
            [](const AccessibleInfo& a) { return a.role == "tool bar" && a.name == "Find in page" && a.showing; }, 1s)
        .has_value();
  }

  TestServer server_;
  TempDir home_;
  XConnection x_;
  AccessibleTree accessibility_;
  std::optional<App> app_;
  std::optional<Window> window_;
};

TEST_F(KeysAfterALink, AltArrowsAndTheBrowserKeysStepThroughTheHistory) {
  ASSERT_NE(XKeysymToKeycode(x_.get(), XF86XK_Back), 0) << "the test screen's keyboard has no Back key";
  follow_the_link(std::string{"<p>The second page</p><script>"} + kShownScript + "</script>");
  press_keys(x_, {XK_Alt_L}, XK_Left);
  EXPECT_EQ(server_.wait_report("shown", 10s), "/app/") << "Alt+Left went back";
  press_keys(x_, {XK_Alt_L}, XK_Right);
  EXPECT_EQ(server_.wait_report("shown", 10s), "/app/second") << "Alt+Right went forward";
  press_keys(x_, {}, XF86XK_Back);
  EXPECT_EQ(server_.wait_report("shown", 10s), "/app/") << "the Back key went back";
  press_keys(x_, {}, XF86XK_Forward);
  EXPECT_EQ(server_.wait_report("shown", 10s), "/app/second") << "the Forward key went forward";
  // With nowhere further to go, nothing happens.
  press_keys(x_, {XK_Alt_L}, XK_Right);
  EXPECT_FALSE(server_.wait_report("shown", 1s));
}

// The page's own keys: it takes Alt+Left and Ctrl+F (its own search) and
// leaves everything else alone.
constexpr const char* kOwnKeysPage = R"(<p>An editor with its own search</p><script>
  document.addEventListener("keydown", (e) => {
    if (e.altKey && e.key === "ArrowLeft") { e.preventDefault(); report("own", "back"); }
    if (e.ctrlKey && e.key === "f") { e.preventDefault(); report("own", "search"); }
  });
  window.addEventListener("pageshow", () => report("shown", location.pathname));
</script>)";

TEST_F(KeysAfterALink, APageThatTakesTheKeyKeepsIt) {
  follow_the_link(kOwnKeysPage);
  press_keys(x_, {XK_Alt_L}, XK_Left);
  ASSERT_EQ(server_.wait_report("own", 10s), "back");
  press_keys(x_, {XK_Control_L}, XK_f);
  ASSERT_EQ(server_.wait_report("own", 10s), "search");
  EXPECT_FALSE(find_bar_shown()) << describe(accessibility_.snapshot(app_->process().pid()));
  EXPECT_FALSE(server_.wait_report("shown", 500ms)) << "the page that kept Alt+Left was left";
  // The keys it leaves alone still work.
  press_keys(x_, {}, XF86XK_Back);
  EXPECT_EQ(server_.wait_report("shown", 10s), "/app/");
}

// A page that makes up the keys itself, many times over, and looks for the
// keys' names in its own world.
constexpr const char* kForgingPage = R"(<input id="field"><script>
  window.addEventListener("pageshow", () => report("shown", location.pathname));
  const keys = [
    { key: "ArrowLeft", code: "ArrowLeft", keyCode: 37, altKey: true },
    { key: "F5", code: "F5", keyCode: 116 }, { key: "r", code: "KeyR", keyCode: 82, ctrlKey: true },
    { key: "p", code: "KeyP", keyCode: 80, ctrlKey: true }, { key: "f", code: "KeyF", keyCode: 70, ctrlKey: true },
    { key: "BrowserBack", code: "BrowserBack", keyCode: 166 },
  ];
  window.addEventListener("load", () => {
    const field = document.getElementById("field");
    field.focus();
    for (let i = 0; i < 50; i++) {
      for (const init of keys) {
        for (const target of [document, document.body, field, window]) {
          for (const type of ["keydown", "keypress", "keyup"]) {
            target.dispatchEvent(new KeyboardEvent(type, { ...init, bubbles: true, cancelable: true }));
          }
        }
      }
    }
    report("forged", {
      handler: typeof (window.webkit && window.webkit.messageHandlers.keys),
      find: typeof window.orvanelFind,
    });
  });
</script>)";

TEST_F(KeysAfterALink, KeysAScriptMakesUpDoNothing) {
  follow_the_link(kForgingPage);
  const auto forged = server_.wait_report("forged", kReport);
  ASSERT_TRUE(forged);
  EXPECT_EQ(json::parse(*forged), json::parse(R"({"handler": "undefined", "find": "undefined"})"));
  const std::size_t loads = server_.requests("/app/second").size();
  EXPECT_FALSE(server_.wait_report("shown", 1500ms)) << "a made-up key went back or reloaded";
  EXPECT_EQ(server_.requests("/app/second").size(), loads);
  EXPECT_EQ(x_.windows_of(app_->process().pid()).size(), 1u) << "a made-up Ctrl+P opened a dialog";
  EXPECT_FALSE(find_bar_shown());
}

TEST(Keys, F5AndCtrlRReloadAndWithShiftBypassTheCache) {
  TestServer server;
  server.page("/app/", std::string{"<p>A report</p><script>"} + kShownScript + "</script>");
  TempDir home;
  XConnection x;
  App app{home};
  ASSERT_EQ(server.wait_report("shown", kReport), "/app/") << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  focus_window(x, *window);
  const struct {
    const char* why;
    std::initializer_list<KeySym> modifiers;
    KeySym key;
    bool bypass;
  } cases[] = {
      {"F5", {}, XK_F5, false},
      {"Ctrl+R", {XK_Control_L}, XK_r, false},
      {"Shift+F5", {XK_Shift_L}, XK_F5, true},
      {"Ctrl+Shift+R", {XK_Control_L, XK_Shift_L}, XK_r, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::size_t loads = server.requests("/app/").size();
    press_keys(x, c.modifiers, c.key);
    ASSERT_EQ(server.wait_report("shown", 10s), "/app/") << "not reloaded";
    const auto requests = server.requests("/app/");
    ASSERT_EQ(requests.size(), loads + 1);
    const auto& headers = requests.back().headers;
    const std::string cache = headers.contains("cache-control") ? headers.at("cache-control") : "";
    EXPECT_EQ(cache == "no-cache", c.bypass) << "Cache-Control: " << cache;
  }
}

// Ctrl+P opens the engine's print dialog, not the page's window.print (which
// the page replaced); a second Ctrl+P on its heels, pressed while the page is
// still busy with the first, opens no second one.
TEST(Keys, CtrlPShowsThePrintDialogOnce) {
  TestServer server;
  server.page("/app/", R"(<p>An invoice</p><script>
    window.print = () => report("page print", "called");
    document.addEventListener("keydown", (e) => {
      if (e.ctrlKey && e.key === "p") for (const until = Date.now() + 500; Date.now() < until;) {}
    });
    report("ready", "yes");
  </script>)");
  TempDir home;
  XConnection x;
  App app{home};
  ASSERT_TRUE(server.wait_report("ready", kReport)) << describe(app.process().wait(0ms));
  const pid_t pid = app.process().pid();
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  focus_window(x, *window);
  press_keys(x, {XK_Control_L}, XK_p);
  press_keys(x, {XK_Control_L}, XK_p);
  std::optional<Window> dialog;
  for (const auto deadline = Clock::now() + 20s; !dialog && Clock::now() < deadline;) {
    for (const Window w : x.windows_of(pid)) {
      if (w != *window) dialog = w;
    }
    if (!dialog) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(dialog) << "no print dialog";
  EXPECT_EQ(x.utf8_property(*dialog, "_NET_WM_NAME"), "Print");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x.windows_of(pid).size(), 2u) << "more than one dialog";
  EXPECT_FALSE(server.wait_report("page print", 0ms));
  // Dismissed, it leaves the program as it was.
  x.send_delete(*dialog);
  for (const auto deadline = Clock::now() + 10s; x.windows_of(pid).size() > 1 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(x.windows_of(pid).size(), 1u);
  const auto status = app.close(x);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// Three matches around the user's field, which is either a text input or an
// editable block: the find bar searches from the top of the page whatever the
// caret's place, and gives the field its caret back.
std::string find_page(const std::string& field) {
  return R"(<p style="font-size:30px"><span id="m1">Apple</span> pie</p>)" + field +
         R"(<p style="font-size:30px"><span id="m2">apple</span> tart, <span id="m3">APPLE</span> juice</p>
  <script>
    const field = document.getElementById("field");
    const value = () => field.value !== undefined ? field.value : field.textContent;
    field.addEventListener("input", () => report("typed", value()));
    field.addEventListener("focus", () => report("focused", field.id));
    document.addEventListener("selectionchange", () => {
      const s = getSelection();
      const parent = s.anchorNode && s.anchorNode.parentElement;
      report("selection", String(s) + "@" + (parent ? parent.id : ""));
    });
    window.addEventListener("load", () => {
      const r = field.getBoundingClientRect();
      report("field", [r.left + 10, r.top + r.height / 2]);
    });
  </script>)";
}

AccessibleMatch find_field(const std::string& status, bool focused) {
  return [=](const AccessibleInfo& a) {
    return a.role != "tool bar" && a.name == "Find in page" && a.description == status && a.focused == focused &&
           a.showing;
  };
}

// What the page reported under `names`, in the order it came, for failure messages.
std::string reported(TestServer& server, std::initializer_list<const char*> names) {
  std::string out;
  for (const char* name : names) {
    out += std::string{name} + ":";
    for (const auto& r : server.requests(std::string{"/report/"} + name)) out += " [" + r.body + "]";
    out += "\n";
  }
  return out;
}

void find_case(const std::string& field) {
  TestServer server;
  server.page("/app/", find_page(field));
  TempDir home;
  XConnection x;
  const AccessibleTree accessibility;
  App app{home};
  const pid_t pid = app.process().pid();
  const auto place = server.wait_report("field", kReport);
  ASSERT_TRUE(place) << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(500ms);
  const auto [wx, wy] = window_origin_on_screen(x, *window);
  const auto point = json::parse(*place);
  click_button(x, wx + point[0].get<int>(), wy + point[1].get<int>(), 1);
  focus_window(x, *window);
  // A busy page hears of the keys before the click that puts its caret in
  // the field: the user types once the caret is there.
  ASSERT_TRUE(wait_for_value(server, "focused", "field", kReport));
  type_text(x, "ab");
  ASSERT_TRUE(wait_for_value(server, "typed", "ab", 10s)) << reported(server, {"typed", "selection"});

  press_keys(x, {XK_Control_L}, XK_f);
  ASSERT_TRUE(accessibility.wait_for(pid, find_field("", true), 10s)) << describe(accessibility.snapshot(pid));
  type_text(x, "apple");
  EXPECT_TRUE(accessibility.wait_for(pid, find_field("1 of 3", true), 10s)) << describe(accessibility.snapshot(pid));
  EXPECT_TRUE(wait_for_value(server, "selection", "Apple@m1", 10s)) << "the first match, from the top";
  const struct {
    bool back;
    const char* status;
    const char* selection;
  } steps[] = {
      {false, "2 of 3", "apple@m2"},
      {false, "3 of 3", "APPLE@m3"},
      {false, "1 of 3", "Apple@m1"},  // round the end
      {true, "3 of 3", "APPLE@m3"},   // and back round it
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.status);
    press_keys(x, step.back ? std::initializer_list<KeySym>{XK_Shift_L} : std::initializer_list<KeySym>{}, XK_Return);
    EXPECT_TRUE(accessibility.wait_for(pid, find_field(step.status, true), 10s))
        << describe(accessibility.snapshot(pid));
    EXPECT_TRUE(wait_for_value(server, "selection", step.selection, 10s));
  }
  // Escape: the bar goes, and typing goes on in the field where it was.
  press_keys(x, {}, XK_Escape);
  EXPECT_FALSE(accessibility.wait_for(
      pid, [](const AccessibleInfo& a) { return a.name == "Find in page" && a.showing; }, 1s))
      << describe(accessibility.snapshot(pid));
  type_text(x, "cd");
  EXPECT_TRUE(wait_for_value(server, "typed", "abcd", 10s));
}

TEST(Keys, FindCountsAndSelectsMatchesAndGivesATextFieldItsCaretBack) { find_case(R"(<input id="field">)"); }

TEST(Keys, FindGivesAnEditableBlockItsCaretBack) {
  find_case(R"(<div id="field" contenteditable="true" style="border:1px solid;min-height:40px"></div>)");
}

// With the bar open, a word the page does not hold, then a reload from the
// bar's field: the page loads anew and the bar goes, the keyboard back in
// the page.
TEST(Keys, APageThatLoadsAnewClosesTheFindBar) {
  TestServer server;
  server.page("/app/", std::string{"<p>Nothing to see</p><script>"} + kShownScript + R"(
    document.addEventListener("keydown", (e) => report("key", e.key));
  </script>)");
  TempDir home;
  XConnection x;
  const AccessibleTree accessibility;
  App app{home};
  const pid_t pid = app.process().pid();
  ASSERT_EQ(server.wait_report("shown", kReport), "/app/") << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  focus_window(x, *window);
  press_keys(x, {XK_Control_L}, XK_f);
  ASSERT_TRUE(accessibility.wait_for(pid, find_field("", true), 10s)) << describe(accessibility.snapshot(pid));
  type_text(x, "kiwi");
  EXPECT_TRUE(accessibility.wait_for(pid, find_field("No matches", true), 10s))
      << describe(accessibility.snapshot(pid));
  press_keys(x, {}, XK_F5);
  ASSERT_EQ(server.wait_report("shown", 10s), "/app/");
  EXPECT_FALSE(accessibility.wait_for(
      pid, [](const AccessibleInfo& a) { return a.name == "Find in page" && a.showing; }, 1s))
      << describe(accessibility.snapshot(pid));
  // The page's first key after Ctrl+F: the keyboard is the page's again.
  while (server.wait_report("key", 0ms)) {
  }
  press_keys(x, {}, XK_x);
  EXPECT_EQ(server.wait_report("key", 10s), "x");
}

// Typing in a text field: letters of the keys, editing keys and arrows are
// the field's, and nothing else happens.
TEST(Keys, TypingInATextFieldIsUnaffected) {
  TestServer server;
  server.page("/app/", std::string{R"(<input id="field" autofocus><script>)"} + kShownScript + R"(
    const field = document.getElementById("field");
    field.addEventListener("input", () => report("typed", field.value));
    const focused = () => report("focused", field.id);
    field.addEventListener("focus", focused);
    if (document.activeElement === field) focused();
  </script>)");
  TempDir home;
  XConnection x;
  const AccessibleTree accessibility;
  App app{home};
  const pid_t pid = app.process().pid();
  ASSERT_EQ(server.wait_report("shown", kReport), "/app/") << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  focus_window(x, *window);
  ASSERT_TRUE(wait_for_value(server, "focused", "field", kReport)) << "the caret in the field, as the page loads";
  type_text(x, "Reload, find or print: press F5");
  press_keys(x, {}, XK_BackSpace);
  press_keys(x, {}, XK_Left);
  type_text(x, "G");
  EXPECT_TRUE(wait_for_value(server, "typed", "Reload, find or print: press GF", 10s)) << reported(server, {"typed"});
  EXPECT_EQ(server.requests("/app/").size(), 1u);
  EXPECT_FALSE(server.wait_report("shown", 0ms));
  EXPECT_FALSE(
      accessibility.wait_for(pid, [](const AccessibleInfo& a) { return a.name == "Find in page" && a.showing; }, 0ms));
}

}  // namespace
