#pragma once

// Which downloads a page may start without asking the user, how many it may
// ask for at once, and what the user is told of each. Pure.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace orvanel::shell::webview {

using DownloadClock = std::chrono::steady_clock;

// How long a navigation the user made (a click, a key, a form sent) vouches
// for a download of its address, and how many such navigations are kept.
inline constexpr std::chrono::seconds kGestureMemory{30};
inline constexpr std::size_t kGestureEntries = 32;

// What a view saw of its navigations and its context menu, to tell a
// download the user asked for from one a page started on its own (a
// script's click, an iframe, a change of address without input).
class GestureMemory {
 public:
  // A navigation action for `uri` (redirects included: the engine reports
  // each step of one with the gesture of its start), made with the user's
  // gesture or not.
  void navigation(std::string uri, bool user_gesture, DownloadClock::time_point now);
  // The context menu opened, or went (its own entries, such as "Download
  // Linked File", start downloads without a navigation).
  void context_menu_shown(DownloadClock::time_point now);
  void context_menu_dismissed(DownloadClock::time_point now);

  // Whether a download of `uri` starting `now` is one the user asked for: a
  // user's navigation to exactly that address (a fragment aside: it never
  // reaches the server) within kGestureMemory, or an entry of the context
  // menu (shown now, or dismissed within the last second).
  bool user_started(std::string_view uri, DownloadClock::time_point now) const;

 private:
  struct Entry {
    std::string uri;
    DownloadClock::time_point at;
  };
  std::deque<Entry> gestures_;  // newest last
  bool menu_shown_ = false;
  DownloadClock::time_point menu_dismissed_{};
  bool menu_was_dismissed_ = false;
};

// Downloads nobody asked for are put to the user one at a time: while one
// question is open, any other such download of the view is refused (and
// counted, so that the question can say so).
class AskGate {
 public:
  enum class Decision { Ask, Refuse };
  Decision arrive();
  // The open question was answered (or its download went).
  void answered();
  bool open() const noexcept { return open_; }
  // Refused since the open question was asked.
  unsigned refused() const noexcept { return refused_; }

 private:
  bool open_ = false;
  unsigned refused_ = 0;
};

// How a download failed, as far as the user is concerned.
enum class DownloadFailure {
  Network,      // the connection broke or the server failed
  Destination,  // the file could not be written
  Cancelled,    // the user or the window's close stopped it
};

// What the user reads of a download.
std::string downloading_text(std::string_view name);                     // "Downloading report.csv…"
std::string saved_text(std::string_view name, std::string_view folder);  // "Saved report.csv in Downloads"
// "Could not save report.csv: " and `reason`.
std::string failed_text(std::string_view name, std::string_view reason);
// "This page wants to save thesis.odt.", and a second sentence when
// `refused` other downloads were refused while it asked.
std::string ask_text(std::string_view name, unsigned refused);

// The reason for a failure the engine reported with `engine_message`; a
// file that could not be written on a disk with no space left says so
// (`disk_full`), whatever words the engine found for it.
std::string engine_failure_reason(DownloadFailure failure, std::string_view engine_message, bool disk_full);

// The folder as the user knows it: its last component ("Downloads").
std::string folder_display_name(std::string_view folder);

}  // namespace orvanel::shell::webview
