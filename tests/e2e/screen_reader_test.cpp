// The window as a screen reader and a keyboard user meet it, read over AT-SPI
// by a small probe (helpers/atspi_probe.py, Debian's python3-pyatspi) and
// driven with XTest: the application's name, the page's roles and names,
// where the focus is and goes, the offline page's retries, spelling.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "atspi_probe.hpp"
#include "harness.hpp"

namespace {

using namespace e2e;
using nlohmann::json;

std::string who(const json& event) { return event.value("role", "") + " '" + event.value("name", "") + "'"; }

TEST(ScreenReader, FindsTheApplicationAsOrvanelAndThePageWithItsRolesAndNames) {
  TestServer server;
  server.page("/app/", kLabelledPage);
  TempDir home;
  App app{home};
  ASSERT_TRUE(server.wait_report("loaded", kReport)) << describe(app.process().wait(0ms));
  const auto tree =
      probe_tree(app.process().pid(), [](const AccessibleList& t) { return missing_from_labelled_page(t).empty(); });
  EXPECT_EQ(missing_from_labelled_page(tree), "") << dump(tree);
}

// What a screen reader is told has the focus, at start and each time the
// window is activated again: only what the page focuses, never an accessible
// of the window's own (the unnamed filler the view's widget used to be).
TEST(ScreenReader, AtStartAndOnEachActivationTheFocusHeardOfIsThePages) {
  struct Case {
    const char* page;
    const char* focused;  // the page's focused control, as heard; none when null
  };
  const std::string autofocus =
      std::regex_replace(kLabelledPage, std::regex{"type=\"text\">"}, "type=\"text\" autofocus>");
  const std::vector<Case> cases = {{kLabelledPage, nullptr}, {autofocus.c_str(), "entry 'Your name'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focused == nullptr ? "a page that focuses nothing" : "a page that focuses its field");
    TestServer server;
    server.page("/app/", c.page);
    TempDir home;
    XConnection x;
    FocusWatch watch;
    ASSERT_TRUE(watch.ready());
    App app{home};
    const pid_t pid = app.process().pid();
    ASSERT_TRUE(server.wait_report("loaded", kReport)) << describe(app.process().wait(0ms));
    const auto window = app.window(x);
    ASSERT_TRUE(window);
    // Activated, then another window takes the focus, then activated again.
    for (Window focus : {*window, Window{PointerRoot}, *window}) {
      XSetInputFocus(x.get(), focus, RevertToParent, CurrentTime);
      XSync(x.get(), False);
      std::this_thread::sleep_for(1s);
    }
    // The engine may tell of a field focused as the page loads before its
    // tree is joined to the window's, or after: heard once or not at all,
    // and nothing else is heard.
    const auto events = watch.events(pid);
    for (const auto& event : events) {
      EXPECT_EQ(who(event), c.focused != nullptr ? c.focused : "(nothing)") << dump(events);
    }
    EXPECT_LE(events.size(), 1u) << dump(events);
  }
}

TEST(ScreenReader, TabGoesRoundThePageWithoutAnEmptyStop) {
  TestServer server;
  server.page("/app/", kLabelledPage);
  TempDir home;
  XConnection x;
  FocusWatch watch;
  ASSERT_TRUE(watch.ready());
  App app{home};
  const pid_t pid = app.process().pid();
  ASSERT_TRUE(server.wait_report("loaded", kReport)) << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  focus_window(x, *window);
  std::this_thread::sleep_for(1s);  // what activating the window announces comes first
  const std::size_t before = watch.events(pid).size();

  // Forward past the last control and round again, then back before the first.
  const std::vector<std::pair<KeySym, std::string>> steps = {
      {XK_Tab, "entry 'Your name'"}, {XK_Tab, "push button 'Send'"},   {XK_Tab, "link 'More'"},
      {XK_Tab, "entry 'Your name'"}, {XK_ISO_Left_Tab, "link 'More'"},
  };
  std::vector<std::string> heard;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].first == XK_ISO_Left_Tab) {
      press_keys(x, {XK_Shift_L}, XK_Tab);
    } else {
      press_keys(x, {}, XK_Tab);
    }
    const auto events = watch.wait_events(pid, before + heard.size() + 1);
    ASSERT_GT(events.size(), before + heard.size()) << "no focus change after key " << i + 1;
    heard.push_back(who(events.back()));
  }
  std::this_thread::sleep_for(500ms);
  const auto events = watch.events(pid);
  std::vector<std::string> all;
  for (std::size_t i = before; i < events.size(); ++i) all.push_back(who(events[i]));
  std::vector<std::string> expected;
  for (const auto& step : steps) expected.push_back(step.second);
  EXPECT_EQ(all, expected) << "one focus change a key, each onto a control of the page";
}

TEST(ScreenReader, TryAgainKeepsTheFocusAcrossFailedRetriesAndEnterOnItLoadsTheApplication) {
  TempDir home;
  XConnection x;
  FocusWatch watch;
  ASSERT_TRUE(watch.ready());
  App app{home};
  const pid_t pid = app.process().pid();
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  focus_window(x, *window);
  // The offline page's "Try again" has the focus.
  auto tree = probe_tree(pid, [](const AccessibleList& t) { return holds(t, "push button", "Try again", true); });
  ASSERT_TRUE(holds(tree, "push button", "Try again", true)) << dump(tree);

  // Retries come and fail (2 s, then 4 s later): nothing a screen reader
  // follows changes, and the focus stays where it was. A server that takes
  // the connections and drops them lets the test count the tries.
  std::optional<ClosingServer> down{std::in_place};
  ASSERT_TRUE(down->listening());
  const std::size_t heard = watch.events(pid).size();
  const int tried = down->connections();
  const auto deadline = Clock::now() + 20s;
  while (down->connections() < tried + 2 && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
  ASSERT_GE(down->connections(), tried + 2) << "no retries";
  std::this_thread::sleep_for(1s);
  const auto events = watch.events(pid);
  EXPECT_EQ(events.size(), heard) << "a retry moved what a screen reader follows:\n" << dump(events);
  tree = probe_tree(pid, [](const AccessibleList& t) { return holds(t, "push button", "Try again", true); }, 5s);
  EXPECT_TRUE(holds(tree, "push button", "Try again", true)) << dump(tree);

  // The application is back: Enter on "Try again" loads it, long before the
  // next retry (8 s after the last).
  down.reset();
  TestServer server;
  server.page("/app/", kLabelledPage);
  press_keys(x, {}, XK_Return);
  EXPECT_TRUE(server.wait_report("loaded", 5s)) << "Enter did not bring the application";
}

// AT-SPI has no word for a misspelling the engine marks (its "invalid"
// attribute is the page's aria-invalid), so the witness is what a user
// finds: the engine's suggestions in the word's context menu, which it
// offers only for a word its checker marked.
TEST(ScreenReader, AMisspeltWordGetsTheEnginesSuggestionsInItsContextMenu) {
  TestServer server;
  server.page("/app/", R"(<label for="note">Note</label> <input id="note" type="text" autofocus>
    <script>addEventListener("load", () => report("loaded", "1"));</script>)");
  TempDir home;
  XConnection x;
  // The user's first language has no dictionary anywhere: it is skipped, and
  // English, the second, whose dictionary is always there, checks. (The C
  // library may not know the locale: GTK says so and goes on.)
  App app{
      home,
      {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "xx_YY:en_US"}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}}};
  const pid_t pid = app.process().pid();
  ASSERT_TRUE(server.wait_report("loaded", kReport)) << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  focus_window(x, *window);
  auto tree = probe_tree(pid, [](const AccessibleList& t) { return holds(t, "entry", "Note", true); });
  ASSERT_TRUE(holds(tree, "entry", "Note", true)) << dump(tree);
  type_text(x, "wrod ");

  const auto entry =
      std::find_if(tree.begin(), tree.end(), [](const json& a) { return a.value("name", "") == "Note"; });
  const auto box = entry->value("extents", json::array());
  ASSERT_EQ(box.size(), 4u) << entry->dump();
  click_button(x, box[0].get<int>() + 8, box[1].get<int>() + box[3].get<int>() / 2, 3);
  tree = probe_tree(pid, [](const AccessibleList& t) { return holds(t, "menu item", "Ignore Spelling"); });
  EXPECT_TRUE(holds(tree, "menu item", "word")) << dump(tree);
  EXPECT_TRUE(holds(tree, "menu item", "Ignore Spelling")) << dump(tree);
  press_keys(x, {}, XK_Escape);
}

}  // namespace
