#pragma once

// The texts a view's pages post to the `ipc` script message handler, handed
// on with the address of the page that posted them. Glue; main thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/glib_ptr.hpp"

namespace orvanel::shell::webview {

class ScriptMessages {
 public:
  using Handler = std::function<void(const std::string& text, const std::string& uri)>;

  // Registers the handler on `manager`, `view`'s; its messages go to
  // `on_message` (none: they are dropped).
  ScriptMessages(WebKitWebView* view, WebKitUserContentManager* manager, Handler on_message);
  ScriptMessages(const ScriptMessages&) = delete;
  ScriptMessages& operator=(const ScriptMessages&) = delete;

  // The view is going: what its pages still post is dropped.
  void stop() { view_ = nullptr; }

 private:
  static void on_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) noexcept;

  WebKitWebView* view_;  // borrowed; null once stopped
  Handler on_message_;
  SignalConnection received_;
};

}  // namespace orvanel::shell::webview
