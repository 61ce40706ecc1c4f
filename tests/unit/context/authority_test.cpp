/*
 * Checks pattern matching first and then the access decisions built on it. The two matchers are
 * run over tables of cases, while the later tests fill a GrantTable, move it into a
 * CommandAuthority and ask resolve about a command, a window label, a web view label and the
 * origin of the page. A successful resolve returns the grants that applied, so the tests look at
 * which ones were kept as well as at the yes or no. Small helpers build the origins and grants,
 * keeping each test down to the labels and URLs that matter.
 */
#include "context/authority.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvanel::context {
namespace {

TEST(GlobMatch, SupportsStarsQuestionMarksAndClasses) {
  struct Case {
    const char* pattern;
    const char* text;
    bool expected;
  };
  // Patterns cover the whole text. In "a*b" against "abab" the star has to move past the first b
  // and take "ba". A ']' right after the opening bracket or its negation is a member of the class,
  // and a '-' at the end stands for itself. The last row wants a final b that no split of the a's
  // among the stars can supply.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mains", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "any label", true},
      {"ma*", "main", true},
      {"*n", "main", true},
      {"*n", "mainx", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"a*b", "abab", true},
      {"m?in", "main", true},
      {"m?in", "mn", false},
      {"?", "\xC3\xA9", true},  // one character, two bytes
      {"??", "\xC3\xA9", false},
      {"[mn]ain", "main", true},
      {"[mn]ain", "rain", false},
      {"[a-z]ain", "main", true},
      {"[a-z]ain", "Main", false},
      {"[!m]ain", "main", false},
      {"[^m]ain", "rain", true},
      {"[]]x", "]x", true},
      {"[!]]x", "]x", false},
      {"[a-]", "-", true},
      {"[x", "[x", true},  // never closed: an ordinary '['
      {"*[0-9]", "window-7", true},
      {"*[0-9]", "window-x", false},
      {"\xFF", "\xFF", true},  // invalid bytes match only themselves
      {"\xFF", "\xFE", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the message names the row.
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.expected) << "'" << c.pattern << "' vs '" << c.text << "'";
  }
}

TEST(UrlPatternMatch, OnlyTheStarIsSpecial) {
  struct Case {
    const char* pattern;
    const char* href;
    bool expected;
  };
  // The slash after the host is what keeps "app.example.com.evil.net" out, and the dot after the
  // star is why bare "example.com" fails. Read as a glob, "[::1]" would be a class accepting "1";
  // the last row shows that brackets are literal here.
  const Case cases[] = {
      {"https://app.example.com/*", "https://app.example.com/app/", true},
      {"https://app.example.com/*", "https://app.example.com.evil.net/", false},
      {"https://*.example.com/*", "https://a.example.com/x", true},
      {"https://*.example.com/*", "https://example.com/x", false},
      {"https://example.com/a?b", "https://example.com/axb", false},
      {"https://example.com/a?b", "https://example.com/a?b", true},
      {"http://[::1]/*", "http://[::1]/x", true},
      {"http://[::1]/*", "http://1/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_pattern_match(c.pattern, c.href), c.expected) << c.pattern << " vs " << c.href;
  }
}

constexpr const char* kSetTitle = "plugin:window|set_title";

RequestOrigin local() { return RequestOrigin{RequestOrigin::Kind::Local, {}}; }

// ASSERT cannot be used in a function that returns a value, so a bad `href` records a failure and
// an empty Url lets the helper finish.
RequestOrigin remote(const char* href) {
  auto url = support::parse_url(href);
  EXPECT_TRUE(url.has_value()) << href;
  return RequestOrigin{RequestOrigin::Kind::Remote, url.value_or(support::Url{})};
}

// A grant made without `webviews` can match by window label only.
GrantEntry local_grant(std::vector<std::string> windows, std::vector<std::string> webviews = {}) {
  return GrantEntry{{ExecutionContext::Kind::Local, ""}, std::move(windows), std::move(webviews), std::nullopt};
}

// `pattern` is held against the page's URL, separately from the window labels.
GrantEntry remote_grant(std::string pattern, std::vector<std::string> windows) {
  return GrantEntry{{ExecutionContext::Kind::Remote, std::move(pattern)}, std::move(windows), {}, std::nullopt};
}

// The manifests are filled in here, yet they give no permission by themselves: without a grant,
// plugin and application commands are refused for local and remote pages alike.
TEST(CommandAuthority, EmptyGrantTableAllowsNothing) {
  const CommandAuthority authority{build_manifests(), GrantTable{}};
  EXPECT_FALSE(authority.has_app_acl());
  EXPECT_FALSE(authority.resolve(kSetTitle, "main", "main", local()));
  EXPECT_FALSE(authority.resolve(kSetTitle, "main", "main", remote("https://example.com/")));
  EXPECT_FALSE(authority.resolve("greet", "main", "main", local()));
}

TEST(CommandAuthority, LocalGrantMatchesLocalPagesOfAcceptedLabels) {
  GrantTable grants;
  grants.has_app_acl = true;
  // Three grants share one key so that the result shows filtering. For window and web view "main"
  // only "ma*" fits, hence the single entry expected below.
  grants.allowed_commands[kSetTitle] = {local_grant({"ma*"}), local_grant({"other"}, {"panel-?"}),
                                        local_grant({"nobody"})};
  const CommandAuthority authority{{}, std::move(grants)};
  EXPECT_TRUE(authority.has_app_acl());

  const auto kept = authority.resolve(kSetTitle, "main", "main", local());
  // ASSERT stops the test before an empty optional is dereferenced.
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(kept->front().windows, std::vector<std::string>{"ma*"});

  // The web view pattern alone is enough.
  const auto by_webview = authority.resolve(kSetTitle, "settings", "panel-1", local());
  ASSERT_TRUE(by_webview.has_value());
  EXPECT_EQ(by_webview->front().webviews, std::vector<std::string>{"panel-?"});

  // '?' takes exactly one character, so "panel-?" accepts "panel-1" but not "panel-10".
  EXPECT_FALSE(authority.resolve(kSetTitle, "settings", "panel-10", local()));
  // The labels are those accepted above; only the origin differs, and a local grant does not reach
  // remote pages.
  EXPECT_FALSE(authority.resolve(kSetTitle, "main", "main", remote("https://example.com/")));
  // Keys are compared whole.
  EXPECT_FALSE(authority.resolve("plugin:window|set_title ", "main", "main", local()));
  EXPECT_FALSE(authority.resolve("plugin:window", "main", "main", local()));
}

TEST(CommandAuthority, RemoteGrantNeedsAnAcceptedPageUrl) {
  GrantTable grants;
  // The window pattern accepts every label, which leaves the origin alone to decide the four
  // outcomes.
  grants.allowed_commands[kSetTitle] = {remote_grant("https://*.example.com/*", {"*"})};
  const CommandAuthority authority{{}, std::move(grants)};

  EXPECT_TRUE(authority.resolve(kSetTitle, "main", "main", remote("https://app.example.com/app/")));
  EXPECT_FALSE(authority.resolve(kSetTitle, "main", "main", remote("https://example.com/app/")));
  EXPECT_FALSE(authority.resolve(kSetTitle, "main", "main", remote("https://app.example.com.evil.net/")));
  EXPECT_FALSE(authority.resolve(kSetTitle, "main", "main", local()));
}

TEST(CommandAuthority, DenialForTheOriginWinsWhateverTheLabels) {
  GrantTable grants;
  grants.allowed_commands[kSetTitle] = {local_grant({"*"}), remote_grant("https://*", {"*"})};
  // This pattern fits neither label used below, yet the local request is refused: a denial is
  // chosen by origin without regard to its labels.
  grants.denied_commands[kSetTitle] = {local_grant({"no-such-window"})};
  const CommandAuthority authority{{}, std::move(grants)};

  EXPECT_FALSE(authority.resolve(kSetTitle, "main", "main", local()));
  // The denial is local, so a remote page escapes it. Of the two allowed grants only the remote
  // one applies to this origin.
  const auto kept = authority.resolve(kSetTitle, "main", "main", remote("https://example.com/"));
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(kept->front().context.kind, ExecutionContext::Kind::Remote);
}

TEST(CommandAuthority, CopiesAndMovesKeepTheTablesAndStayUsableAcrossThreads) {
  GrantTable grants;
  grants.allowed_commands[kSetTitle] = {local_grant({"main"})};
  // Not const, so that it can really be moved from; the copy is taken first, while the tables are
  // still in place.
  CommandAuthority original{build_manifests(), std::move(grants)};
  const CommandAuthority copy{original};
  const CommandAuthority moved{std::move(original)};
  // The expected 10 is the number of manifests build_manifests supplies, so it has to follow
  // changes there.
  EXPECT_EQ(moved.manifests().size(), 10u);

  std::vector<std::thread> threads;
  std::atomic<int> granted{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) {
        // Both objects are shared by all the threads and must grant each time. Four threads of
        // 1000 rounds give 4000, and one refusal would leave the total short.
        if (copy.resolve(kSetTitle, "main", "main", local()) && moved.resolve(kSetTitle, "main", "main", local())) {
          ++granted;
        }
      }
    });
  }
  // The threads hold references to locals of this test, and the total is final only once they have
  // all ended.
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 4000);
}

}  // namespace
}  // namespace orvanel::context
