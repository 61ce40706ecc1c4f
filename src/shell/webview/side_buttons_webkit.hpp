#pragma once

// The mouse's back and forward buttons over a view: each press and release
// goes to the page as its mouse event, and a release the page does not
// prevent steps through its history. Glue over side_buttons; main thread
// only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/glib_ptr.hpp"
#include "shell/webview/side_buttons.hpp"

namespace orvanel::shell::webview {

class ViewSideButtons {
 public:
  // Adds the button events it needs to `view`'s.
  explicit ViewSideButtons(WebKitWebView* view);
  ViewSideButtons(const ViewSideButtons&) = delete;
  ViewSideButtons& operator=(const ViewSideButtons&) = delete;

 private:
  static gboolean on_button(GtkWidget* view, GdkEventButton* event, gpointer self) noexcept;

  SideButtons held_;
  SignalConnection press_, release_;
};

}  // namespace orvanel::shell::webview
