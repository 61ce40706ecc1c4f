#pragma once

// The Tab that goes round the page instead of out of it (see tab_wrap.hpp):
// reads GTK's focus moves of the view, and sends the view a Tab as the
// keyboard would. Glue over TabWrap; main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/glib_ptr.hpp"
#include "shell/webview/tab_wrap.hpp"

namespace orvanel::shell::webview {

class ViewTabWrap {
 public:
  explicit ViewTabWrap(WebKitWebView* view);
  ViewTabWrap(const ViewTabWrap&) = delete;
  ViewTabWrap& operator=(const ViewTabWrap&) = delete;

  // The view is going: a Tab still to be sent is not.
  void stop() { view_ = nullptr; }

 private:
  static gboolean on_focus(GtkWidget* widget, GtkDirectionType direction, gpointer self) noexcept;
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;

  WebKitWebView* view_;  // borrowed; null once stopped
  TabWrap wrap_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the Tab sent later
  SignalConnection focus_, key_press_;
};

}  // namespace orvanel::shell::webview
