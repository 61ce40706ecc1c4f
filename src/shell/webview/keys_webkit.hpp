#pragma once

// The desktop's usual keys over a view (see keys.hpp): back, forward,
// reload, print and find, each once the page has left it alone. The engine
// hands such a key back to the view's parent, where it is read; the arrow
// keys, which it keeps, the page script of the keys reports instead. Holds
// the find bar (PageFind). Glue over the key table; main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/glib_ptr.hpp"
#include "shell/webview/keys.hpp"
#include "shell/webview/page_find_webkit.hpp"

namespace orvanel::shell::webview {

class PageKeys {
 public:
  // For `view`, the main child of `overlay` (none: no find bar), whose
  // pages get the keys' script through `manager`.
  PageKeys(WebKitWebView* view, WebKitUserContentManager* manager, GtkOverlay* overlay);
  PageKeys(const PageKeys&) = delete;
  PageKeys& operator=(const PageKeys&) = delete;

  // The view is going: no more keys, no more print dialogs.
  void stop();

 private:
  void carry_out(KeyAction action);
  void print();
  bool find_field_key(const GdkEventKey& event);
  static gboolean on_returned_key(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static gboolean on_view_key(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static gboolean on_view_button(GtkWidget*, GdkEventButton*, gpointer self) noexcept;
  static void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) noexcept;

  WebKitWebView* view_;  // borrowed; null once stopped
  PageFind find_;
  // A print dialog of ours is open (it runs a loop of its own): another
  // Ctrl+P meanwhile opens none. Shared with the dialog's run, which may
  // outlive this.
  std::shared_ptr<bool> printing_ = std::make_shared<bool>(false);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the dialog posted to run later
  SignalConnection returned_key_, view_key_, view_button_, report_;
};

}  // namespace orvanel::shell::webview
