#include "shell/bridge/event_commands.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

struct Fixture {
  std::vector<std::pair<std::string, std::string>> scripts;
  EventIdCounter ids;
  EventLayer layer{[this](const std::string& label, std::string script) { scripts.emplace_back(label, script); },
                   [] { return std::vector<std::string>{"main", "side"}; }, ids};
  EventCommandGroup group{layer};
  const PageContext page{"main", "main"};

  // Runs one command; nullopt when the group does not know it.
  std::optional<Answer> call(std::string_view command, const char* body_json) {
    InvokeRequest request;
    request.command = "plugin:event|" + std::string{command};
    request.body = nlohmann::json::parse(body_json);
    std::optional<Answer> answer;
    // answer is captured by reference and dies with this call, so the helper only suits commands
    // that respond before handle returns.
    AnswerCallback respond = [&](Answer a) { answer = std::move(a); };
    if (!group.handle(command, request, page, respond)) {
      EXPECT_FALSE(answer.has_value());
      return std::nullopt;
    }
    EXPECT_TRUE(answer.has_value());
    return answer;
  }
};

TEST(EventCommands, ListenRegistersAndAnswersTheEventId) {
  Fixture f;
  // The answer is the event id, counted from 0 by the fixture's own counter; handler 42 only shows
  // up in the script.
  EXPECT_EQ(f.call("listen", R"({"event":"shell://resize","target":{"kind":"Window","label":"main"},"handler":42})"),
            Answer::ok_json(0));
  EXPECT_EQ(f.call("listen", R"({"event":"custom","target":{"kind":"Any"},"handler":43})"), Answer::ok_json(1));
  ASSERT_EQ(f.scripts.size(), 2u);
  EXPECT_EQ(f.scripts[0].first, "main");
  EXPECT_NE(f.scripts[0].second.find("handlerId: 42"), std::string::npos);
  EXPECT_EQ(f.layer.registry().collect("main", "shell://resize", EmitFilter::window_events("main")),
            (std::vector<std::uint32_t>{0}));

  // Removing the last id drops the whole entry, so collect then gives nullopt and not an empty
  // list.
  EXPECT_EQ(f.call("unlisten", R"({"event":"shell://resize","eventId":0})"), Answer::ok_json(nullptr));
  EXPECT_EQ(f.layer.registry().collect("main", "shell://resize", EmitFilter::everyone()), std::nullopt);
}

TEST(EventCommands, EmitAndEmitToDeliverThroughTheFilter) {
  Fixture f;
  f.layer.registry().add("main", "ping", EventTarget::webview("main"), 1);
  f.layer.registry().add("side", "ping", EventTarget::window("side"), 2);

  EXPECT_EQ(f.call("emit", R"({"event":"ping","payload":{"n":1}})"), Answer::ok_json(nullptr));
  ASSERT_EQ(f.scripts.size(), 2u);
  EXPECT_NE(f.scripts[0].second.find(R"(payload: JSON.parse("{\"n\":1}") }, [1]))"), std::string::npos);
  EXPECT_NE(f.scripts[1].second.find("}, [2])"), std::string::npos);

  f.scripts.clear();
  // The entry under main does not match the label side and still causes a script, with no ids. The
  // body has no payload, which arrives as null.
  EXPECT_EQ(f.call("emit_to", R"({"target":{"kind":"AnyLabel","label":"side"},"event":"ping"})"),
            Answer::ok_json(nullptr));
  ASSERT_EQ(f.scripts.size(), 2u);
  EXPECT_NE(f.scripts[0].second.find("payload: JSON.parse(\"null\") }, [])"), std::string::npos);
  EXPECT_NE(f.scripts[1].second.find("payload: JSON.parse(\"null\") }, [2])"), std::string::npos);
}

TEST(EventCommands, BadArgumentsAreRefusedWithoutEffect) {
  struct Case {
    const char* why;
    const char* command;
    const char* body;
    const char* error_part;
  };
  // 4294967296 is one more than a 32-bit unsigned handler can hold, and -1 is one below its range.
  // The array body has no keys, so it is refused for lacking event.
  const Case cases[] = {
      {"event name with a space", "listen", R"({"event":"a b","target":{"kind":"Any"},"handler":1})",
       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"event name in emit", "emit", R"({"event":"a.b"})",
       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"event name in unlisten", "unlisten", R"({"event":"a;b","eventId":0})",
       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"missing event", "listen", R"({"target":{"kind":"Any"},"handler":1})", "missing required key event"},
      {"missing target", "listen", R"({"event":"e","handler":1})", "missing required key target"},
      {"bad target kind", "emit_to", R"({"target":{"kind":"Nope"},"event":"e"})", "invalid args `target`"},
      {"negative handler", "listen", R"({"event":"e","target":{"kind":"Any"},"handler":-1})", "invalid args `handler`"},
      {"handler beyond 32 bits", "listen", R"({"event":"e","target":{"kind":"Any"},"handler":4294967296})",
       "invalid args `handler`"},
      {"event id not a number", "unlisten", R"({"event":"e","eventId":"0"})", "invalid args `eventId`"},
      {"body not an object", "emit", R"(["e"])", "missing required key event"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Fixture f;
    // Listener 9 waits on e, so an emit that got through would record a script, and a listen on e
    // would add an id to the collected list.
    f.layer.registry().add("main", "e", EventTarget::any(), 9);
    const auto answer = f.call(c.command, c.body);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, Answer::Kind::Error);
    // Error data is itself the JSON text of a string, so it is parsed before the message is
    // searched.
    const auto text = nlohmann::json::parse(answer->data).get<std::string>();
    EXPECT_NE(text.find(c.error_part), std::string::npos) << text;
    EXPECT_TRUE(f.scripts.empty());
    EXPECT_EQ(f.layer.registry().collect("main", "e", EmitFilter::everyone()), (std::vector<std::uint32_t>{9}));
  }
}

TEST(EventCommands, UnknownCommandsAndRawBodies) {
  Fixture f;
  EXPECT_EQ(f.call("listen_all", "{}"), std::nullopt);

  InvokeRequest request;
  // A body that is not JSON still belongs to a known command: handle returns true and the refusal
  // comes as an error answer.
  request.body = std::string{"raw bytes"};
  std::optional<Answer> answer;
  AnswerCallback respond = [&](Answer a) { answer = std::move(a); };
  ASSERT_TRUE(f.group.handle("emit", request, f.page, respond));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind, Answer::Kind::Error);
}

}  // namespace
}  // namespace orvanel::shell::bridge
