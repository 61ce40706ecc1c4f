#pragma once

// Short notices over the bottom of a page, drawn by GTK: what became of a
// download, a question a page put to the user. They never take the keyboard
// focus from the page (Tab reaches their buttons, Escape dismisses the one
// that has it), screen readers hear each as an alert, and most go away by
// themselves. Glue; main thread only.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "shell/window/notice_store.hpp"

namespace orvanel::shell::window {

// At most this many notices are shown at once; the rest wait, counted in a
// line of their own, and come up as shown ones go. At most
// kMaxStoredNotices are kept (notice_store.hpp says which go).
inline constexpr std::size_t kMaxShownNotices = 3;

struct NoticeAction {
  std::string label;
  std::function<void()> run;
};

struct NoticeContent {
  std::string text;
  // A progress bar: a fraction from 0 to 1, or a negative value for one of
  // unknown length. None: no bar.
  std::optional<double> progress;
  std::vector<NoticeAction> actions;  // each removes the notice, then runs
  // Goes by itself this long after it was shown or last changed (not while
  // the pointer or the keyboard is on it). None: stays until dismissed.
  std::optional<std::chrono::milliseconds> lifetime;
  // The user dismissed it (its close button, or Escape).
  std::function<void()> on_dismissed;
  // Its actions take no click for this long after it first appears: a click
  // meant for the page must not land on a question's "Save".
  std::chrono::milliseconds hold_actions{0};
};

class NoticeStack {
 public:
  using Id = unsigned;

  // Over the bottom of `overlay`'s main child; the stack's widgets belong to
  // the overlay and go with it.
  explicit NoticeStack(GtkOverlay* overlay);
  ~NoticeStack();
  NoticeStack(const NoticeStack&) = delete;
  NoticeStack& operator=(const NoticeStack&) = delete;

  Id show(NoticeContent content);
  // Replaces a notice's content in place; a new text is heard as a new
  // alert. Nothing when the notice is gone.
  void update(Id id, NoticeContent content);
  // Moves its bar only: nothing is announced.
  void set_progress(Id id, double fraction);
  // Changes its text in place, buttons and all: nothing is announced, and a
  // button about to be clicked stays where it is.
  void set_text(Id id, const std::string& text);
  void remove(Id id);
  bool contains(Id id) const { return notices_.contains(id); }
  // Gives the keyboard to the notice's first button.
  void focus(Id id);

  // The stack's own widget (for tests): a vertical box of the notices shown
  // and the line that counts the waiting ones.
  GtkWidget* widget() const { return box_.get(); }

 private:
  struct Notice {
    NoticeContent content;
    std::chrono::steady_clock::time_point shown_at;
    GtkWidget* row = nullptr;  // in box_ while shown; null while waiting
    GtkWidget* label = nullptr;
    GtkWidget* bar = nullptr;
    std::vector<GtkWidget*> actions;
    OwnedSource expiry;
    OwnedSource release;  // of actions held after it appeared
  };
  void build_row(Id id, Notice& notice);
  void drop_row(Notice& notice);
  void arm_expiry(Id id, Notice& notice);
  void expire(Id id);
  void dismiss(Id id);
  void act(Id id, std::size_t action);
  void relayout();
  void keep_within_bound();
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static void on_box_destroyed(GtkWidget*, gpointer self) noexcept;

  GObjectPtr<GtkWidget> box_;  // our reference; the overlay holds it too
  GtkWidget* waiting_line_ = nullptr;
  bool gone_ = false;  // the overlay and its children were destroyed
  SignalConnection box_destroyed_;
  Id next_id_ = 1;
  std::map<Id, Notice> notices_;  // oldest first
};

}  // namespace orvanel::shell::window
