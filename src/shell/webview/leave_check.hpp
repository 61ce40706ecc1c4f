#pragma once

// Closing a window whose page may hold unsaved work: the page is asked first
// (its "beforeunload" handlers run, through the engine's try-close), and a
// page that wants to stay gets its "leave this page?" question put to the
// user. Closing is never held back by the page itself: a page that does not
// answer in time closes at once, and it may ask at most once per close. A
// page that closes itself (window.close) takes only its view away. Pure.

#include <chrono>
#include <optional>

namespace orvanel::shell::webview {

// How long a page has to answer a close, and to go once the user let it.
inline constexpr std::chrono::milliseconds kPageAnswerDeadline{1000};

class LeaveCheck {
 public:
  enum class State {
    Idle,     // no close under way
    Waiting,  // the page was asked and has not answered
    Asking,   // its question is in front of the user
    Leaving,  // the user let it go; the page is on its way out
  };

  // What to do, in this order.
  struct Step {
    bool try_close = false;                        // ask the engine to run the page's beforeunload
    std::optional<std::chrono::milliseconds> arm;  // (re)start the deadline
    bool disarm = false;                           // stop the deadline
    bool show_question = false;                    // put the page's question to the user
    bool present_question = false;                 // bring the open question to the front
    std::optional<bool> answer;                    // tell the engine: true leave, false stay
    bool close_window = false;                     // the window may go now
    bool close_view = false;                       // only the page's view goes
  };

  // The user (or the window manager) asked to close the window; `page` is
  // false when there is no page left to ask.
  Step close_requested(bool page);
  // The engine asks whether the page may be left. `ours` in the answer: the
  // question comes from our close, and is ours to put (otherwise it is the
  // engine's own, for a navigation, and none of our business).
  struct Question {
    bool ours = false;
    Step step;
  };
  Question page_asks();
  // The user answered the question put by show_question.
  Step answered(bool leave);
  // The engine's close of the view: the page went.
  Step view_closed();
  Step deadline_passed();

  State state() const noexcept { return state_; }

 private:
  State state_ = State::Idle;
};

}  // namespace orvanel::shell::webview
