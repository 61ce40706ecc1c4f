#include "shell/webview/tab_wrap.hpp"

#include <utility>

namespace orvanel::shell::webview {

TabWrap::Step TabWrap::focus_move(const FocusMove& move) {
  // Coming in from elsewhere in the window, or another place to go to.
  if (!move.view_focused || move.other_stop) return Step::LeaveToGtk;
  // The engine hands the key it gave the focus away on back to GTK too,
  // whose window then asks again: already seen to.
  if (move.during_key_event) return Step::Keep;
  // The page let our own Tab through as well: it has no control to focus.
  if (std::exchange(tab_sent_, true)) {
    tab_sent_ = false;
    return Step::Keep;
  }
  return Step::SendTab;
}

}  // namespace orvanel::shell::webview
