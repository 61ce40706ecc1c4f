#include "shell/webview/user_actions.hpp"

#include <string>

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

using namespace std::chrono_literals;

const ActionClock::time_point kStart = ActionClock::time_point{} + 1000h;
const std::string kPage = "https://h/app/report";
const std::string kFile = "https://h/files/report.csv";

// The user clicks a link whose answer is a page; that page's script then
// frames its own address again and again, on its own and from the click's
// handler, and the server answers those with attachments.
TEST(UserActions, AClickUsedUpByThePageItLedToVouchesForNothingThePageDoesNext) {
  UserActions actions;
  actions.input(kStart);
  EXPECT_TRUE(actions.navigation(kPage, true, false, kStart + 10ms));
  EXPECT_FALSE(actions.navigation(kPage, true, false, kStart + 20ms)) << "the same click, a second navigation";
  actions.shown(kPage);
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(actions.navigation(kPage, false, false, kStart + 1s));
    EXPECT_FALSE(actions.take_download(kPage, kStart + 1s)) << i;
  }
}

TEST(UserActions, OneClickOneDownloadThroughItsRedirects) {
  UserActions actions;
  actions.input(kStart);
  ASSERT_TRUE(actions.navigation("https://h/export?id=1", true, false, kStart));
  EXPECT_TRUE(actions.navigation("https://h/export/ready", true, true, kStart + 100ms));
  EXPECT_TRUE(actions.navigation(kFile, true, true, kStart + 200ms));
  EXPECT_FALSE(actions.navigation("https://h/other", false, true, kStart + 250ms)) << "another navigation's redirect";
  EXPECT_FALSE(actions.take_download("https://h/unrelated.csv", kStart + 300ms));
  EXPECT_TRUE(actions.take_download(kFile + "#row=3", kStart + 300ms)) << "a fragment never reaches the server";
  EXPECT_FALSE(actions.take_download(kFile, kStart + 400ms)) << "used up";
}

// A busy page hears of a click only after the user has made the next one:
// each click still vouches for its own link's download, and no more.
TEST(UserActions, ClicksThePageHearsOfLateEachVouchForTheirOwnDownload) {
  UserActions actions;
  const std::string first = "https://h/files/contract.pdf", second = "https://h/files/notes.txt";
  actions.input(kStart);
  actions.input(kStart + 600ms);
  ASSERT_TRUE(actions.navigation(first, true, false, kStart + 1s));
  ASSERT_TRUE(actions.navigation(second, true, false, kStart + 1100ms));
  EXPECT_FALSE(actions.navigation("https://h/third", true, false, kStart + 1200ms)) << "two clicks, two navigations";
  EXPECT_TRUE(actions.take_download(second, kStart + 1500ms));
  EXPECT_TRUE(actions.take_download(first, kStart + 1600ms));
  EXPECT_FALSE(actions.take_download(first, kStart + 1700ms)) << "used up";

  // Nine links clicked 600 ms apart on a page that hears of them all only
  // after the last, and a server that answers them all after that: nine
  // downloads, each vouched for by its own click.
  const auto clicks = kStart + 30s;
  for (int i = 0; i < 9; ++i) actions.input(clicks + i * 600ms);
  const auto link = [](int i) { return "https://h/files/" + std::to_string(i); };
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(actions.navigation(link(i), true, false, clicks + 4900ms + i * 10ms)) << i;
  for (int i = 8; i >= 0; --i) EXPECT_TRUE(actions.take_download(link(i), clicks + 5000ms)) << i;
  EXPECT_FALSE(actions.navigation("https://h/files/9", true, false, clicks + 5200ms)) << "nine clicks, nine files";

  for (std::size_t i = 0; i <= kMaxPendingActions; ++i) actions.input(kStart + 1min);
  for (std::size_t i = 0; i < kMaxPendingActions; ++i) {
    EXPECT_TRUE(actions.take_download("blob:viewer/" + std::to_string(i), kStart + 1min)) << i;
  }
  EXPECT_FALSE(actions.take_download("blob:viewer/last", kStart + 1min)) << "actions kept are bounded";
}

// A key held down repeats: one action for as long as it is held, and a
// release that went to another window does not keep it held for ever.
TEST(UserActions, AHeldKeyIsOneAction) {
  UserActions actions;
  constexpr unsigned kEnter = 36, kSpace = 65;
  actions.key_down(kEnter, kStart);
  for (int i = 1; i <= 50; ++i) actions.key_down(kEnter, kStart + 500ms + i * 40ms);
  EXPECT_TRUE(actions.take_download("blob:h/0", kStart + 3s));
  EXPECT_FALSE(actions.take_download("blob:h/1", kStart + 3s)) << "a held key's repeats vouch for nothing";

  actions.key_up(kEnter);
  actions.key_down(kEnter, kStart + 3100ms);
  actions.key_down(kSpace, kStart + 3200ms);
  actions.key_down(kSpace, kStart + 3240ms);
  EXPECT_TRUE(actions.take_download("blob:h/2", kStart + 3300ms));
  EXPECT_TRUE(actions.take_download("blob:h/3", kStart + 3300ms));
  EXPECT_FALSE(actions.take_download("blob:h/4", kStart + 3300ms)) << "two presses, one repeat";

  actions.key_down(kSpace, kStart + 10s);
  EXPECT_TRUE(actions.take_download("blob:h/5", kStart + 10s)) << "its release went elsewhere";
}

// A user typing in the page leaves an action for each key: a script that
// starts downloads meanwhile gets no more than the last few, and the clicks
// among the keys keep theirs.
TEST(UserActions, TypingLeavesOnlyTheLastFewKeys) {
  UserActions actions;
  for (unsigned i = 0; i < 20; ++i) {
    actions.key_down(10 + i, kStart + i * 100ms);
    actions.key_up(10 + i);
    if (i == 5) actions.input(kStart + i * 100ms);
  }
  for (std::size_t i = 0; i < kMaxPendingKeys + 1; ++i) {
    EXPECT_TRUE(actions.take_download("blob:h/" + std::to_string(i), kStart + 2s)) << i;
  }
  EXPECT_FALSE(actions.take_download("blob:h/last", kStart + 2s)) << "20 keys and a click";
}

TEST(UserActions, ARedirectChainTooLongIsNoLongerTheUsers) {
  UserActions actions;
  actions.input(kStart);
  ASSERT_TRUE(actions.navigation("https://h/0", true, false, kStart));
  for (std::size_t i = 1; i < kMaxRedirects; ++i) {
    EXPECT_TRUE(actions.navigation("https://h/" + std::to_string(i), true, true, kStart)) << i;
  }
  EXPECT_FALSE(actions.navigation("https://h/last", true, true, kStart));
  EXPECT_FALSE(actions.take_download("https://h/last", kStart));
}

TEST(UserActions, ContextMenuVouchesOnlyThroughItsDownloadEntryForItsAddress) {
  UserActions actions;
  const std::string link = "https://h/linked.zip";
  actions.input(kStart);  // the click that came before the right-click
  actions.context_menu();
  EXPECT_FALSE(actions.navigation("https://h/frame1", true, false, kStart + 50ms));
  EXPECT_FALSE(actions.take_download("https://h/frame1", kStart + 50ms)) << "a menu shown and closed";

  actions.menu_download(link, kStart + 1s);
  EXPECT_FALSE(actions.take_download("https://h/other.zip", kStart + 1s));
  EXPECT_TRUE(actions.take_download(link, kStart + 1100ms));
  EXPECT_FALSE(actions.take_download(link, kStart + 1200ms)) << "once";

  actions.menu_download(link, kStart + 1min);
  EXPECT_FALSE(actions.take_download(link, kStart + 1min + kActionLapse + 1ms)) << "lapsed";
}

TEST(UserActions, AnActionLapsesAndSoDoesTheNavigationWaitingForItsAnswer) {
  UserActions actions;
  actions.input(kStart);
  EXPECT_FALSE(actions.navigation(kFile, true, false, kStart + kActionLapse + 1ms));
  EXPECT_FALSE(actions.take_download(kFile, kStart + kActionLapse + 1ms));

  actions.input(kStart + 1min);
  ASSERT_TRUE(actions.navigation(kFile, true, false, kStart + 1min));
  EXPECT_FALSE(actions.take_download(kFile, kStart + 1min + kAnswerLapse + 1ms));
  actions.input(kStart + 2min);
  ASSERT_TRUE(actions.navigation(kFile, true, false, kStart + 2min));
  EXPECT_TRUE(actions.take_download(kFile, kStart + 2min + kAnswerLapse)) << "a slow export, within the lapse";
}

TEST(UserActions, NoGestureNoVouching) {
  UserActions actions;
  EXPECT_FALSE(actions.navigation(kFile, true, false, kStart)) << "the engine's flag alone, without an input";
  actions.input(kStart);
  EXPECT_FALSE(actions.navigation(kFile, false, false, kStart + 1ms));
  EXPECT_TRUE(actions.navigation(kFile, true, false, kStart + 2ms)) << "the action is still there for a gesture";
}

TEST(UserActions, AnActionThatLedToNoNavigationVouchesForOneDownload) {
  // A document viewer's own save key starts a download without a navigation.
  UserActions actions;
  actions.input(kStart);
  EXPECT_TRUE(actions.take_download("blob:viewer/1", kStart + 100ms));
  EXPECT_FALSE(actions.take_download("blob:viewer/2", kStart + 200ms));
}

TEST(UserActions, AnAddressHandedToTheDesktopUsesTheActionUp) {
  UserActions actions;
  actions.input(kStart);
  ASSERT_TRUE(actions.navigation("mailto:a@h", true, false, kStart));
  actions.handed_over("mailto:a@h");
  EXPECT_FALSE(actions.navigation("mailto:b@h", true, false, kStart + 10ms)) << "one compose window per click";
  EXPECT_FALSE(actions.take_download("mailto:a@h", kStart + 10ms));
}

TEST(UserActions, AnAddressTheUserChoseOutsideThePageIsVouchedForOnce) {
  UserActions actions;
  actions.chose(kFile, kStart);
  EXPECT_FALSE(actions.navigation(kFile, false, false, kStart + 1ms)) << "the program's own load has no gesture";
  EXPECT_TRUE(actions.take_download(kFile, kStart + 100ms));
  EXPECT_FALSE(actions.take_download(kFile, kStart + 200ms));
}

TEST(AnswerIsShown, TheTypeAndTheDisposition) {
  const struct {
    bool supported;
    const char* disposition;
    bool shown;
  } cases[] = {
      {true, "", true},
      {true, "inline", true},
      {true, "inline; filename=\"a.pdf\"", true},
      {true, "attachment", false},
      {true, "  Attachment ; filename=\"a.csv\"", false},
      {true, "ATTACHMENT", false},
      {true, "attachments", true},
      {false, "", false},
      {false, "inline", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string{c.disposition} + (c.supported ? " (supported)" : " (not supported)"));
    EXPECT_EQ(answer_is_shown(c.supported, c.disposition), c.shown);
  }
}

}  // namespace
}  // namespace orvanel::shell::webview
