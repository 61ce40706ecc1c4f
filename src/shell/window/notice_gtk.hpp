#pragma once

// A message of the program's own where a page would be, drawn by GTK: for
// when no web page can show one. Glue; main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace orvanel::shell::window {

struct NoticeText {
  std::string title;     // the product's name
  std::string sentence;  // what happened, plainly
  std::string detail;    // the reason, selectable so that it can be copied; empty: none
  std::string action;    // the button's label; empty: no button
};

// The message, centred, in the desktop's theme. Assistive technology finds
// it as an alert named by its title and described by its sentence. Floating:
// the container it is added to owns it. `on_action` runs when the button is
// activated.
GtkWidget* make_notice(const NoticeText& text, std::function<void()> on_action = {});

// `button` with `run` for its click, which lives as long as the button. An
// exception `run` throws goes no further (nothing may unwind into GTK): the
// button stays for another try.
GtkWidget* on_click(GtkWidget* button, std::function<void()> run);

// Gives the keyboard focus to the notice's button, or to its last text when
// it has none (the detail, else the sentence), so that a screen reader reads
// it out.
void focus_notice(GtkWidget* notice);

}  // namespace orvanel::shell::window
