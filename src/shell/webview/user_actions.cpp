#include "shell/webview/user_actions.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace orvanel::shell::webview {

namespace {

// A request never carries the fragment its link had.
std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

bool within(ActionClock::time_point at, ActionClock::time_point now, ActionClock::duration lapse) {
  return now >= at && now - at <= lapse;
}

}  // namespace

bool UserActions::Led::matches(std::string_view uri) const {
  const std::string_view wanted = without_fragment(uri);
  return std::ranges::any_of(addresses, [&](const std::string& a) { return without_fragment(a) == wanted; });
}

void UserActions::input(ActionClock::time_point now) { keep(Pending{now, false}); }

void UserActions::key_down(unsigned key, ActionClock::time_point now) {
  // A release can go to another window: an old press is not held any more.
  const bool repeat = held_ && held_->key == key && within(held_->last, now, kKeyHeldFor);
  held_ = HeldKey{key, now};
  if (!repeat) keep(Pending{now, true});
}

void UserActions::keep(Pending action) {
  pending_.push_back(action);
  if (pending_.size() > kMaxPendingActions) pending_.pop_front();
  // Typing leaves many keys the page needs nothing of: only the last few
  // of them are kept.
  if (action.key && static_cast<std::size_t>(std::ranges::count_if(pending_, &Pending::key)) > kMaxPendingKeys) {
    pending_.erase(std::ranges::find_if(pending_, &Pending::key));
  }
}

void UserActions::key_up(unsigned key) {
  if (held_ && held_->key == key) held_.reset();
}

bool UserActions::take_pending(ActionClock::time_point now) {
  while (!pending_.empty() && !within(pending_.front().at, now, kActionLapse)) pending_.pop_front();
  if (pending_.empty()) return false;
  pending_.pop_front();
  return true;
}

void UserActions::lead(std::string uri, ActionClock::time_point now) {
  led_.push_back(Led{{std::move(uri)}, now});
  if (led_.size() > kMaxPendingActions) led_.pop_front();
}

void UserActions::context_menu() { pending_.clear(); }

void UserActions::menu_download(std::string uri, ActionClock::time_point now) {
  menu_ = MenuEntry{std::move(uri), now};
}

void UserActions::chose(std::string uri, ActionClock::time_point now) {
  pending_.clear();
  lead(std::move(uri), now);
}

bool UserActions::navigation(std::string_view uri, bool user_gesture, bool redirect, ActionClock::time_point now) {
  // The engine gives a redirect the gesture of the navigation it redirects.
  if (!user_gesture) return false;
  if (redirect) {
    // Redirects follow at once: they belong to the newest navigation.
    if (led_.empty()) return false;
    Led& led = led_.back();
    if (!within(led.at, now, kAnswerLapse) || led.addresses.size() >= kMaxRedirects) return false;
    led.addresses.emplace_back(uri);
    return true;
  }
  if (!take_pending(now)) return false;
  lead(std::string{uri}, now);
  return true;
}

void UserActions::shown(std::string_view uri) {
  const auto led = std::ranges::find_if(led_, [&](const Led& l) { return l.matches(uri); });
  if (led != led_.end()) led_.erase(led);
}

void UserActions::handed_over(std::string_view uri) { shown(uri); }

bool UserActions::take_download(std::string_view uri, ActionClock::time_point now) {
  if (menu_ && within(menu_->at, now, kActionLapse) && without_fragment(menu_->uri) == without_fragment(uri)) {
    menu_.reset();
    return true;
  }
  const auto led =
      std::ranges::find_if(led_, [&](const Led& l) { return within(l.at, now, kAnswerLapse) && l.matches(uri); });
  if (led != led_.end()) {
    led_.erase(led);
    return true;
  }
  return take_pending(now);
}

bool answer_is_shown(bool type_supported, std::string_view disposition) {
  if (!type_supported) return false;
  // The disposition type is the header's first token ("attachment;
  // filename=..."), in any case.
  std::string_view type = disposition.substr(0, disposition.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return !support::iequals_ascii(type, "attachment");
}

}  // namespace orvanel::shell::webview
