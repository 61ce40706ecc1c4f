#pragma once

// What the user's own actions on a page vouch for. A click, a key or a touch
// on the page, or an entry of its context menu, stands for one thing it
// leads to: one download saved without a question, one address handed to
// the desktop, one page or download a new-window link asked for. Whatever a
// page does on its own, or does again with the same action, is vouched for
// by nothing. Pure.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::shell::webview {

using ActionClock = std::chrono::steady_clock;

// An action no navigation or download took within this lapses.
inline constexpr std::chrono::seconds kActionLapse{5};
// A navigation an action led to waits this long for its answer (a page, a
// download) before the action lapses: servers take their time with exports.
inline constexpr std::chrono::seconds kAnswerLapse{20};
// Redirects remembered for one navigation: more is not a user's link.
inline constexpr std::size_t kMaxRedirects = 20;
// Actions kept while the page has not yet acted on them: a busy page hears
// of a quick user's clicks seconds late, several at once. Each lapses as
// ever; this only bounds what a burst can leave.
inline constexpr std::size_t kMaxPendingActions = 16;
// Of them, keys: a user typing leaves a key for each character.
inline constexpr std::size_t kMaxPendingKeys = 4;
// A key pressed again with no release since its press, this soon after the
// last press, is the desktop's repeat of a held key: the same action.
inline constexpr std::chrono::seconds kKeyHeldFor{2};

class UserActions {
 public:
  // The user clicked (primary or middle button), touched or pressed a key
  // on the page. Each vouches for one thing, taken in the order they came:
  // the page may hear of one only after the next one is made.
  void input(ActionClock::time_point now);
  // A key went down or up on the page (`key`: the key's hardware code). A
  // key that is down is one action however long it is held.
  void key_down(unsigned key, ActionClock::time_point now);
  void key_up(unsigned key);
  // The context menu came up: neither the click that opened it nor the
  // menu itself vouches for anything...
  void context_menu();
  // ...but its own download entries ("Download Linked File", "Download
  // Image", ...) do, once, for the address that was under the pointer.
  void menu_download(std::string uri, ActionClock::time_point now);

  // The user chose, outside the page (a notice's button), to open `uri` in
  // the view: the navigation the program makes for it is vouched for, as if
  // the user had clicked a link to it.
  void chose(std::string uri, ActionClock::time_point now);

  // A navigation action of the page to `uri`, with the engine's user-gesture
  // flag. True when an action vouches for it: the first navigation after the
  // action takes it, and the redirects of that navigation keep it. A script
  // that navigates twice in one click handler gets it once.
  bool navigation(std::string_view uri, bool user_gesture, bool redirect, ActionClock::time_point now);
  // The answer to a navigation is a page the engine shows: the action is
  // used up by it, and downloads of the same address are not vouched for.
  void shown(std::string_view uri);
  // The navigation to `uri` was given to the desktop (an email address):
  // the action is used up.
  void handed_over(std::string_view uri);

  // A download of `uri` starts. True when an action vouches for it, which is
  // then used up: the menu entry chosen for it, the navigation an action led
  // to (redirects included), or an action that led to no navigation (a
  // document viewer's own save key).
  bool take_download(std::string_view uri, ActionClock::time_point now);

 private:
  struct Led {
    std::vector<std::string> addresses;  // the navigation, then its redirects
    ActionClock::time_point at;
    bool matches(std::string_view uri) const;
  };
  struct MenuEntry {
    std::string uri;
    ActionClock::time_point at;
  };
  // The oldest action nothing took yet, if one has not lapsed.
  bool take_pending(ActionClock::time_point now);
  void lead(std::string uri, ActionClock::time_point now);

  struct Pending {
    ActionClock::time_point at;
    bool key;
  };
  void keep(Pending action);
  std::deque<Pending> pending_;  // actions nothing took yet, oldest first
  std::deque<Led> led_;          // navigations actions led to, oldest first
  std::optional<MenuEntry> menu_;
  struct HeldKey {
    unsigned key;
    ActionClock::time_point last;  // its press, or its last repeat
  };
  std::optional<HeldKey> held_;
};

// Whether the engine shows an answer as a page rather than saving it: it
// can show the type (`type_supported`, the engine's own word) and the
// answer's Content-Disposition (`disposition`, the header's value, empty
// without one) does not make it an attachment.
bool answer_is_shown(bool type_supported, std::string_view disposition);

}  // namespace orvanel::shell::webview
