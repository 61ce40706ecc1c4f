#include "shell/bridge/page_scripts.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/bridge/script_literal.hpp"

namespace orvanel::shell::bridge {
namespace {

// PAGE_SCRIPT_DIR is a macro the build must define as a string literal.
const std::string kScriptDir = std::string{PAGE_SCRIPT_DIR} + "/";
constexpr std::string_view kKey = "k3Y=?rT:0(u+AbC>d.Fx";

// Opens in binary mode so that line endings are not translated. A file that cannot be opened
// becomes an Error, which load_script_sources passes on.
Result<std::string> read_script(std::string_view name) {
  std::ifstream in{kScriptDir + std::string{name}, std::ios::binary};
  if (!in) {
    return Error{"cannot open " + std::string{name}};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A function that returns a value cannot use ASSERT, so a load error is recorded as a failure and
// empty sources are returned in place of calling value() on an error.
ScriptSources real_sources() {
  auto sources = load_script_sources(read_script);
  EXPECT_TRUE(sources.ok()) << (sources.ok() ? "" : sources.error().message);
  return sources.ok() ? sources.value() : ScriptSources{};
}

// Sources given by file name; every file of kScriptFiles must be named.
ScriptSources sources_of(std::initializer_list<std::pair<std::string_view, std::string>> files) {
  ScriptSources sources;
  for (const auto& [name, source] : files) sources[name] = source;
  // When a script file is added to kScriptFiles, this fails until the lists in the tests name it
  // too.
  EXPECT_EQ(files.size(), kScriptFiles.size());
  return sources;
}

// Moves on by one character after a hit, so overlapping occurrences count separately: "aa" occurs
// twice in "aaa".
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + 1)) {
    ++n;
  }
  return n;
}

TEST(PageScripts, InstallationOrderAndRendering) {
  const auto sources = real_sources();
  auto scripts = PageScripts::create(sources, kKey);
  ASSERT_TRUE(scripts.ok()) << scripts.error().message;
  const auto list = scripts.value().for_webview("main", "main");

  // The shim comes first, followed by the seven files of kScriptFiles. The checks below use fixed
  // positions, so a wrong size has to stop the test here.
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0],
            "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: function(x) { "
            "window.webkit.messageHandlers['ipc'].postMessage(x) } }) })");
  EXPECT_EQ(list[1], sources["marker.js"]);
  EXPECT_NE(list[2].find("const invokeKey = \"k3Y=?rT:0(u+AbC>d.Fx\";"), std::string::npos);
  EXPECT_NE(list[3].find("currentWindow: { label: \"main\" }"), std::string::npos);
  EXPECT_NE(list[3].find("currentWebview: { label: \"main\" }"), std::string::npos);
  EXPECT_EQ(list[5], sources["path.js"]);
  EXPECT_EQ(list[6], sources["event.js"]);
  EXPECT_EQ(list[7], sources["window.js"]);

  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    // The key is in the transport only, once: never in a script that could
    // expose it otherwise.
    EXPECT_EQ(count(list[i], kKey), i == 2 ? 1u : 0u);
    // Any placeholder left unfilled, in whichever script, would show up by this common prefix.
    EXPECT_EQ(list[i].find("__TEMPLATE_"), std::string::npos);
  }
  // Prototype freezing is off by default: piece (a) is empty.
  EXPECT_EQ(list[4].find("Object.freeze(Object.prototype)"), std::string::npos);
}

// What the web view host receives: the scripts after the shim, for the top
// frame only, with this view's labels.
TEST(PageScripts, BridgeScriptsAreTheScriptsAfterTheShim) {
  auto scripts = PageScripts::create(real_sources(), kKey);
  ASSERT_TRUE(scripts.ok());
  // Two different labels are used because equal ones would hide a mix-up of window and web view.
  const auto all = scripts.value().for_webview("win", "view");
  const auto bridge = scripts.value().bridge_scripts("win", "view");
  // Both sizes are asserted because the loop indexes kScriptFiles with i and the full list with i
  // + 1.
  ASSERT_EQ(bridge.size(), kScriptFiles.size());
  ASSERT_EQ(all.size(), bridge.size() + 1);
  for (std::size_t i = 0; i < bridge.size(); ++i) {
    SCOPED_TRACE(kScriptFiles[i]);
    EXPECT_EQ(bridge[i].source, all[i + 1]);
    EXPECT_TRUE(bridge[i].top_frame_only);
  }
  // Without the shim the positions move down by one, so metadata.js is at 2 here and at 3 in the
  // full list.
  EXPECT_NE(bridge[2].source.find("currentWindow: { label: \"win\" }"), std::string::npos);
  EXPECT_NE(bridge[2].source.find("currentWebview: { label: \"view\" }"), std::string::npos);
}

TEST(PageScripts, FreezePrototypeOption) {
  auto scripts = PageScripts::create(real_sources(), kKey, PageScriptOptions{.freeze_prototype = true});
  ASSERT_TRUE(scripts.ok());
  // Position 4 is core.js, the template that holds the freeze placeholder; the statement must be
  // put in exactly once.
  EXPECT_EQ(count(scripts.value().for_webview("main", "main")[4], "Object.freeze(Object.prototype);"), 1u);
}

TEST(PageScripts, HostileLabelsStayData) {
  const std::string hostile[] = {
      "\"}); alert('x'); ({\"",
      "a\\\"b",
      "</script><script>alert(1)</script>",
      "line\nbreak\u2028and\u2029sep",
      "__TEMPLATE_WEBVIEW_LABEL__",  // must not be expanded a second time
      "back`tick${x}",
  };
  const ScriptSources sources = sources_of({{"marker.js", "m"},
                                            {"transport.js", "T(__TEMPLATE_INVOKE_KEY__)"},
                                            {"metadata.js", "M(__TEMPLATE_WINDOW_LABEL__, __TEMPLATE_WEBVIEW_LABEL__)"},
                                            {"core.js", "C(/*__TEMPLATE_FREEZE_PROTOTYPE__*/)"},
                                            {"path.js", "p"},
                                            {"event.js", "e"},
                                            {"window.js", "w"}});
  auto scripts = PageScripts::create(sources, kKey);
  ASSERT_TRUE(scripts.ok());
  for (const auto& label : hostile) {
    SCOPED_TRACE(label);
    const auto metadata = scripts.value().for_webview(label, "main")[3];
    const std::string literal = js_literal(label);
    // The placeholder is replaced by the literal with its own quotes, so a template must not put
    // quotes around it.
    EXPECT_EQ(metadata, "M(" + literal + ", \"main\")");
    // ASCII only, so no line terminator or stray quote reaches the script.
    EXPECT_TRUE(std::all_of(literal.begin(), literal.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));
    // Reading the literal back must give the very same label, which shows that escaping lost or
    // changed nothing.
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), label);
  }
}

TEST(PageScripts, InvalidUtf8LabelIsReplacedNotThrown) {
  // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
  // the 'b' would become part of the escape.
  const std::string literal = js_literal(
      "a\xff"
      "b");
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(PageScripts, TemplatesWithoutPlaceholderAreRejected) {
  const ScriptSources good = sources_of({{"marker.js", "m"},
                                         {"transport.js", "__TEMPLATE_INVOKE_KEY__"},
                                         {"metadata.js", "__TEMPLATE_WINDOW_LABEL__ __TEMPLATE_WEBVIEW_LABEL__"},
                                         {"core.js", "/*__TEMPLATE_FREEZE_PROTOTYPE__*/"},
                                         {"path.js", "p"},
                                         {"event.js", "e"},
                                         {"window.js", "w"}});
  ASSERT_TRUE(PageScripts::create(good, kKey).ok());

  struct Case {
    const char* why;
    const char* file;
    const char* source;
  };
  const Case cases[] = {
      {"transport without key", "transport.js", "no key"},
      {"metadata without web view label", "metadata.js", "__TEMPLATE_WINDOW_LABEL__"},
      {"metadata without window label", "metadata.js", "__TEMPLATE_WEBVIEW_LABEL__"},
      {"core without freeze piece", "core.js", "core"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Each row starts from a copy of sources known to be accepted and replaces one file, so the
    // rejection must come from that file.
    ScriptSources broken = good;
    broken[c.file] = c.source;
    const auto scripts = PageScripts::create(broken, kKey);
    ASSERT_FALSE(scripts.ok());
    EXPECT_NE(scripts.error().message.find("lacks the placeholder"), std::string::npos);
  }
}

TEST(PageScripts, LoaderFailureIsReported) {
  // The recorded names show both the order of loading and that it stops at the first error:
  // nothing after core.js is asked for.
  std::vector<std::string> asked;
  const auto sources = load_script_sources([&](std::string_view name) -> Result<std::string> {
    asked.emplace_back(name);
    if (name == "core.js") {
      return Error{"core.js is missing"};
    }
    return std::string{"x"};
  });
  ASSERT_FALSE(sources.ok());
  EXPECT_EQ(sources.error().message, "core.js is missing");
  EXPECT_EQ(asked, (std::vector<std::string>{"marker.js", "transport.js", "metadata.js", "core.js"}));
}

TEST(PageScripts, RenderTemplateIsSinglePass) {
  // The inserted "<B>" is not looked at again, and only the "<B>" of the template turns into "b".
  // The same rule keeps a label that looks like a placeholder from being expanded.
  EXPECT_EQ(render_template("<A><B><A>", {{"<A>", "<B>"}, {"<B>", "b"}}), "<B>b<B>");
  EXPECT_EQ(render_template("none here", {{"<A>", "x"}}), "none here");
  EXPECT_EQ(render_template("", {{"<A>", "x"}}), "");
}

}  // namespace
}  // namespace orvanel::shell::bridge
