#include "shell/webview/leave_check.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

// What a step does, as one word per action, in the order they are carried out.
std::string actions(const LeaveCheck::Step& step) {
  std::string out;
  const auto add = [&out](const char* word) { out += out.empty() ? word : std::string{" "} + word; };
  if (step.try_close) add("try-close");
  if (step.arm) add("arm");
  if (step.disarm) add("disarm");
  if (step.show_question) add("ask");
  if (step.present_question) add("present");
  if (step.answer) add(*step.answer ? "leave" : "stay");
  if (step.close_window) add("close-window");
  if (step.close_view) add("close-view");
  return out.empty() ? "-" : out;
}

enum class Event { Close, CloseNoPage, PageAsks, Leave, Stay, ViewClosed, Deadline };

std::string run(LeaveCheck& check, Event event) {
  switch (event) {
    case Event::Close:
      return actions(check.close_requested(true));
    case Event::CloseNoPage:
      return actions(check.close_requested(false));
    case Event::PageAsks: {
      const auto question = check.page_asks();
      return (question.ours ? "ours: " : "engine's: ") + actions(question.step);
    }
    case Event::Leave:
      return actions(check.answered(true));
    case Event::Stay:
      return actions(check.answered(false));
    case Event::ViewClosed:
      return actions(check.view_closed());
    case Event::Deadline:
      return actions(check.deadline_passed());
  }
  return "?";
}

TEST(LeaveCheck, ClosesWithoutHoldingTheUserBack) {
  const struct {
    const char* what;
    std::vector<Event> events;
    std::vector<std::string> steps;
  } cases[] = {
      {"a page without a handler goes at once",
       {Event::Close, Event::ViewClosed},
       {"try-close arm", "disarm close-window"}},
      {"no page left: nothing to ask", {Event::CloseNoPage}, {"close-window"}},
      {"a page that does not answer closes at the deadline",
       {Event::Close, Event::Deadline},
       {"try-close arm", "close-window"}},
      {"a second close while the page is asked does not ask it again",
       {Event::Close, Event::Close, Event::Deadline},
       {"try-close arm", "-", "close-window"}},
      {"the page asks, the user leaves",
       {Event::Close, Event::PageAsks, Event::Leave, Event::ViewClosed},
       {"try-close arm", "ours: disarm ask", "arm leave", "disarm close-window"}},
      {"a page that hangs once the user let it go still closes",
       {Event::Close, Event::PageAsks, Event::Leave, Event::Deadline},
       {"try-close arm", "ours: disarm ask", "arm leave", "close-window"}},
      {"the user stays, and a later close asks again",
       {Event::Close, Event::PageAsks, Event::Stay, Event::Close, Event::PageAsks},
       {"try-close arm", "ours: disarm ask", "stay", "try-close arm", "ours: disarm ask"}},
      {"closing again while the question is up brings it forward",
       {Event::Close, Event::PageAsks, Event::Close},
       {"try-close arm", "ours: disarm ask", "present"}},
      {"the question waits for the user: no deadline",
       {Event::Close, Event::PageAsks, Event::Deadline},
       {"try-close arm", "ours: disarm ask", "-"}},
      {"a page asking twice in one close is let go the second time",
       {Event::Close, Event::PageAsks, Event::Leave, Event::PageAsks},
       {"try-close arm", "ours: disarm ask", "arm leave", "ours: leave"}},
      {"a question of the engine's own, for a navigation, is not ours", {Event::PageAsks}, {"engine's: -"}},
      {"a page that closes itself takes only its view", {Event::ViewClosed}, {"disarm close-view"}},
      {"a page closing itself while asked ends the close",
       {Event::Close, Event::PageAsks, Event::ViewClosed},
       {"try-close arm", "ours: disarm ask", "disarm close-window"}},
      {"a late deadline after the close is over does nothing",
       {Event::Close, Event::ViewClosed, Event::Deadline, Event::Stay},
       {"try-close arm", "disarm close-window", "-", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LeaveCheck check;
    std::vector<std::string> steps;
    for (const Event event : c.events) steps.push_back(run(check, event));
    EXPECT_EQ(steps, c.steps);
  }
}

}  // namespace
}  // namespace orvanel::shell::webview
