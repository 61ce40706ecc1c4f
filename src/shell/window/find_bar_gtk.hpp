#pragma once

// The find bar over the top of a page, drawn by GTK: a field for the text,
// what was found beside it ("3 of 12", "No matches"), buttons for the
// previous and the next match, and a close button. Hidden, it takes no
// input and covers nothing. A screen reader hears what was found as the
// field's description, which changes as it does. What the field's text is
// searched in is its owner's (FindBar::Hooks). Glue; main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/glib_ptr.hpp"

namespace orvanel::shell::window {

// Its accessible names.
inline constexpr const char* kFindBarName = "Find in page";
inline constexpr const char* kFindPreviousName = "Previous match";
inline constexpr const char* kFindNextName = "Next match";
inline constexpr const char* kFindCloseName = "Close";

class FindBar {
 public:
  struct Hooks {
    // The field's text changed (once typing pauses for a moment; at once
    // when it is cleared).
    std::function<void(const std::string& text)> search;
    std::function<void()> next, previous;  // its buttons
    std::function<void()> close;           // its close button
    // A key pressed in the bar, ahead of its field's own handling; true
    // when the owner took it.
    std::function<bool(const GdkEventKey& event)> key;
  };

  // Over the top of `overlay`'s main child; the bar's widgets belong to the
  // overlay and go with it.
  FindBar(GtkOverlay* overlay, Hooks hooks);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with the keyboard on its field, the field's text selected.
  void open();
  // Hides it; when the keyboard was in it, it goes back to the overlay's main
  // child, and the answer is true.
  bool close();
  bool is_open() const;
  std::string text() const;
  void set_status(const std::string& status);

  // The bar's own widget (for tests).
  GtkWidget* widget() const { return frame_.get(); }

 private:
  static gboolean on_field_key(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static gboolean on_bar_key(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static void on_changed(GtkSearchEntry*, gpointer self) noexcept;
  static void on_destroyed(GtkWidget*, gpointer self) noexcept;
  bool key(const GdkEventKey& event) noexcept;

  Hooks hooks_;
  GObjectPtr<GtkWidget> frame_;  // our reference; the overlay holds it too
  GtkWidget* field_ = nullptr;
  GtkWidget* status_ = nullptr;
  bool gone_ = false;  // the overlay and its children were destroyed
  SignalConnection destroyed_, field_key_, bar_key_, changed_;
};

}  // namespace orvanel::shell::window
