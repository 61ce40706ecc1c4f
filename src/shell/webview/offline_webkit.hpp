#pragma once

// The offline page and the retries of a web view whose application address
// cannot be reached. Glue over OfflineRecovery; main thread only.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/glib_ptr.hpp"
#include "shell/webview/offline.hpp"

namespace orvanel::shell::webview {

// A main-frame load event as the pure code names it.
MainFrameLoad stage_of(WebKitLoadEvent event);

// The template of one of our own pages (`file` in pages/, compiled in), or
// nothing when it is missing.
std::string compiled_in_page(const char* file);

class OfflineGuard {
 public:
  // For `view`, which loads `app_address`; the offline page names `app_name`.
  OfflineGuard(WebKitWebView* view, std::string app_address, std::string app_name);
  ~OfflineGuard();
  OfflineGuard(const OfflineGuard&) = delete;
  OfflineGuard& operator=(const OfflineGuard&) = delete;

  // From the view's "load-failed": TRUE when the offline page took the
  // failure's place, FALSE to leave it to the engine.
  gboolean load_failed(WebKitLoadEvent event, const char* uri, const GError* error);
  // From the view's "load-changed": true when the event is the offline
  // page's own (or the rest of the failed load it replaced).
  bool load_changed(WebKitLoadEvent event);
  // The view is going: no more retries.
  void stop();

 private:
  void carry_out(const OfflineRecovery::Step& step, const char* uri, const GError* error);
  void cancel_retry();
  void probe_application();
  static void on_probe_finished(GObject* view, GAsyncResult* result, gpointer ticket) noexcept;
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) noexcept;

  WebKitWebView* view_;  // borrowed; null once stopped
  std::string app_address_;
  std::string app_name_;
  std::string page_template_;  // empty when the compiled-in page is missing
  OfflineRecovery recovery_;
  OwnedSource retry_;
  SignalConnection network_changed_;  // the system's network monitor, once offline
  bool listening_ = false;
  // What a probe's answer finds when it comes back: this guard, or null once
  // it has stopped.
  std::shared_ptr<OfflineGuard*> alive_ = std::make_shared<OfflineGuard*>(this);
};

}  // namespace orvanel::shell::webview
