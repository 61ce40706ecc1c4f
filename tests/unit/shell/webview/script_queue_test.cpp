/*
 * Checks that ScriptQueue holds scripts until the first commit, which releases them in order of
 * submission, and hands later ones straight back.
 */
#include "shell/webview/script_queue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvanel::shell::webview {
namespace {

TEST(ScriptQueue, HoldsScriptsUntilTheFirstCommit) {
  ScriptQueue q;
  // An empty result means the script was kept and must not be run yet.
  EXPECT_FALSE(q.submit("a").has_value());
  EXPECT_FALSE(q.submit("b").has_value());
  EXPECT_EQ(q.commit(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(q.submit("c"), std::optional<std::string>{"c"});
  EXPECT_TRUE(q.commit().empty()) << "later commits release nothing";
  EXPECT_EQ(q.submit("d"), std::optional<std::string>{"d"});
}

}  // namespace
}  // namespace orvanel::shell::webview
