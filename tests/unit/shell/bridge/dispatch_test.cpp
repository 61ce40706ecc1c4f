#include "shell/bridge/dispatch.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "context/authority.hpp"
#include "shell/bridge/invoke_key_check.hpp"

namespace orvanel::shell::bridge {
namespace {

using context::CommandAuthority;
using context::ExecutionContext;
using context::GrantEntry;
using context::GrantTable;

// Twenty different characters starting with "01". The tests below shorten, extend and alter this
// key, and one relies on how it starts.
const std::string kKey = "0123456789abcdefghij";
constexpr const char* kOwnPage = "https://orvanel.kestrandllc.com/app/";
constexpr const char* kRemotePage = "https://elsewhere.example/page";

support::Url url(const char* text) {
  auto parsed = support::parse_url(text);
  EXPECT_TRUE(parsed) << text;
  // After a failed parse the test goes on with an empty Url, so the failure is reported without
  // dereferencing an empty result.
  return parsed.value_or(support::Url{});
}

// The asset address, the front end address and no extra schemes. OwnOrigin shows how the first two
// are matched differently.
OriginRules rules() { return {url("shell://localhost"), url("https://orvanel.kestrandllc.com/app/"), {}}; }

// Covers local pages only, which is why the same command sent from kRemotePage is still refused.
GrantEntry local_grant() { return {{ExecutionContext::Kind::Local, ""}, {"*"}, {"*"}, std::nullopt}; }

// A group that knows one command and answers it with its name.
class WindowGroup final : public CommandGroup {
 public:
  bool handle(std::string_view command_name, InvokeRequest& request, const PageContext& page,
              AnswerCallback& respond) override {
    // Returning false without calling respond leaves the answer to the dispatcher, which then
    // reports the command as not found.
    if (command_name != "set_title") return false;
    // Keeps the full text of the request, while command_name is only the part split off for the
    // group.
    seen_command = request.command;
    seen_webview = page.webview_label;
    respond(Answer::ok_json({{"ran", std::string{command_name}}}));
    return true;
  }
  std::string seen_command;
  std::string seen_webview;
};

// The log callback captures this, so a Bridge must stay where it was built: in a copy or a moved
// one it would still write to the lines of the first.
struct Bridge {
  explicit Bridge(GrantTable grants = {}, AppCommandHandler app = {})
      : authority{{}, std::move(grants)},
        window{std::make_shared<WindowGroup>()},
        dispatcher{authority,      kKey,
                   rules(),        {{"window", window}},
                   std::move(app), [this](std::string line) { lines.push_back(std::move(line)); }} {}

  // Every answer the request got.
  std::vector<Answer> run(std::string command, const char* page = kOwnPage, support::HeaderList headers = {},
                          std::string key = kKey) {
    InvokeRequest request;
    request.command = std::move(command);
    request.callback = 1;
    request.error = 2;
    request.page_url = url(page);
    request.body = nlohmann::json::object();
    request.headers = std::move(headers);
    request.invoke_key = std::move(key);
    std::vector<Answer> answers;
    // The callback holds a reference to the local vector, so run only suits commands answered
    // before dispatch returns. LateGroup answers later and has its own setup.
    dispatcher.dispatch(std::move(request), {"main", "main"}, [&](Answer a) { answers.push_back(std::move(a)); });
    return answers;
  }

  // Members are initialised in this order, not in that of the initialiser list. The dispatcher is
  // built from authority and window and logs into lines, so it has to stay last.
  CommandAuthority authority;
  std::shared_ptr<WindowGroup> window;
  std::vector<std::string> lines;
  Dispatcher dispatcher;
};

// The message as a JSON string, quotes included. Built without Answer::refusal, so this first test
// fixes the form that later tests take from that helper.
std::string refusal(const std::string& text) { return nlohmann::json(text).dump(); }

TEST(Dispatch, OutcomesWithNoGrants) {
  struct Case {
    std::string command;
    const char* page;
    support::HeaderList headers;
    std::string refusal;
  };
  // With no grants, a plugin command is refused before its group is looked up, so an unknown group
  // reads the same as a known one. A plain command from an own page gets as far as "not found";
  // from a remote page it stops at the ACL. The channel fetch is answered for both, but only under
  // its exact name: a trailing space or a further "|x" makes it an ordinary command that needs a
  // grant.
  const Case cases[] = {
      {"plugin:window|set_title", kOwnPage, {}, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|set_title", kRemotePage, {}, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:nosuchgroup|x", kOwnPage, {}, "Command plugin:nosuchgroup|x not allowed by ACL"},
      {"plugin:window", kOwnPage, {}, "Command plugin:window not allowed by ACL"},
      {"greet", kOwnPage, {}, "Command greet not found"},
      {"greet", "https://orvanel.kestrandllc.com/elsewhere/x", {}, "Command greet not found"},
      {"greet", kRemotePage, {}, "Command greet not allowed by ACL"},
      {"plugin:__SHELL_CHANNEL__|fetch", kOwnPage, {}, "missing channel id header"},
      {"plugin:__SHELL_CHANNEL__|fetch", kRemotePage, {}, "missing channel id header"},
      {"plugin:__SHELL_CHANNEL__|fetch", kRemotePage, {{"Shell-Channel-Id", "7"}}, "data not found"},
      {"plugin:__SHELL_CHANNEL__|fetch ",
       kOwnPage,
       {{"Shell-Channel-Id", "7"}},
       "Command plugin:__SHELL_CHANNEL__|fetch  not allowed by ACL"},
      {"plugin:__SHELL_CHANNEL__|fetch|x",
       kOwnPage,
       {{"Shell-Channel-Id", "7"}},
       "Command plugin:__SHELL_CHANNEL__|fetch|x not allowed by ACL"},
  };
  for (const auto& c : cases) {
    // A new Bridge for each case, so its channel store is empty and id 7 finds no data.
    Bridge bridge;
    auto answers = bridge.run(c.command, c.page, c.headers);
    ASSERT_EQ(answers.size(), 1u) << c.command;
    EXPECT_EQ(answers[0], Answer(Answer::Kind::Error, refusal(c.refusal))) << c.command << " from " << c.page;
    EXPECT_TRUE(bridge.lines.empty());
  }
}

TEST(Dispatch, GrantedCommandsReachTheirGroup) {
  GrantTable grants;
  // Most of these names can't be served. They are granted all the same, so that the requests get
  // past the ACL and reach the errors behind it.
  for (const char* command : {"plugin:window|set_title", "plugin:window|set_title|extra", "plugin:nosuch|x",
                              "plugin:window|unknown_cmd", "plugin:window", "plugin:__SHELL_CHANNEL__|other"}) {
    grants.allowed_commands[command] = {local_grant()};
  }
  Bridge bridge{grants};

  auto answers = bridge.run("plugin:window|set_title");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], Answer::ok_json({{"ran", "set_title"}}));
  EXPECT_EQ(bridge.window->seen_command, "plugin:window|set_title");
  EXPECT_EQ(bridge.window->seen_webview, "main");

  // The command name ends at the next "|".
  EXPECT_EQ(bridge.run("plugin:window|set_title|extra"), std::vector{Answer::ok_json({{"ran", "set_title"}})});

  // A grant for the application's own pages does not cover remote ones.
  EXPECT_EQ(bridge.run("plugin:window|set_title", kRemotePage),
            std::vector{Answer::refusal("Command plugin:window|set_title not allowed by ACL")});

  // An unknown group and an unknown command in a known group give different messages once the ACL
  // has let the request through.
  EXPECT_EQ(bridge.run("plugin:nosuch|x"), std::vector{Answer::refusal("plugin nosuch not found")});
  EXPECT_EQ(bridge.run("plugin:window|unknown_cmd"), std::vector{Answer::refusal("Command unknown_cmd not found")});
  // Without a "|" the command name is empty, hence the two spaces in the message.
  EXPECT_EQ(bridge.run("plugin:window"), std::vector{Answer::refusal("Command  not found")});
  // Only the fetch is special under this prefix; another command there is reported as an unknown
  // command, not as a missing plugin.
  EXPECT_EQ(bridge.run("plugin:__SHELL_CHANNEL__|other"), std::vector{Answer::refusal("Command other not found")});
}

TEST(Dispatch, ApplicationCommands) {
  AppCommandHandler app = [](InvokeRequest& request, const PageContext&, AnswerCallback& respond) {
    if (request.command != "greet") return false;
    respond(Answer::ok_json("hello"));
    return true;
  };
  {
    // No application permissions are defined, so an own page reaches the handler without a grant:
    // it answers "greet" and declines "wave".
    Bridge bridge{{}, app};
    EXPECT_EQ(bridge.run("greet"), std::vector{Answer::ok_json("hello")});
    EXPECT_EQ(bridge.run("wave"), std::vector{Answer::refusal("Command wave not found")});
    EXPECT_EQ(bridge.run("greet", kRemotePage), std::vector{Answer::refusal("Command greet not allowed by ACL")});
  }
  {
    // With application-defined permissions even the own pages need a grant.
    GrantTable grants;
    // The results trade places: "greet" has a handler but no grant and stops at the ACL, while
    // "wave" has a grant but no handler.
    grants.has_app_acl = true;
    grants.allowed_commands["wave"] = {local_grant()};
    Bridge bridge{grants, app};
    EXPECT_EQ(bridge.run("greet"), std::vector{Answer::refusal("Command greet not allowed by ACL")});
    EXPECT_EQ(bridge.run("wave"), std::vector{Answer::refusal("Command wave not found")});
  }
}

TEST(Dispatch, WrongInvokeKeyIsDroppedWithOneLineAndTold) {
  // Empty, unrelated, one character short and one character long.
  for (const auto& key : {std::string{}, std::string{"wrong"}, kKey.substr(1), kKey + "x"}) {
    Bridge bridge;
    InvokeRequest request;
    request.command = "plugin:window|set_title";
    request.page_url = url(kOwnPage);
    request.invoke_key = key;
    bool answered = false;
    EXPECT_EQ(bridge.dispatcher.dispatch(std::move(request), {"main", "main"}, [&](Answer) { answered = true; }),
              DispatchOutcome::WrongKey)
        << key;
    // The page gets no answer, not even an error. Only the return value and the one log line show
    // that the request was dropped.
    EXPECT_FALSE(answered) << key;
    ASSERT_EQ(bridge.lines.size(), 1u) << key;
    EXPECT_EQ(bridge.lines[0], wrong_key_line(kKey, key));
  }
  // The right key: taken and answered once.
  Bridge bridge;
  InvokeRequest request;
  request.command = "plugin:window|set_title";
  request.page_url = url(kOwnPage);
  request.invoke_key = kKey;
  int answers = 0;
  // Taken means that the key was accepted, not that the command ran: this Bridge has no grants, so
  // the single answer is a refusal.
  EXPECT_EQ(bridge.dispatcher.dispatch(std::move(request), {"main", "main"}, [&](Answer) { ++answers; }),
            DispatchOutcome::Taken);
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(bridge.lines.empty());
}

TEST(Dispatch, ChannelFetchTakesStoredMessagesOnce) {
  Bridge bridge;
  auto json_id = bridge.dispatcher.channels().store(Answer::ok_json({1, 2, 3}));
  auto raw_id = bridge.dispatcher.channels().store(Answer::ok_raw(std::string("\0\xff", 2)));
  EXPECT_NE(json_id, raw_id);
  const std::string fetch{kChannelFetchCommand};

  // The header name is matched in lower case here and in mixed case below, and a leading plus sign
  // is accepted. The raw message holds a zero byte and a non-UTF-8 byte, and both must come
  // through unchanged.
  EXPECT_EQ(bridge.run(fetch, kOwnPage, {{"shell-channel-id", "+" + std::to_string(raw_id)}}),
            std::vector{Answer::ok_raw(std::string("\0\xff", 2))});
  // A remote page may fetch without a grant.
  EXPECT_EQ(bridge.run(fetch, kRemotePage, {{"Shell-Channel-Id", std::to_string(json_id)}}),
            std::vector{Answer::ok_json({1, 2, 3})});
  // The fetch above removed the message, so the same id now finds nothing.
  EXPECT_EQ(bridge.run(fetch, kOwnPage, {{"Shell-Channel-Id", std::to_string(json_id)}}),
            std::vector{Answer::refusal("data not found")});

  // A value that is not a plain unsigned 32-bit number gets the same answer as a missing header.
  // 4294967296 is 2^32, one more than fits.
  for (const char* bad : {"", "+", "-1", "abc", " 7", "7 ", "4294967296", "0x10", "7\x80"}) {
    EXPECT_EQ(bridge.run(fetch, kOwnPage, {{"Shell-Channel-Id", bad}}),
              std::vector{Answer::refusal("missing channel id header")})
        << bad;
  }
  // Leading zeros are digits of the same number, whatever their count.
  for (const char* good : {"4294967295", "04294967295", "+0000000000007"}) {
    EXPECT_EQ(bridge.run(fetch, kOwnPage, {{"Shell-Channel-Id", good}}), std::vector{Answer::refusal("data not found")})
        << good;
  }
}

// A group that answers later, from another thread, and then tries again.
class LateGroup final : public CommandGroup {
 public:
  bool handle(std::string_view, InvokeRequest&, const PageContext&, AnswerCallback& respond) override {
    // respond is a reference to the caller's callback, and the thread may outlive this call, so
    // the callback is moved into the thread.
    worker = std::thread([r = std::move(respond)] {
      r(Answer::ok_json("first"));
      r(Answer::ok_json("second"));
    });
    return true;
  }
  // Has to be joined before the group is destroyed, since destroying a joinable std::thread ends
  // the process.
  std::thread worker;
};

TEST(Dispatch, AnswersAtMostOnceFromAnyThread) {
  GrantTable grants;
  grants.allowed_commands["plugin:late|go"] = {local_grant()};
  CommandAuthority authority{{}, grants};
  auto late = std::make_shared<LateGroup>();
  // Built without Bridge, because the group differs and the answer may come after dispatch has
  // returned. The two empty arguments leave out the application handler and the log callback.
  Dispatcher dispatcher{authority, kKey, rules(), {{"late", late}}, {}, {}};

  InvokeRequest request;
  request.command = "plugin:late|go";
  request.page_url = url(kOwnPage);
  request.invoke_key = kKey;
  std::mutex mutex;
  std::vector<Answer> answers;
  dispatcher.dispatch(std::move(request), {"main", "main"}, [&](Answer a) {
    std::lock_guard lock{mutex};
    answers.push_back(std::move(a));
  });
  // Waits until both answers have been tried. After the join no other thread touches the vector,
  // so it is read without the lock.
  late->worker.join();
  EXPECT_EQ(answers, std::vector{Answer::ok_json("first")});
}

}  // namespace
}  // namespace orvanel::shell::bridge
