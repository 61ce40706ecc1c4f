// WebDriver automation of the program, allowed only by SHELL_WEBVIEW_AUTOMATION=true.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;
using nlohmann::json;

// Starts the program through a WebDriver server and checks whether a session is granted, depending
// on the value handed to `WebDriver`. With "true", the id in the first answer forms the address
// for the later requests, so the session must exist before the page can be driven. The refusal
// test takes its values from the instantiation at the end and expects the page to load without a
// session.
TEST(WebDriver, SessionWorksWhenAutomationIsTrue) {
  TestServer server;
  server.page("/app/", R"(<script>report("start", "1");</script>)");
  server.page("/app/driven", R"(<script>document.title = "Driven page"; report("driven", "1");</script>)");
  TempDir home;
  WebDriver driver{home, "true"};
  ASSERT_TRUE(driver.ready());
  const auto session = driver.new_session(40s);
  ASSERT_TRUE(session) << "no answer to the new session";
  // `contains` has to come first: indexing a const json object with a key it lacks is undefined.
  ASSERT_TRUE(session->contains("value") && (*session)["value"].contains("sessionId")) << session->dump();
  const std::string id = (*session)["value"]["sessionId"];
  const std::string prefix = driver.base + "/session/" + id;

  const auto go =
      http_request("POST", prefix + "/url", json{{"url", std::string{kAppOrigin} + "/app/driven"}}.dump(), 30s);
  ASSERT_TRUE(go);
  EXPECT_EQ(go->status, 200u) << go->body;
  EXPECT_TRUE(server.wait_report("driven", 10s));

  const auto run =
      http_request("POST", prefix + "/execute/sync",
                   json{{"script", "return 6 * 7 + document.title.length;"}, {"args", json::array()}}.dump(), 30s);
  ASSERT_TRUE(run);
  // "Driven page" has 11 characters, so the script returns 42 + 11 = 53; a session still on the
  // start page, which sets no title, would give another number.
  EXPECT_EQ(json::parse(run->body)["value"], 42 + 11) << run->body;

  const auto title = http_request("GET", prefix + "/title", "", 30s);
  ASSERT_TRUE(title);
  EXPECT_EQ(json::parse(title->body)["value"], "Driven page") << title->body;

  http_request("DELETE", prefix, "", 20s);
}

class WebDriverRefused : public ::testing::TestWithParam<std::optional<std::string>> {};

TEST_P(WebDriverRefused, NoSessionWithoutExactlyTrue) {
  TestServer server;
  server.page("/app/", R"(<script>report("start", "1");</script>)");
  TempDir home;
  WebDriver driver{home, GetParam()};
  ASSERT_TRUE(driver.ready());
  // The program starts and shows its page, but no automation session comes.
  const auto session = driver.new_session(15s);
  EXPECT_TRUE(server.wait_report("start", 1s)) << "the driver did not start the program";
  // Either the driver gives up with an error or it never gets a session.
  if (session) {
    // No answer and an answer without a session id both pass; an id alone means automation was let
    // in.
    EXPECT_FALSE(session->contains("value") && (*session)["value"].contains("sessionId")) << session->dump();
  }
}

// The empty optional stands for the unset variable. Names become value_TRUE, value_1 and unset,
// since test names may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, WebDriverRefused,
                         ::testing::Values(std::optional<std::string>{"TRUE"}, std::optional<std::string>{"1"},
                                           std::optional<std::string>{}),
                         [](const auto& test) { return test.param ? "value_" + *test.param : std::string{"unset"}; });

}  // namespace
