#pragma once

// Connects the page bridge to the web view host: the `ipc` scheme and script
// message endpoints, the bridge scripts, and the event layer that window and
// drop reports go to. Main thread only unless stated.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_gtk.hpp"
#include "shell/bridge/dispatch.hpp"
#include "shell/bridge/event_layer.hpp"
#include "shell/bridge/page_scripts.hpp"
#include "shell/bridge/parked_requests.hpp"
#include "shell/webview/webview_host_webkit.hpp"
#include "support/result.hpp"

namespace orvanel::shell::bridge {

class PageBridge {
 public:
  // The bridge of the process's invoke key, with the page scripts rendered
  // with it (load_page_scripts).
  static std::unique_ptr<PageBridge> create(std::string invoke_key, bridge::PageScripts scripts);

  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // What start-up hands to the shell. The bridge must outlive the shell (the
  // whole process).
  ShellHooks hooks();

 private:
  PageBridge(std::string invoke_key, bridge::PageScripts scripts);

  Status create_webview(Shell& shell, window::MainWindow& window, const context::WindowConfig& definition,
                        const std::optional<std::string>& data_directory);
  void attach(Shell& shell);
  void on_ipc_request(const std::string& webview_label, support::HttpRequest request, webview::Responder respond);
  void on_message(const std::string& webview_label, const std::string& text, const std::string& uri);
  void run_script(const std::string& webview_label, std::string script);
  std::vector<std::string> open_webviews() const;
  bridge::PageContext page_context(const std::string& webview_label) const;

  std::string invoke_key_;
  bridge::PageScripts scripts_;
  bridge::EventLayer events_;
  std::unique_ptr<webview::WebViewHost> host_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;  // made with the first view, from the shell's context
  std::map<std::string, std::string> window_of_webview_;
  // `ipc` requests with a wrong invoke key, unanswered until their view goes.
  bridge::ParkedRequests<webview::Responder> parked_{{bridge::kParkedRequestsPerView, bridge::kParkedBodyBytesPerView}};
};

}  // namespace orvanel::shell::bridge
