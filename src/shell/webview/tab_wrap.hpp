#pragma once

// Tab past the page's last control (Shift+Tab before its first): the engine
// gives the focus back to the window, which has nothing else to focus and
// would give it to the view's widget itself, an empty stop that a screen
// reader announces as an unnamed filler, with nothing focused in the page.
// Instead the focus stays in the page and goes round to its first (last)
// control, as in a one-page application: the page, which has just let go of
// its focus, gets the Tab again. The engine's settings (WebKitGTK 2.50) have
// no way to keep the focus in the page; the Tab we send can go once they
// have one. Pure: when GTK keeps its own handling, and when a Tab of ours
// went through; the glue sends the Tab.

namespace orvanel::shell::webview {

class TabWrap {
 public:
  // A Tab move of the window's focus, asked of the view.
  struct FocusMove {
    bool view_focused = false;      // the focus is in the view, not coming in from elsewhere
    bool other_stop = false;        // the window has a place for the keyboard besides the view
    bool during_key_event = false;  // asked while a key press or release is handled
  };

  enum class Step {
    LeaveToGtk,  // GTK's own handling
    Keep,        // the focus stays where it is: nothing to do
    SendTab,     // the focus stays, and the page gets the Tab again
  };

  Step focus_move(const FocusMove& move);
  // A key of the user's (not one we sent) starts a new round.
  void user_key() { tab_sent_ = false; }

 private:
  // A Tab of ours is out to take the focus round the page.
  bool tab_sent_ = false;
};

}  // namespace orvanel::shell::webview
