#pragma once

// The web views of the windows: builds each window's view and keeps the
// table of the views built. Main thread only.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "shell/event_sink.hpp"
#include "shell/webview/webview_webkit.hpp"
#include "shell/window/main_window_gtk.hpp"
#include "support/result.hpp"

namespace orvanel::shell::webview {

// What the page bridge supplies to every view.
struct BridgeParts {
  // The scripts of one view (window label, web view label), installed after
  // the message shim, in order.
  std::function<std::vector<InitScript>(const std::string& window_label, const std::string& webview_label)> scripts;
  SchemeHandler ipc_scheme;  // the `ipc` scheme endpoint (none: not registered)
  // A text posted to the `ipc` script message handler by the view `webview_label`.
  std::function<void(const std::string& webview_label, const std::string& text, const std::string& uri)> on_message;
  // Page-load progress of a view.
  std::function<void(const std::string& webview_label, PageLoad, const std::string& uri)> on_page_load;
  // The view `webview_label` was destroyed.
  std::function<void(const std::string& webview_label)> on_closed;
};

class WebViewHost {
 public:
  explicit WebViewHost(BridgeParts bridge) : bridge_{std::move(bridge)} {}
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Builds the web view of `definition` inside `window`'s content box, with
  // its storage in `data_directory` (made ready by the shell; none: WebKit's
  // default location), and reports it to `sink`, which also hears of its
  // file drops; the window's close asks the view's page first. `app` and
  // `sink` must outlive the host (the whole process).
  Status create(const context::AppContext& app, WindowEventSink& sink, window::MainWindow& window,
                const context::WindowConfig& definition, const std::optional<std::string>& data_directory);

  // The view with `label`, or null; the host keeps it (see views_).
  WebView* find(const std::string& label) const;

  // At the end of the loop, every window gone: lets go of every view and
  // web context, so that the engine closes the stores they used, and waits
  // until its network process has closed them and ended, at most `limit`.
  // The main context turns meanwhile.
  void close(std::chrono::milliseconds limit);

 private:
  BridgeParts bridge_;
  std::unique_ptr<WebContextStore> store_;  // made with the first view
  // The views' one owner, for as long as the host lives (a view outlives
  // its widget: it is then empty). Shared only so that a window's close
  // guard can observe its view weakly.
  std::map<std::string, std::shared_ptr<WebView>> views_;
};

}  // namespace orvanel::shell::webview
