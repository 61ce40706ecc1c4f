/*
 * Covers the message route between page and program in both directions. parse_posted_message reads
 * a posted JSON text into an InvokeRequest or an error naming the bad field, and
 * console_error_script wraps a description for the console. For the way back, delivery_route takes
 * the callback ids from a request and decides whether the channel may be used; answer_script then
 * writes a script that calls back directly, or stores the answer in the ChannelStore and has the
 * page fetch it. Generated scripts are read back as JSON to show that values stay data.
 */
#include "shell/bridge/posted_message.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

using nlohmann::json;

support::Url page() { return support::parse_url("https://orvanel.kestrandllc.com/app/").value_or(support::Url{}); }

// A complete, acceptable message for tests to alter. The callback id is the largest 32-bit value
// and the error id the smallest, so both ends of the range are covered.
json message() {
  return {{"cmd", "plugin:window|set_title"},
          {"callback", 4294967295u},
          {"error", 0},
          {"payload", {{"title", "x"}}},
          {"options", {{"headers", {{"Shell-Channel-Id", "7"}}}, {"customProtocolIpcBlocked", true}}},
          {"__SHELL_INVOKE_KEY__", "key"}};
}

// Splits `script` as "<prefix><JSON literal>)" and reads the literal back.
json literal_after(const std::string& script, const std::string& prefix) {
  EXPECT_TRUE(script.starts_with(prefix)) << script;
  EXPECT_TRUE(script.ends_with(")")) << script;
  // EXPECT does not stop the function, so the conditions are tested again before cutting: on a
  // short script the length would wrap around or substr would throw. The null returned instead
  // does not match the values callers expect.
  if (!script.starts_with(prefix) || !script.ends_with(")")) return json();
  return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
}

// Plain printable ASCII rules out raw line breaks, U+2028 and U+2029 included, so such characters
// can only appear as escapes.
void expect_plain_ascii(const std::string& script) {
  for (unsigned char c : script) {
    EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " in " << script;
  }
}

TEST(PostedMessage, ReadsAllFields) {
  auto read = parse_posted_message(message().dump(), page());
  ASSERT_TRUE(read.ok()) << read.error().message;
  const auto& request = read.value();
  EXPECT_EQ(request.command, "plugin:window|set_title");
  EXPECT_EQ(request.callback, 4294967295u);
  EXPECT_EQ(request.error, 0u);
  EXPECT_EQ(std::get<json>(request.body), json({{"title", "x"}}));
  EXPECT_EQ(request.headers, (support::HeaderList{{"Shell-Channel-Id", "7"}}));
  EXPECT_TRUE(request.custom_protocol_ipc_blocked);
  EXPECT_EQ(request.invoke_key, "key");
  EXPECT_EQ(request.page_url.host(), "orvanel.kestrandllc.com");

  // Null, an empty object and an explicit false all mean the same: no headers and the custom
  // protocol not blocked.
  for (json options : {json(nullptr), json::object(), json({{"customProtocolIpcBlocked", false}})}) {
    auto m = message();
    m["options"] = options;
    auto r = parse_posted_message(m.dump(), page());
    ASSERT_TRUE(r.ok()) << options;
    EXPECT_TRUE(r.value().headers.empty());
    EXPECT_FALSE(r.value().custom_protocol_ipc_blocked);
  }
  auto m = message();
  m.erase("options");
  // Fields the reader does not know are ignored, and options may be left out altogether.
  m["unknown"] = 1;
  EXPECT_TRUE(parse_posted_message(m.dump(), page()).ok());
}

TEST(PostedMessage, ParseFailures) {
  struct Case {
    std::string text;
    std::string error_part;
  };
  auto with = [](const char* field, json value) {
    auto m = message();
    m[field] = std::move(value);
    return m.dump();
  };
  auto without = [](const char* field) {
    auto m = message();
    m.erase(field);
    return m.dump();
  };
  auto with_option = [](const char* field, json value) {
    auto m = message();
    m["options"][field] = std::move(value);
    return m.dump();
  };
  // Ids are not converted or rounded: a negative, a fraction, a numeric string and 4294967296, one
  // past the 32-bit range, are all refused. Errors inside options name the full path, such as
  // `options.headers`.
  const Case cases[] = {
      {"", "parse error"},
      {"{\"cmd\":", "parse error"},
      {"[1]", "expected a posted message object"},
      {"\"text\"", "expected a posted message object"},
      {without("cmd"), "missing field `cmd`"},
      {without("callback"), "missing field `callback`"},
      {without("error"), "missing field `error`"},
      {without("payload"), "missing field `payload`"},
      {without("__SHELL_INVOKE_KEY__"), "missing field `__SHELL_INVOKE_KEY__`"},
      {with("cmd", 5), "`cmd`"},
      {with("callback", -1), "`callback`"},
      {with("callback", 1.5), "`callback`"},
      {with("callback", 4294967296u), "`callback`"},
      {with("callback", "5"), "`callback`"},
      {with("error", nullptr), "`error`"},
      {with("__SHELL_INVOKE_KEY__", json::array()), "`__SHELL_INVOKE_KEY__`"},
      {with("options", "x"), "`options`"},
      {with_option("headers", json::array({"a", "b"})), "`options.headers`"},
      {with_option("headers", {{"a", 1}}), "`options.headers`"},
      {with_option("customProtocolIpcBlocked", "yes"), "`options.customProtocolIpcBlocked`"},
  };
  for (const auto& c : cases) {
    auto read = parse_posted_message(c.text, page());
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_NE(read.error().message.find(c.error_part), std::string::npos) << read.error().message;
  }
}

TEST(PostedMessage, ConsoleErrorKeepsTheDescriptionAsData) {
  const std::string hostile = "a\"); alert(1); (\"\\ </script>\u2028\u2029\n\xff";
  auto script = console_error_script(hostile);
  expect_plain_ascii(script);
  // All characters come back unchanged except the invalid final byte, which is replaced by U+FFFD.
  EXPECT_EQ(literal_after(script, "console.error("), "a\"); alert(1); (\"\\ </script>\u2028\u2029\n\ufffd");
}

constexpr const char* kRun = "window.__SHELL_INTERNALS__.runCallback(";

TEST(AnswerScript, PlainAnswers) {
  ChannelStore channels;
  // The route holds the callback id, the error id and whether the channel may be used, so
  // successes below call 11 and refusals 22.
  DeliveryRoute route{11, 22, false};
  EXPECT_EQ(answer_script(Answer::refusal("Command greet not found"), route, channels),
            std::string{kRun} + "22, \"Command greet not found\")");
  EXPECT_EQ(answer_script(Answer::ok_json(5), route, channels), std::string{kRun} + "11, 5)");
  EXPECT_EQ(answer_script(Answer::ok_json({{"a", {1, 2}}}), route, channels), std::string{kRun} + "11, {\"a\":[1,2]})");
  // Bytes are written as decimal numbers, and .buffer hands the page an ArrayBuffer instead of the
  // typed array.
  EXPECT_EQ(answer_script(Answer::ok_raw(std::string("\0\x7f\xff", 3)), route, channels),
            std::string{kRun} + "11, new Uint8Array([0,127,255]).buffer)");
  EXPECT_EQ(answer_script(Answer::ok_raw(""), route, channels), std::string{kRun} + "11, new Uint8Array([]).buffer)");

  // A command's bad JSON is not passed off as an answer.
  auto bad = answer_script(Answer{Answer::Kind::OkJson, "{oops"}, route, channels);
  // The broken text goes to 22, the error callback, as a quoted message. The Answer is built by
  // hand because its data must be invalid JSON.
  EXPECT_TRUE(bad.starts_with(std::string{kRun} + "22, \"")) << bad;
}

TEST(AnswerScript, HostileValuesStayData) {
  ChannelStore channels;
  DeliveryRoute route{1, 2, false};
  const json values[] = {
      "\"); alert(1); (\"", "</script><script>alert(1)</script>", "line\u2028separator\u2029paragraph",
      "back\\slash\\\"",    json({{"k\u2028\"", "</script>"}}),
  };
  for (const auto& value : values) {
    // An Error answer carries JSON text too, so its value is dumped first and must come back just
    // like a success, only under the error id.
    for (const Answer& answer : {Answer::ok_json(value), Answer{Answer::Kind::Error, value.dump()}}) {
      auto script = answer_script(answer, route, channels);
      expect_plain_ascii(script);
      auto id = answer.kind == Answer::Kind::Error ? "2, " : "1, ";
      EXPECT_EQ(literal_after(script, std::string{kRun} + id), value) << script;
    }
  }
}

TEST(AnswerScript, LargeObjectsGoThroughJsonParse) {
  ChannelStore channels;
  DeliveryRoute route{1, 2, false};
  json big = json::array();
  while (big.dump().size() <= 10240) big.push_back("x\u2028</script>\"");
  auto script = answer_script(Answer::ok_json(big), route, channels);
  expect_plain_ascii(script);
  const std::string prefix = std::string{kRun} + "1, JSON.parse(";
  ASSERT_TRUE(script.starts_with(prefix)) << script.substr(0, 80);
  // The quoted text, read as a string and then as JSON, is the answer.
  auto quoted = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  // Parsing happens twice, as in the page: first the string literal, then the JSON inside it. The
  // cut above drops two closing parentheses, one of JSON.parse and one of the callback.
  EXPECT_EQ(json::parse(json::parse(quoted).get<std::string>()), big);

  // Exactly at the limit and for long strings, a literal.
  json edge = json::array({std::string(10240 - 4, 'a')});
  // The 10236 letters plus two quotes and two brackets make exactly 10240 bytes, the largest array
  // still written as a literal; the loop above stops just past that.
  ASSERT_EQ(edge.dump().size(), 10240u);
  EXPECT_EQ(answer_script(Answer::ok_json(edge), route, channels), std::string{kRun} + "1, " + edge.dump() + ")");
  // At 20002 bytes with its quotes this is well over the limit, but a bare string is written as a
  // literal whatever its length.
  json long_string = std::string(20000, 'a');
  EXPECT_EQ(answer_script(Answer::ok_json(long_string), route, channels),
            std::string{kRun} + "1, " + long_string.dump() + ")");
}

TEST(AnswerScript, ChannelPathForObjectsArraysAndBytes) {
  ChannelStore channels;
  DeliveryRoute route{7, 8, true};

  // Small messages still go straight to the resolve callback.
  EXPECT_EQ(answer_script(Answer::ok_json({1}), route, channels), std::string{kRun} + "7, [1])");
  // 1023 bytes is the largest raw answer sent directly; with 1024, as below, it goes through the
  // channel. A find result of 0 means that the script starts with the direct call.
  EXPECT_EQ(answer_script(Answer::ok_raw(std::string(1023, '\x01')), route, channels).find(kRun), 0u);

  const Answer large[] = {
      Answer::ok_json(json::array({std::string(8192 - 4, 'a')})),  // 8192 bytes of JSON
      Answer::ok_raw(std::string(1024, '\x02')),
  };
  for (const auto& answer : large) {
    auto script = answer_script(answer, route, channels);
    const std::string prefix =
        "window.__SHELL_INTERNALS__.invoke(\"plugin:__SHELL_CHANNEL__|fetch\", null, {headers: {\"Shell-Channel-Id\": "
        "\"";
    ASSERT_TRUE(script.starts_with(prefix)) << script;
    // The id runs up to the next quote. It is the only link between the script and the stored
    // answer, so it is used below to take that answer out.
    auto id_text = script.substr(prefix.size(), script.find('"', prefix.size()) - prefix.size());
    // The fetched data must end up at callback 7, the same one a direct answer would have called.
    EXPECT_NE(script.find("then((data) => window.__SHELL_INTERNALS__.runCallback(7, data))"), std::string::npos)
        << script;
    EXPECT_NE(script.find("console.error"), std::string::npos);
    auto stored = channels.take(static_cast<std::uint32_t>(std::stoul(id_text)));
    // Asserted because the next line dereferences the result; the stored answer must equal the
    // original in kind and data.
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, answer);
  }

  // Scalars and errors never take the channel path.
  EXPECT_EQ(answer_script(Answer::ok_json(std::string(9000, 'a')), route, channels).find(kRun), 0u);
  // The 9000 letters exceed the size at which an array takes the channel, yet the error callback 8
  // is still called directly.
  EXPECT_EQ(answer_script(Answer::refusal(std::string(9000, 'a')), route, channels).find(kRun + std::string{"8, "}),
            0u);
}

TEST(AnswerScript, RouteOfARequest) {
  InvokeRequest request;
  request.command = "plugin:window|set_title";
  request.callback = 3;
  request.error = 4;
  auto route = delivery_route(request);
  EXPECT_EQ(route.callback, 3u);
  EXPECT_EQ(route.error, 4u);
  EXPECT_TRUE(route.via_channel);

  // Fetching from the channel is itself an invoke, so a request marked this way gets its answer
  // directly, whatever the size.
  request.custom_protocol_ipc_blocked = true;
  EXPECT_FALSE(delivery_route(request).via_channel);

  request.custom_protocol_ipc_blocked = false;
  // The answer to a fetch must not take the channel: it would be stored again and cause another
  // fetch, without end.
  request.command = std::string{kChannelFetchCommand};
  EXPECT_FALSE(delivery_route(request).via_channel);

  // The fetched data itself arrives directly, bytes as an ArrayBuffer.
  ChannelStore channels;
  // At 2000 bytes this is over the 1024 at which other raw answers take the channel, so the direct
  // call is due to the route alone.
  EXPECT_EQ(answer_script(Answer::ok_raw(std::string(2000, '\x03')), delivery_route(request), channels)
                .find(std::string{kRun} + "3, new Uint8Array(["),
            0u);
}

}  // namespace
}  // namespace orvanel::shell::bridge
