#pragma once

// What becomes of a page's request for a new window: a link with a target
// of its own, or window.open. No window ever opens and window.open returns
// null, but a click of the user's on such a link is not lost: its address is
// fetched in the view itself, once, and saved when it is a download, or the
// user is told that it would have opened a window. Pure.

#include <string>
#include <string_view>

namespace orvanel::shell::webview {

enum class NewWindowDecision {
  // No action of the user's asked for it (a script on its own, a timer), or
  // there is nothing to fetch (a blank window for a script to write in): as
  // if it never happened.
  Nothing,
  // An email or phone address: to the user's program for it, as a plain
  // link's.
  HandToDesktop,
  // Fetched in the view as a download: saved when it is one, else turned
  // into the notice (with "Open here").
  Fetch,
  // Not to be fetched again (a form posted to a new window): the notice
  // only, without "Open here".
  Notice,
};

// `user_action`: an action of the user's vouches for it (UserActions);
// `method`: the request's HTTP method (empty for GET).
NewWindowDecision decide_new_window(std::string_view uri, std::string_view method, bool user_action);

// "This link opens in a new window, which Orvanel does not open."
std::string new_window_text(std::string_view app_name);

}  // namespace orvanel::shell::webview
