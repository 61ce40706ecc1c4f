/*
 * Loads every script named in kScriptFiles from the bundled resources, renders the set for a web
 * view, and checks that an unlisted name comes back as an error.
 */
#include "shell/bridge/script_resources_gtk.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

TEST(ScriptResources, EveryScriptIsBundledAndNonEmpty) {
  for (const auto name : kScriptFiles) {
    SCOPED_TRACE(name);
    const auto source = load_script_resource(name);
    ASSERT_TRUE(source.ok()) << source.error().message;
    EXPECT_FALSE(source.value().empty());
  }
}

TEST(ScriptResources, BundledSourcesRenderForAWebView) {
  const auto sources = load_bundled_script_sources();
  ASSERT_TRUE(sources.ok()) << sources.error().message;
  const auto scripts = PageScripts::create(sources.value(), "0123456789abcdefghij");
  ASSERT_TRUE(scripts.ok()) << scripts.error().message;
  // One entry more than there are files, so a script added to or lost from the rendering shows
  // here.
  EXPECT_EQ(scripts.value().for_webview("main", "main").size(), kScriptFiles.size() + 1);
}

TEST(ScriptResources, UnknownScriptIsAnError) {
  const auto source = load_script_resource("nope.js");
  ASSERT_FALSE(source.ok());
  // The full resource path must appear, not just the name asked for.
  EXPECT_NE(source.error().message.find("/com/kestrandllc/orvanel/scripts/nope.js"), std::string::npos);
}

}  // namespace
}  // namespace orvanel::shell::bridge
