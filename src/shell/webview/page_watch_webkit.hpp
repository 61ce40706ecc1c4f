#pragma once

// A web view whose web process crashed or stopped answering: the recovery
// page, the native message when not even that can be shown, and the bar over
// a page that hangs. Glue over CrashRecovery and HangWatch; main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/glib_ptr.hpp"
#include "shell/webview/page_recovery.hpp"

namespace orvanel::shell::webview {

class PageWatch {
 public:
  // For `view`, the main child of `overlay` (which holds the bar and the
  // native message over it), loading `app_address`; our page and messages
  // name `app_name`.
  PageWatch(WebKitWebView* view, GtkOverlay* overlay, std::string app_address, std::string app_name);
  ~PageWatch();
  PageWatch(const PageWatch&) = delete;
  PageWatch& operator=(const PageWatch&) = delete;

  // From the view's "load-changed": true when the event is the recovery
  // page's own.
  bool load_changed(WebKitLoadEvent event);
  // The view is going: no more timers, bars or messages.
  void stop();

 private:
  void carry_out(const CrashRecovery::Step& step, ProcessEnd end);
  void carry_out(const HangWatch::Step& step);
  void show_native_message(ProcessEnd end);
  void hide_native_message();
  void show_bar();
  void hide_bar();
  void cancel_patience();
  void load_application();
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) noexcept;
  static void on_responsive(GObject*, GParamSpec*, gpointer self) noexcept;
  static void on_bar_response(GtkInfoBar*, gint response, gpointer self) noexcept;

  WebKitWebView* view_;  // borrowed; null once stopped
  GtkOverlay* overlay_;  // borrowed: the view's parent
  std::string app_address_;
  std::string app_name_;
  std::string page_template_;  // empty when the compiled-in page is missing
  CrashRecovery recovery_;
  HangWatch hang_;
  OwnedSource patience_;
  GtkWidget* bar_ = nullptr;        // in the overlay; hidden unless the page hangs
  GtkWidget* bar_wait_ = nullptr;   // its "Wait" button
  GtkWidget* native_ = nullptr;     // in the overlay while shown
  bool focus_was_in_page_ = false;  // when the bar took the focus
  SignalConnection terminated_, responsive_, bar_response_;
};

}  // namespace orvanel::shell::webview
