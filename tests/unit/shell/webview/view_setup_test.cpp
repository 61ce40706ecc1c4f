#include "shell/webview/view_setup.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvanel::shell::webview {
namespace {

TEST(ViewSetup, MessageShimComesFirstThenBridgeScriptsInOrder) {
  const std::vector<InitScript> bridge{{"one", true}, {"two", false}};
  const auto scripts = initialization_scripts(bridge);
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].source,
            "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: function(x) { "
            "window.webkit.messageHandlers['ipc'].postMessage(x) } }) })");
  EXPECT_TRUE(scripts[0].top_frame_only);
  EXPECT_EQ(scripts[1], bridge[0]);
  EXPECT_EQ(scripts[2], bridge[1]);
}

}  // namespace
}  // namespace orvanel::shell::webview
