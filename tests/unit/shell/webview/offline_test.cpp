/*
 * Checks the decisions behind the offline page without an engine or a timer. Free functions sort
 * load failures and compare addresses, and RetrySchedule supplies the growing delays.
 * OfflineRecovery combines them: each event given to it returns a Step saying what the caller
 * should do next, such as show the page, arm a timer or probe the application. The tests play the
 * engine's events in order and compare whole Steps, so an unexpected action fails as surely as a
 * missing one. The last tests cover escaping and filling the built-in pages.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "shell/webview/offline.hpp"

namespace orvanel::shell::webview {
namespace {

using namespace std::chrono_literals;
using Step = OfflineRecovery::Step;

// The trailing slash is part of the address: the same text without it is not the application's
// start address.
constexpr const char* kApp = "https://orvanel.example/app/";

// Domain and code are judged as a pair. Code 1 counts in the resolver and TLS domains, and the
// value of kConnectionRefused counts only under the exact GIO domain. In the TLS domain the tested
// handshake and certificate errors count, but kUnavailable does not, since no network coming back
// could cure it.
TEST(OfflineFailures, OnlyTheNetworksOwnFailuresCount) {
  struct Case {
    const char* why;
    std::string_view domain;
    int code;
    bool network;
  } cases[] = {
      {"name not found", kResolverErrorDomain, 0, true},
      {"name lookup failed for now", kResolverErrorDomain, 1, true},
      {"connection refused", kIoErrorDomain, io_error::kConnectionRefused, true},
      {"connection reset or closed", kIoErrorDomain, io_error::kConnectionClosed, true},
      {"timed out", kIoErrorDomain, io_error::kTimedOut, true},
      {"no route to the host", kIoErrorDomain, io_error::kHostUnreachable, true},
      {"no network", kIoErrorDomain, io_error::kNetworkUnreachable, true},
      {"host not found", kIoErrorDomain, io_error::kHostNotFound, true},
      {"proxy failed", kIoErrorDomain, io_error::kProxyFailed, true},
      {"not connected", kIoErrorDomain, io_error::kNotConnected, true},
      {"TLS handshake failed", kTlsErrorDomain, 1, true},
      {"certificate not acceptable (a captive portal)", kTlsErrorDomain, 2, true},
      {"no TLS support here: not the network", kTlsErrorDomain, tls_error::kUnavailable, false},
      {"cancelled (GIO)", kIoErrorDomain, 19, false},
      {"cancelled by the user or the page (engine)", "WebKitNetworkError", 302, false},
      {"engine's generic failure", "WebKitNetworkError", 399, false},
      {"a download took the load over", "WebKitPolicyError", 102, false},
      {"other GIO error", kIoErrorDomain, 0, false},
      {"permission denied", kIoErrorDomain, 14, false},
      {"HTTP parsing error", "soup-session-error-quark", 0, false},
      {"similar but different domain", "g-io-error", io_error::kConnectionRefused, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_network_failure(c.domain, c.code), c.network);
  }
}

// Addresses are compared after parsing, so letter case in scheme and host and an explicit default
// port make no difference. Path and query must match exactly, and text that does not parse matches
// nothing.
TEST(OfflineFailures, TheApplicationsAddressIsTheStartAddressUpToItsFragment) {
  struct Case {
    const char* uri;
    bool same;
  } cases[] = {
      {"https://orvanel.example/app/", true},
      {"https://orvanel.example/app/#inbox", true},
      {"HTTPS://ORVANEL.example:443/app/", true},  // the same address once parsed
      {"https://orvanel.example/app", false},
      {"https://orvanel.example/app/?x=1", false},
      {"https://orvanel.example/app/settings", false},
      {"http://orvanel.example/app/", false},
      {"https://elsewhere.example/app/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(is_application_address(c.uri, kApp), c.same);
  }
  // The fragment is ignored on the start address too, not only on the address being tested.
  EXPECT_TRUE(is_application_address("http://127.0.0.1:47800/app/", "http://127.0.0.1:47800/app/#x"));
}

TEST(RetrySchedule, DoublesFromTwoSecondsUpToAMinuteAndStartsOverAfterReset) {
  RetrySchedule schedule;
  std::vector<std::chrono::milliseconds> seen;
  // next() returns the current delay and moves on. The delay doubles from 2 to 32 seconds; the
  // next would be 64, so it is held at 60 from the sixth call on.
  for (int i = 0; i < 8; ++i) seen.push_back(schedule.next());
  EXPECT_EQ(seen, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
  schedule.reset();
  EXPECT_EQ(schedule.next(), 2s);
  EXPECT_EQ(schedule.next(), 4s);
}

// The helpers from here on build expected Steps. Fields they don't set keep their defaults, so
// comparing with one of them also proves that nothing else was asked for.
Step shown(std::optional<std::chrono::milliseconds> arm) {
  Step s;
  s.show_offline_page = true;
  s.arm_retry = arm;
  return s;
}

Step load_now() {
  Step s;
  s.load_application = true;
  return s;
}

// cancel is for the case where a retry timer is still armed when the probe goes out; after a timer
// has fired there is none to cancel.
Step probe(bool cancel = false) {
  Step s;
  s.probe_application = true;
  s.cancel_retry = cancel;
  return s;
}

Step arm(std::chrono::milliseconds delay) {
  Step s;
  s.arm_retry = delay;
  return s;
}

// offline_document marks a load event as belonging to the offline page, so that the caller does
// not take it for progress of a web page.
Step offline_event() {
  Step s;
  s.offline_document = true;
  return s;
}

// The engine's order of events for a failed load replaced by the offline page.
void fail_and_show(OfflineRecovery& r, std::optional<std::chrono::milliseconds> arm) {
  EXPECT_EQ(r.load_changed(MainFrameLoad::Started), Step{});
  EXPECT_EQ(r.load_failed(MainFrameLoad::Started, kApp, kIoErrorDomain, io_error::kConnectionRefused), shown(arm));
  // The failed load still reports Finished after the offline page was asked for, and before that
  // page's own Started. Both have to count as the offline page's. Once the page has committed, a
  // further Started means a navigation away and gives an empty Step.
  EXPECT_EQ(r.load_changed(MainFrameLoad::Finished), offline_event()) << "the rest of the failed load";
  EXPECT_EQ(r.load_changed(MainFrameLoad::Started), offline_event());
  EXPECT_EQ(r.load_changed(MainFrameLoad::Committed), offline_event());
  EXPECT_EQ(r.load_changed(MainFrameLoad::Finished), offline_event());
  EXPECT_TRUE(r.offline());
}

TEST(OfflineRecovery, RetriesAskWithoutLeavingThePageUntilTheApplicationAnswers) {
  OfflineRecovery r{kApp};
  // This first failure takes the 2 second delay, which is why the loop below goes on with 4.
  fail_and_show(r, 2s);
  // Each retry only asks; an unanswered one keeps the page and arms the next,
  // each time after a longer pause.
  for (const auto next : {4s, 8s, 16s}) {
    EXPECT_EQ(r.retry_due(), probe());
    EXPECT_EQ(r.retry_due(), Step{}) << "a probe is out: no second one";
    // The next delay is drawn when the probe goes unanswered, not when the timer fires. A timer
    // that is ignored therefore does not lengthen the pause.
    EXPECT_EQ(r.probe_finished(false), arm(next));
    EXPECT_TRUE(r.offline());
  }
  EXPECT_EQ(r.probe_finished(false), Step{}) << "an answer nobody asked for";

  // The application answers: it is loaded, and its page is a page of the web
  // like any other.
  EXPECT_EQ(r.retry_due(), probe());
  // An answer only asks for the load. The test expects offline() to be false once the
  // application's page has committed, because the load can still fail before that.
  EXPECT_EQ(r.probe_finished(true), load_now());
  EXPECT_EQ(r.load_changed(MainFrameLoad::Started), Step{});
  EXPECT_EQ(r.load_changed(MainFrameLoad::Committed), Step{});
  EXPECT_FALSE(r.offline());
  EXPECT_EQ(r.load_changed(MainFrameLoad::Finished), Step{});
  EXPECT_EQ(r.retry_due(), Step{}) << "a stray timer after recovery does nothing";

  // A later outage starts from the shortest delay again.
  fail_and_show(r, 2s);
}

TEST(OfflineRecovery, AnAnswerThatDoesNotLoadAfterAllShowsThePageAgainAndGoesOn) {
  OfflineRecovery r{kApp};
  fail_and_show(r, 2s);
  EXPECT_EQ(r.retry_due(), probe());
  // The answer alone does not reset the schedule. The load that fails after it gets 4 seconds, the
  // delay after the first 2, whereas a committed application page starts again from 2.
  EXPECT_EQ(r.probe_finished(true), load_now());
  // The server went again between the answer and the load.
  fail_and_show(r, 4s);
}

TEST(OfflineRecovery, TryAgainFromThePageKeepsThePendingRetry) {
  OfflineRecovery r{kApp};
  fail_and_show(r, 2s);
  // The page's own "Try again" found an answer and reloads: a navigation away
  // from the offline page that fails again after all.
  EXPECT_EQ(r.load_changed(MainFrameLoad::Started), Step{});
  // A probe now would compete with the load that is already running. The timer is spent without
  // one, and the load's failure arms the next.
  EXPECT_EQ(r.retry_due(), Step{}) << "the page's load is under way and decides";
  EXPECT_EQ(r.load_failed(MainFrameLoad::Started, kApp, kResolverErrorDomain, 0), shown(4s))
      << "the retry that came meanwhile is replaced by the next";
  // Once the offline page has committed, a due retry may probe again.
  EXPECT_EQ(r.load_changed(MainFrameLoad::Committed), offline_event());
  EXPECT_EQ(r.retry_due(), probe());

  // A reload while a probe is out: the probe's answer no longer counts.
  EXPECT_EQ(r.load_changed(MainFrameLoad::Started), Step{});
  // The load that started made this probe void. Its late answer arms nothing and draws no delay,
  // so the failure below gets 8 seconds, following 2 and 4, and not 16.
  EXPECT_EQ(r.probe_finished(false), Step{});
  EXPECT_EQ(r.load_failed(MainFrameLoad::Started, kApp, kResolverErrorDomain, 0), shown(8s));
}

TEST(OfflineRecovery, NetworkBackAsksAtOnceFromTheShortestDelay) {
  OfflineRecovery r{kApp};
  EXPECT_EQ(r.network_changed(true), Step{}) << "online and not offline: nothing to do";
  fail_and_show(r, 2s);
  EXPECT_EQ(r.retry_due(), probe());
  EXPECT_EQ(r.probe_finished(false), arm(4s));
  EXPECT_EQ(r.network_changed(false), Step{}) << "the network going away changes nothing";
  // The 4 second timer is still armed, so it is cancelled as the probe goes out at once. The
  // schedule starts over as well, which is why the unanswered probe arms 2 seconds and not 8.
  EXPECT_EQ(r.network_changed(true), probe(/*cancel=*/true));
  EXPECT_EQ(r.probe_finished(false), arm(2s));
  EXPECT_EQ(r.retry_due(), probe());
  // Back while a probe is out: nothing to cancel, and its answer stands for both.
  EXPECT_EQ(r.network_changed(true), Step{});
  // Without the reset made by the network's return, this would be 4 seconds, since the probe
  // before it had already taken the 2.
  EXPECT_EQ(r.probe_finished(false), arm(2s));

  // Back before the offline page is there to ask from: asked a little later.
  EXPECT_EQ(r.retry_due(), probe());
  EXPECT_EQ(r.probe_finished(true), load_now());
  EXPECT_EQ(r.load_changed(MainFrameLoad::Started), Step{});
  // The schedule stood after 2 seconds, so this failure takes 4. The offline page has been asked
  // for but has not committed yet.
  EXPECT_EQ(r.load_failed(MainFrameLoad::Started, kApp, kIoErrorDomain, io_error::kConnectionRefused), shown(4s));
  Step later = arm(2s);
  later.cancel_retry = true;
  // With no committed page to probe from, the 4 second timer is swapped for the shortest one. The
  // probe follows when that timer fires after the commit.
  EXPECT_EQ(r.network_changed(true), later);
  EXPECT_EQ(r.load_changed(MainFrameLoad::Committed), offline_event());
  EXPECT_EQ(r.retry_due(), probe());
}

// To show the offline page, a failure must hit the start address, come from the network, and
// happen before the page commits. Each case breaks one of these; the last has the right address
// and error and differs only in its stage.
TEST(OfflineRecovery, OtherFailuresKeepTheEnginesHandling) {
  OfflineRecovery r{kApp};
  struct Case {
    const char* why;
    MainFrameLoad stage;
    const char* uri;
    std::string_view domain;
    int code;
  } cases[] = {
      {"another address", MainFrameLoad::Started, "https://elsewhere.example/", kIoErrorDomain,
       io_error::kConnectionRefused},
      {"a page of the application other than its start", MainFrameLoad::Started, "https://orvanel.example/app/x",
       kResolverErrorDomain, 0},
      {"cancelled", MainFrameLoad::Started, kApp, "WebKitNetworkError", 302},
      {"cut off after the page had started to arrive", MainFrameLoad::Committed, kApp, kIoErrorDomain,
       io_error::kConnectionClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // All cases share one tracker, so this also shows that an ignored failure leaves nothing
    // behind for the next case.
    EXPECT_EQ(r.load_failed(c.stage, c.uri, c.domain, c.code), Step{});
    EXPECT_FALSE(r.offline());
    EXPECT_EQ(r.load_changed(MainFrameLoad::Finished), Step{}) << "not taken for the offline page's";
  }
}

TEST(OfflineRecovery, LeavingTheOfflinePageForAnotherSiteEndsTheRetries) {
  OfflineRecovery r{kApp};
  fail_and_show(r, 2s);
  // Starting to leave does not cancel the retry yet, because this load may fail too. The commit
  // below settles it and cancels the 2 second timer that is still armed.
  EXPECT_EQ(r.load_changed(MainFrameLoad::Started), Step{});
  Step cancelled;
  cancelled.cancel_retry = true;
  EXPECT_EQ(r.load_changed(MainFrameLoad::Committed), cancelled);
  EXPECT_FALSE(r.offline());
}

// The ampersand of an existing entity is escaped like any other, so "&amp;" becomes "&amp;amp;"
// and shows as the text that was given.
TEST(OfflinePage, EscapesTheFiveHtmlCharacters) {
  EXPECT_EQ(escape_html(R"(<a href="x" title='y'>&amp;</a>)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  const std::string resolving = "Error resolving \u201Cexample\u201D: Name or service not known";
  EXPECT_EQ(escape_html(resolving), resolving) << "other text, UTF-8 included, stays as it is";
}

// The template is filled in one pass. The error text contains "{{name}}" and keeps it literally,
// where a second pass would turn it into the name.
TEST(OfflinePage, FillsEveryPlaceholderOnceWithEscapedText) {
  EXPECT_EQ(own_page("<h1>{{name}}</h1><p>{{name}}: {{error}}</p>{{other}}{{", "A&B", "{{name}} <b>"),
            "<h1>A&amp;B</h1><p>A&amp;B: {{name}} &lt;b&gt;</p>{{other}}{{")
      << "inserted text is not read again; unknown or unfinished placeholders stay";
}

// A file that cannot be opened gives an empty string, which the first check in check_own_page
// turns into a failure. Binary mode keeps the bytes as they are.
std::string read_file(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fills a page with markup as its error text and checks that it comes out as text only. button and
// connect are the parts in which the two pages differ; connect is the end of the content policy,
// closing quote included.
void check_own_page(const std::string& page_template, const std::string& button, const std::string& connect) {
  ASSERT_FALSE(page_template.empty());
  const std::string hostile = "</p><script>alert(1)</script><img src=\"https://evil.example/x\">";
  const std::string page = own_page(page_template, "Orvanel", hostile);

  EXPECT_EQ(page.find("{{"), std::string::npos) << "every placeholder filled";
  EXPECT_NE(page.find("<h1>Orvanel</h1>"), std::string::npos);
  EXPECT_NE(
      page.find("&lt;/p&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=&quot;https://evil.example/x&quot;&gt;"),
      std::string::npos);
  // The search includes the alert call, so an inline script of the page's own does not trip it.
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find(button), std::string::npos);
  EXPECT_NE(page.find("@media (prefers-color-scheme: dark)"), std::string::npos);
  // Nothing is loaded: the policy allows no source besides the page's own
  // inline parts and the bridge's request scheme, as on the application's page.
  EXPECT_NE(page.find("default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; " + connect),
            std::string::npos);
  // src and href are refused only with an http or https address, but url( and @import in any form.
  for (const char* remote : {"src=\"http", "href=\"http", "url(", "@import"}) {
    EXPECT_EQ(page_template.find(remote), std::string::npos) << remote;
  }
}

// The offline page and the recovery page, both of the same family.
TEST(OwnPages, TheCompiledInPagesAreSelfContainedAndFollowTheColourScheme) {
  // The offline page may reach its own origin, the application's, to ask
  // whether it answers again.
  for (const auto& [file, button, connect] :
       {std::tuple{"offline.html", " autofocus>Try again</button>", "connect-src 'self' ipc:\""},
        std::tuple{"recovery.html", " autofocus>Reload</button>", "connect-src ipc:\""}}) {
    SCOPED_TRACE(file);
    // WEBVIEW_PAGE_DIR is joined to "/" as adjacent string literals, so the build has to define it
    // as a quoted string.
    check_own_page(read_file(std::string{WEBVIEW_PAGE_DIR "/"} + file), button, connect);
  }
}

}  // namespace
}  // namespace orvanel::shell::webview
