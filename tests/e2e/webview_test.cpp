// The web view as pages and the desktop see it: storage, policies, schemes.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;

// Runs the program against a local server and judges the web view by what its pages report back,
// by the requests the server saw, and by X properties, files and exit status. Pages are registered
// before `App` starts, because the program loads /app/ on its own at start-up. A page calls
// `report(name, value)` and the test blocks in `wait_report` for that name, so the reports also
// put the steps in order. Checks that something does not happen wait for a fixed time instead.
TEST(WebView, StorageLivesInTheDataDirectoryAndCookiesPersist) {
  TestServer server;
  // The cookie is read before it is set, so the first run reports an empty string and a later one
  // what was kept. `max-age` of 86400 seconds, one day, makes it persistent; a session cookie
  // would not outlive the process.
  server.page("/app/", R"(<script>
    const before = document.cookie;
    document.cookie = "visits=1; max-age=86400; path=/";
    report("cookie", before);
  </script>)");
  TempDir home;
  XConnection x;
  const auto data = home.path() / "data" / kDataDir;
  {
    App app{home};
    // A report that never came is an empty optional, which does not equal "", so a timeout fails
    // here too.
    ASSERT_EQ(server.wait_report("cookie", kReport), "") << describe(app.process().wait(0ms));
    EXPECT_TRUE(std::filesystem::is_directory(data));
    const auto status = app.close(x);
    EXPECT_TRUE(exited_with(status, 0)) << describe(status);
  }
  // Storage follows the absolute XDG_DATA_HOME, not HOME.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".local/share" / kDataDir));
  // In the SQLite store; no text jar any more.
  const auto stored = stored_cookies(data / "cookies.sqlite");
  // Comparing the whole map also fails on an extra cookie. The key joins host, path and name.
  EXPECT_EQ(stored, (std::map<std::string, std::string>{{"127.0.0.1 / visits", "visits=1"}}));
  EXPECT_FALSE(std::filesystem::exists(data / "cookies"));

  App again{home};
  ASSERT_EQ(server.wait_report("cookie", kReport), "visits=1") << describe(again.process().wait(0ms));
  const auto loads = server.requests("/app/");
  // One load per start makes at least two, so `back()` is the request of the second start, the one
  // that must carry the cookie.
  ASSERT_GE(loads.size(), 2u);
  ASSERT_TRUE(loads.back().headers.contains("cookie"));
  EXPECT_EQ(loads.back().headers.at("cookie"), "visits=1") << "the next start sends the cookie again";
}

TEST(WebView, RelativeXdgDataHomeIsIgnored) {
  TestServer server;
  server.page("/app/", R"(<script>report("loaded", location.href);</script>)");
  TempDir home;
  // The XDG base directory rules call for absolute paths, so "relative/data" counts as unset and
  // storage falls back to .local/share under HOME.
  App app{home, {{"XDG_DATA_HOME", "relative/data"}}};
  ASSERT_TRUE(server.wait_report("loaded", kReport)) << describe(app.process().wait(0ms));
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".local/share" / kDataDir));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "relative"));
}

TEST(WebView, UncreatableDataDirectoryEndsStartUp) {
  TempDir home;
  // A regular file in the middle of the path makes creating the directory fail even for root,
  // which missing permissions would not. The temporary stream is closed at the end of this
  // statement, before the program starts.
  std::ofstream{home.path() / "blocker"} << "a file where a directory must go";
  App app{home, {{"XDG_DATA_HOME", (home.path() / "blocker" / "data").string()}}, true};
  const auto status = app.process().wait(30s);
  const std::string err = app.process().read_all_stderr(2s);
  EXPECT_TRUE(exited_with(status, 101)) << describe(status);
  EXPECT_NE(err.find("Failed to setup app: "), std::string::npos) << err;
}

TEST(WebView, UserAgentIsTheEnginesOwn) {
  TestServer server;
  server.page("/app/", R"(<script>report("ua", navigator.userAgent);</script>)");
  TempDir home;
  App app{home};
  const auto ua = server.wait_report("ua", kReport);
  ASSERT_TRUE(ua) << describe(app.process().wait(0ms));
  EXPECT_NE(ua->find("AppleWebKit/"), std::string::npos) << *ua;
  // `find` is case-sensitive, hence both spellings.
  for (const char* product : {"Orvanel", "orvanel", "kestrand"}) EXPECT_EQ(ua->find(product), std::string::npos) << *ua;
}

TEST(WebView, LinksNavigateInTheWindowAndNewWindowsNeverOpen) {
  TestServer server;
  server.page("/app/", std::string{R"(<a id="blank" href="/popup" target="_blank">new</a>
    <a id="away" href=")"} +
                           kRemoteOrigin + R"(/remote">away</a>
    <script>
      const opened = window.open("/popup-open");
      document.getElementById("blank").click();
      report("open", String(opened));
      setTimeout(() => document.getElementById("away").click(), 1500);
    </script>)");
  server.page("/remote", R"(<script>report("remote", location.href);</script>)");
  server.page("/popup", R"(<script>report("popup", "opened");</script>)");
  server.page("/popup-open", R"(<script>report("popup", "opened");</script>)");
  TempDir home;
  XConnection x;
  App app{home};
  // `window.open` returns null when refused, which `String` turns into "null". The page follows
  // the second link 1500 ms later, leaving a wrongly opened window time to load its page and
  // report.
  ASSERT_EQ(server.wait_report("open", kReport), "null") << describe(app.process().wait(0ms));
  ASSERT_EQ(server.wait_report("remote", kReport), std::string{kRemoteOrigin} + "/remote");
  EXPECT_FALSE(server.wait_report("popup", 500ms)) << "a new window loaded a page";
  EXPECT_TRUE(server.requests("/popup").empty());
  EXPECT_TRUE(server.requests("/popup-open").empty());
  // The remote page has reported by now, so a count of one shows that it loaded in the window
  // already there.
  EXPECT_EQ(x.windows_of(app.process().pid()).size(), 1u);
}

TEST(WebView, DocumentTitleLeavesTheWindowTitle) {
  TestServer server;
  server.page("/app/", R"(<script>document.title = "Page title"; report("titled", document.title);</script>)");
  TempDir home;
  XConnection x;
  App app{home};
  ASSERT_TRUE(server.wait_report("titled", kReport)) << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  // A title change would reach the X server some time after the page's report; checking at once
  // could pass too early.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(x.utf8_property(*window, "_NET_WM_NAME"), "Orvanel");
  char* name = nullptr;
  // `XFetchName` reads the older WM_NAME property, so both titles are covered. The string belongs
  // to the caller and is released with `XFree`.
  ASSERT_TRUE(XFetchName(x.get(), *window, &name));
  EXPECT_STREQ(name, "Orvanel");
  XFree(name);
}

// The page goes away for good: a timer it starts right after asking to close
// never reports (it would within a second if the page were still there),
// while the window stays until it is closed itself.
TEST(WebView, WindowCloseEmptiesTheWindowWhichStillClosesWithStatusZero) {
  TestServer server;
  // `window.close()` waits for the report's promise, so the closing page cannot lose its own
  // message.
  server.page("/app/", R"(<script>
    report("closing", String(history.length)).then(() => {
      window.close();
      setTimeout(() => setInterval(() => report("still here", "1"), 100), 1000);
    });
  </script>)");
  TempDir home;
  XConnection x;
  App app{home};
  ASSERT_EQ(server.wait_report("closing", kReport), "1")
      << "a page with history may not close itself; " << describe(app.process().wait(0ms));
  // A living page would first report about 1000 + 100 = 1100 ms after closing, well within the 4
  // s.
  EXPECT_FALSE(server.wait_report("still here", 4s)) << "the page is still running after window.close()";
  EXPECT_TRUE(app.process().running());
  const auto window = app.window(x, 5s);
  ASSERT_TRUE(window) << "the window went away with the page";
  const auto status = app.close(x);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// What the view's settings give a page: Web Audio, WebGL, and the page cache
// (a page left and come back to is restored, `persisted` on its pageshow).
TEST(WebView, SettingsAPageCanObserve) {
  TestServer server;
  // The "left" mark in sessionStorage survives the trip to the other page and back. The first
  // `pageshow` reports the features and leaves; the second reports `persisted`. A page loaded
  // afresh instead of restored would also find the mark and report false rather than leave again.
  server.page("/app/", R"(<script>
    window.addEventListener("pageshow", (e) => {
      if (!sessionStorage.getItem("left")) {
        const canvas = document.createElement("canvas");
        report("features", {
          audio: typeof AudioContext === "function" && new AudioContext().sampleRate > 0,
          webgl: canvas.getContext("webgl") !== null,
        });
        sessionStorage.setItem("left", "1");
        setTimeout(() => { location.href = "/app/other"; }, 100);
      } else {
        report("back", {persisted: e.persisted});
      }
    });
  </script>)");
  server.page("/app/other", R"(<script>
    window.addEventListener("load", () => setTimeout(() => history.back(), 100));
  </script>)");
  TempDir home;
  App app{home};
  const auto features = server.wait_report("features", kReport);
  ASSERT_TRUE(features) << describe(app.process().wait(0ms));
  // Parsed values are compared, so key order and spacing in the report do not matter.
  EXPECT_EQ(nlohmann::json::parse(*features), nlohmann::json::parse(R"({"audio": true, "webgl": true})"));
  const auto back = server.wait_report("back", kReport);
  ASSERT_TRUE(back);
  EXPECT_EQ(nlohmann::json::parse(*back), nlohmann::json::parse(R"({"persisted": true})"));
}

TEST(WebView, MediaWithSoundMayStartWithoutAGesture) {
  TestServer server;
  const std::string wav = tone_wav(1.0);
  // The handler keeps its own copy of the sound: `wav` is declared after `server` and destroyed
  // before it, so a reference could dangle.
  server.handle("/tone.wav", [wav](const HttpExchange&) { return HttpReply{200, "audio/wav", wav, {}}; });
  server.page("/app/", R"(<script>
    const audio = new Audio("/tone.wav");
    audio.play().then(() => report("play", "playing"), (e) => report("play", e.name));
  </script>)");
  TempDir home;
  App app{home};
  const auto played = server.wait_report("play", kReport);
  ASSERT_TRUE(played) << describe(app.process().wait(0ms));
  // NotAllowedError is what the autoplay policy gives; checking it apart tells a refusal from a
  // decoding or loading failure, which the next line catches.
  EXPECT_NE(*played, "NotAllowedError");
  EXPECT_EQ(*played, "playing");
}

// The page under the pointer logs the synthetic side-button events.
constexpr const char* kSideButtonPage = R"(<div id="pad" style="position:fixed;inset:0;background:#ddd">pad</div>
  <script>
    const pad = document.getElementById("pad");
    for (const type of ["mousedown", "mouseup"]) {
      pad.addEventListener(type, (e) => {
        if (type === "mouseup" && location.search === "?keep") e.preventDefault();
        report(type, { button: e.button, buttons: e.buttons, detail: e.detail, target: e.target.id });
      });
    }
    report("second", location.search);
  </script>)";

// Goes from the first page to the second, presses the back button there and checks the events.
// With `keep` the address ends in "?keep", which makes the page prevent the default of `mouseup`,
// so the first page must not show again.
void side_button_case(bool keep) {
  TestServer server;
  // Coming back may restore the page from the page cache: report on pageshow.
  server.page("/app/", std::string{R"(<script>
    window.addEventListener("pageshow", () => {
      report("first", "shown");
      if (sessionStorage.getItem("went")) return;
      sessionStorage.setItem("went", "1");
      setTimeout(() => { location.href = "/app/second)"} +
                           (keep ? "?keep" : "") + R"("; }, 100);
    });
  </script>)");
  server.page("/app/second", kSideButtonPage);
  TempDir home;
  XConnection x;
  App app{home};
  // This takes the report of the first showing, so that a later "first" can come from going back
  // alone. The "went" mark stops the returning page from moving forward again.
  ASSERT_TRUE(server.wait_report("first", kReport)) << describe(app.process().wait(0ms));
  ASSERT_TRUE(server.wait_report("second", kReport));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(500ms);
  const auto [wx, wy] = window_origin_on_screen(x, *window);
  // Clicks use screen coordinates: with the window at 240,90 the pointer goes to 440,290, inside
  // the pad that fills the page. X button 8 is the back button by convention.
  click_button(x, wx + 200, wy + 200, 8);

  const auto down = server.wait_report("mousedown", 10s);
  ASSERT_TRUE(down);
  const auto down_json = nlohmann::json::parse(*down);
  EXPECT_EQ(down_json["button"], 3);
  // The DOM numbers the back button 3, while `buttons` is a bit mask of what is held: 1 << 3 = 8.
  // On release the mask is 0 but `button` is still 3.
  EXPECT_EQ(down_json["buttons"], 8);
  EXPECT_EQ(down_json["detail"], 1);
  EXPECT_EQ(down_json["target"], "pad");
  const auto up = server.wait_report("mouseup", 10s);
  ASSERT_TRUE(up);
  const auto up_json = nlohmann::json::parse(*up);
  EXPECT_EQ(up_json["button"], 3);
  EXPECT_EQ(up_json["buttons"], 0);
  if (keep) {
    EXPECT_FALSE(server.wait_report("first", 1500ms)) << "prevented mouseup still went back";
  } else {
    EXPECT_TRUE(server.wait_report("first", 10s)) << "the back button did not go back";
  }
}

TEST(WebView, BackButtonDispatchesMouseEventsAndGoesBack) { side_button_case(false); }

TEST(WebView, PreventedBackButtonKeepsThePage) { side_button_case(true); }

TEST(WebView, AssetSchemeAnswersNotFoundForEveryAddress) {
  TestServer server;
  server.page("/app/", R"(<script>
    const addresses = ["shell://localhost/", "shell://localhost/app/main.js?v=3#top",
                       "shell://localhost/a%20b/", "shell://other/x.js"];
    Promise.all(addresses.map((a) => fetch(a).then(async (r) => ({
      status: r.status, type: r.headers.get("Content-Type"), body: await r.text() }),
      (e) => ({ error: String(e) }))))
      .then((answers) => report("answers", answers));
  </script>)");
  TempDir home;
  App app{home};
  const auto answers = server.wait_report("answers", kReport);
  ASSERT_TRUE(answers) << describe(app.process().wait(0ms));
  const auto json = nlohmann::json::parse(*answers);
  // `Promise.all` keeps the order of the addresses, so answer i belongs to key i. The root becomes
  // index.html, query and fragment are dropped, and "/a%20b/" is decoded and loses its slashes to
  // give "a b". The host "other" yields index.html whatever its path.
  const char* keys[] = {"index.html", "app/main.js", "a b", "index.html"};
  ASSERT_EQ(json.size(), 4u) << *answers;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // A readable cross-origin answer: the origin check let the page see it.
    EXPECT_EQ(json[i]["status"], 500) << *answers;
    EXPECT_EQ(json[i]["type"], "text/plain");
    EXPECT_EQ(json[i]["body"], std::string{"asset not found: "} + keys[i]);
  }
}

}  // namespace
