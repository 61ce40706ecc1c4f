#include "shell/webview/tab_wrap.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

using Step = TabWrap::Step;

constexpr TabWrap::FocusMove kOutOfThePage{.view_focused = true};

TEST(TabWrap, GtkKeepsTheFocusMovesThatAreNotOursToWrap) {
  const struct {
    const char* why;
    TabWrap::FocusMove move;
    Step step;
  } cases[] = {
      {"coming into the view from elsewhere", {.view_focused = false}, Step::LeaveToGtk},
      {"coming in, even during a key press", {.view_focused = false, .during_key_event = true}, Step::LeaveToGtk},
      {"the window has another stop (the hang bar, a message)",
       {.view_focused = true, .other_stop = true},
       Step::LeaveToGtk},
      {"the engine's own key handed back to GTK", {.view_focused = true, .during_key_event = true}, Step::Keep},
      {"out of the page, nothing else to focus", kOutOfThePage, Step::SendTab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TabWrap wrap;
    EXPECT_EQ(wrap.focus_move(c.move), c.step);
  }
}

TEST(TabWrap, OurTabThatComesBackOutIsNotSentAgain) {
  TabWrap wrap;
  ASSERT_EQ(wrap.focus_move(kOutOfThePage), Step::SendTab);
  // The engine's key event of our Tab changes nothing of the round.
  EXPECT_EQ(wrap.focus_move({.view_focused = true, .during_key_event = true}), Step::Keep);
  // Our Tab went through the page too: it has no control, the focus stays.
  EXPECT_EQ(wrap.focus_move(kOutOfThePage), Step::Keep);
  // That ended the round: the next one sends again.
  EXPECT_EQ(wrap.focus_move(kOutOfThePage), Step::SendTab);
}

TEST(TabWrap, AKeyOfTheUsersStartsANewRound) {
  TabWrap wrap;
  ASSERT_EQ(wrap.focus_move(kOutOfThePage), Step::SendTab);
  wrap.user_key();
  EXPECT_EQ(wrap.focus_move(kOutOfThePage), Step::SendTab);
}

}  // namespace
}  // namespace orvanel::shell::webview
