#pragma once

// A view driven by a WebDriver client: each automation session of the
// view's context learns who we are, and a session's request for a new
// browsing context gets the view. Glue; main thread only.

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/glib_ptr.hpp"
#include "shell/webview/web_context_webkit.hpp"

namespace orvanel::shell::webview {

class ViewAutomation {
 public:
  // The sessions `context` starts are told of `app` and drive `view`.
  ViewAutomation(WebKitWebContext* context, WebKitWebView* view, ApplicationInfo app);
  ViewAutomation(const ViewAutomation&) = delete;
  ViewAutomation& operator=(const ViewAutomation&) = delete;

  // The view is going: a session asking for it gets none.
  void stop() { *view_ = nullptr; }

 private:
  static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) noexcept;

  ApplicationInfo app_;
  // The view while it lives. A session is the engine's and may outlive
  // this: its handler holds the cell weakly.
  std::shared_ptr<WebKitWebView*> view_;
  SignalConnection started_;
};

}  // namespace orvanel::shell::webview
