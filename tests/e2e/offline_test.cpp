// The window while the web application cannot be reached: our offline page
// in its place, retries by themselves, and the application as if it had
// loaded first time once its server is up. WebDriver reads the offline page
// (it cannot report anything: the server it would report to is down).
#include <gtest/gtest.h>

#include <iostream>

#include "harness.hpp"

namespace {

using namespace e2e;
using nlohmann::json;

constexpr const char* kOfflineText =
    "const r = document.getElementById('retry');"
    "return r ? [document.body.innerText, location.href, history.length, r.textContent] : null;";
constexpr const char* kBackground = "return getComputedStyle(document.body).backgroundColor;";

// Marks the document shown now; `same` tells whether it is still shown (a
// failed retry leaves it, with its focus and scroll position, as it was).
bool mark(const WebDriver& driver) { return driver.poll("window.offlineMark = 1; return 1;", 10s).has_value(); }
bool same(const WebDriver& driver) { return driver.execute("return window.offlineMark === 1;") == true; }

// Waits until `server` has taken `count` connections; when the last came.
std::optional<Clock::time_point> tries(const ClosingServer& server, int count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (server.connections() < count) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
  return Clock::now();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(Offline, OfflinePageRetriesByItselfAndTheApplicationArrivesOnceItsServerIsUp) {
  Process portal = launch_portal(1);
  ASSERT_TRUE(portal.wait_for_stdout("ready\n", 10s)) << portal.stdout_seen();

  // Nothing listens on the application's port yet.
  TempDir home;
  WebDriver driver{home, "true"};
  ASSERT_TRUE(driver.ready());
  const auto session = driver.new_session(40s);
  ASSERT_TRUE(session && session->contains("value") && (*session)["value"].contains("sessionId"))
      << (session ? session->dump() : "no answer");
  driver.use(*session);

  const auto shown = driver.poll(kOfflineText, 30s);
  ASSERT_TRUE(shown) << "no offline page";
  const std::string text = (*shown)[0];
  EXPECT_NE(text.find("Orvanel"), std::string::npos) << text;
  EXPECT_NE(text.find("cannot reach its service right now"), std::string::npos) << text;
  EXPECT_NE(text.find("Could not connect to 127.0.0.1: Connection refused"), std::string::npos)
      << "the engine's own words: " << text;
  EXPECT_EQ((*shown)[1], std::string{kAppOrigin} + "/app/") << "it stands in for the application's address";
  EXPECT_EQ((*shown)[2], 1);
  EXPECT_EQ((*shown)[3], "Try again");

  // It tries the address again by itself, each time after a longer pause,
  // without leaving the page. A server that takes the connections and drops
  // them lets the test count the tries.
  std::optional<ClosingServer> dropping{std::in_place};
  ASSERT_TRUE(dropping->listening());
  ASSERT_TRUE(mark(driver));
  std::vector<Clock::time_point> retries;
  for (int i = 1; i <= 3; ++i) {
    const auto seen = tries(*dropping, i, 40s);
    ASSERT_TRUE(seen) << "no retry after " << retries.size();
    retries.push_back(*seen);
  }
  EXPECT_TRUE(same(driver)) << "a failed retry replaced the page";
  const double first_gap = seconds(retries[1] - retries[0]);
  const double second_gap = seconds(retries[2] - retries[1]);
  std::cout << "[ offline  ] gaps between retries seen: " << first_gap << " s, " << second_gap << " s" << std::endl;
  EXPECT_GT(first_gap, 1.5);
  EXPECT_GT(second_gap, first_gap * 1.5) << "the pauses grow";

  // The next retry is a while away now. The page follows the desktop's light
  // or dark preference, also on a change ...
  EXPECT_EQ(driver.poll(kBackground, 10s), "rgb(29, 30, 33)");
  ASSERT_TRUE(emit_color_scheme(0));
  EXPECT_TRUE(
      driver.poll("const c = getComputedStyle(document.body).backgroundColor;"
                  "return c === 'rgb(246, 246, 243)' ? c : null;",
                  10s))
      << driver.execute(kBackground).value_or("?");

  // ... its bridge is the application page's, refusing alike ...
  const auto refused =
      http_request("POST", driver.session_prefix + "/execute/async",
                   json{{"script",
                         "const done = arguments[arguments.length - 1];"
                         "window.__SHELL_INTERNALS__.invoke('greet').then(v => done('resolved:' + JSON.stringify(v)),"
                         "                                                e => done('rejected:' + e));"},
                        {"args", json::array()}}
                       .dump(),
                   30s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(json::parse(refused->body, nullptr, false)["value"], "rejected:Command greet not found") << refused->body;

  // ... and "Try again" tries at once; failing, it leaves the page as it was
  // and says so in its status line.
  const int before = dropping->connections();
  const auto clicked = Clock::now();
  ASSERT_TRUE(driver.click("#retry"));
  const auto again = tries(*dropping, before + 1, 30s);
  ASSERT_TRUE(again) << "no try after Try again";
  EXPECT_LT(seconds(*again - clicked), 4.0) << "not the click: the next retry was further away";
  EXPECT_TRUE(
      driver.poll("const s = document.getElementById('status').textContent;"
                  "return s.indexOf('Still no answer') === 0 ? s : null;",
                  10s))
      << driver.execute("return document.body.innerText;").value_or("?");
  EXPECT_TRUE(same(driver));
  EXPECT_EQ(driver.execute("return document.activeElement.id;"), "retry") << "the focus stays on the button";
  dropping.reset();

  // The server comes up: the application arrives by itself, as if first.
  TestServer server;
  const auto up = Clock::now();
  server.page("/app/", R"(<script>report("loaded", JSON.stringify([history.length, location.href]));</script>)");
  const auto loaded = server.wait_report("loaded", 75s);  // the longest retry pause, and some
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - up);
  ASSERT_TRUE(loaded) << "the application did not load by itself";
  EXPECT_EQ(*loaded, json::array({1, std::string{kAppOrigin} + "/app/"}).dump());
  std::cout << "[ offline  ] server up to application loaded: " << waited.count() << " ms" << std::endl;
  RecordProperty("server_up_to_loaded_ms", std::to_string(waited.count()));

  // Another address that cannot be reached keeps the engine's own page (its
  // bare error text, in a document of its own under the failed address).
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(free_port()) + "/elsewhere";
  driver.navigate(elsewhere);
  const auto other = driver.poll(
      "return document.getElementById('retry') || document.body.innerText.indexOf('Connection refused') < 0 ? null"
      "  : document.body.innerText;",
      30s);
  ASSERT_TRUE(other) << "no engine error page; the page reads: "
                     << driver.execute("return document.body.innerText;").value_or("?");
  EXPECT_EQ(*other, "Could not connect to 127.0.0.1: Connection refused");
  const auto at = http_request("GET", driver.session_prefix + "/url", "", 30s);
  ASSERT_TRUE(at);
  EXPECT_EQ(json::parse(at->body, nullptr, false)["value"], elsewhere);

  driver.end_session();
}

}  // namespace
