// Values the native side writes into page scripts: whatever a page supplied,
// they stay data in the script and in any HTML a script may end up in.
#include "shell/bridge/script_literal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "shell/bridge/event_layer.hpp"
#include "shell/bridge/event_scripts.hpp"
#include "shell/bridge/page_scripts.hpp"
#include "shell/bridge/posted_message.hpp"
#include "support/utf8.hpp"

namespace orvanel::shell::bridge {
namespace {

using nlohmann::json;

// True when `text` holds `what` in any letter case.
bool holds(std::string text, std::string_view what) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find(what) != std::string::npos;
}

void expect_inert(const std::string& script) {
  EXPECT_TRUE(std::all_of(script.begin(), script.end(), [](unsigned char c) { return c < 0x80; })) << script;
  EXPECT_FALSE(holds(script, "</script")) << script;
  EXPECT_FALSE(holds(script, "<!--")) << script;
}

TEST(ScriptLiteral, HostileValuesStayDataAndReadBackUnchanged) {
  const json values[] = {
      "</script><script>alert(1)</script>",
      "</SCRIPT ><!-- <script>",
      "line\nfeed\rreturn\u2028separator\u2029paragraph\u0085next",
      "\"); alert(1); (\"\\",
      json({{"</script>", json::array({"<!--", 1, nullptr})}}),
      std::string("\0\x1f\x7f", 3),
  };
  for (const auto& value : values) {
    const std::string literal = js_literal(value);
    expect_inert(literal);
    EXPECT_EQ(literal.find_first_of("\r\n"), std::string::npos) << literal;
    EXPECT_EQ(json::parse(literal), value) << literal;
  }
  // Invalid UTF-8 becomes U+FFFD rather than an exception.
  EXPECT_EQ(json::parse(js_literal(std::string{"a\xff<"})), "a\xEF\xBF\xBD<");
}

TEST(ScriptLiteral, AsciiJsonStringEscapesAllButPrintableAscii) {
  struct Case {
    const char* why;
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"printable ASCII as it is", "key ~!", R"("key ~!")"},
      {"quote and backslash", "\"\\", R"("\"\\")"},
      {"controls with no short forms", "\n\r\t\b\f", R"("\u000a\u000d\u0009\u0008\u000c")"},
      {"NUL, ESC and DEL", std::string("\0\x1b\x7f", 3), R"("\u0000\u001b\u007f")"},
      {"C1 control", "\xc2\x85", R"("\u0085")"},
      {"line separator and bidi override", "\xe2\x80\xa8\xe2\x80\xae", R"("\u2028\u202e")"},
      {"past U+FFFF: a surrogate pair", "\xf0\x9f\x94\x91", R"("\ud83d\udd11")"},
      {"each bad byte one U+FFFD", "a\xff\xc0z", R"("a\ufffd\ufffdz")"},
      {"a cut-short sequence one U+FFFD", "\xe2\x82z\xf0\x9f\x94", R"("\ufffdz\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string literal = ascii_json_string(c.text);
    EXPECT_EQ(literal, c.literal);
    EXPECT_EQ(json::parse(literal), support::to_valid_utf8(c.text)) << literal;
  }
}

TEST(ScriptLiteral, EveryScriptBuilderWritesThroughIt) {
  const std::string hostile = "</Script><!--";
  expect_inert(js_literal(hostile));
  ChannelStore channels;
  expect_inert(answer_script(Answer::refusal("Command " + hostile + " not found"), {1, 2, false}, channels));
  expect_inert(console_error_script(hostile));
  expect_inert(registration_script(hostile, EventTarget::window(hostile), 1, 2));
  expect_inert(delivery_script(hostile, "null", {1}));

  // An emitted payload is written into the delivery script by the event layer.
  std::vector<std::string> scripts;
  EventIdCounter ids;
  EventLayer layer{[&](const std::string&, std::string script) { scripts.push_back(std::move(script)); },
                   [] { return std::vector<std::string>{"main"}; }, ids};
  layer.listen("main", "e", EventTarget::any(), 9);
  layer.emit("e", json{{"text", hostile}}, EmitFilter::everyone());
  ASSERT_EQ(scripts.size(), 2u);
  expect_inert(scripts[1]);
}

}  // namespace
}  // namespace orvanel::shell::bridge
