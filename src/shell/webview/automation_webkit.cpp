#include "shell/webview/automation_webkit.hpp"

#include <utility>

namespace orvanel::shell::webview {

ViewAutomation::ViewAutomation(WebKitWebContext* context, WebKitWebView* view, ApplicationInfo app)
    : app_{std::move(app)}, view_{std::make_shared<WebKitWebView*>(view)} {
  started_ = SignalConnection{context, g_signal_connect(context, "automation-started", G_CALLBACK(on_started), this)};
}

void ViewAutomation::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
  auto* self = static_cast<ViewAutomation*>(data);
  const ApplicationInfo& info = self->app_;
  const std::unique_ptr<WebKitApplicationInfo, CFree<webkit_application_info_unref>> app{webkit_application_info_new()};
  webkit_application_info_set_name(app.get(), info.name.c_str());
  webkit_application_info_set_version(app.get(), info.major, info.minor, info.micro);
  webkit_automation_session_set_application_info(session, app.get());
  // The session is the engine's: the handler lives as long as it does and
  // holds the view weakly.
  auto* weak = new std::weak_ptr<WebKitWebView*>(self->view_);
  g_signal_connect_data(
      session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) noexcept -> WebKitWebView* {
        const auto view = static_cast<std::weak_ptr<WebKitWebView*>*>(p)->lock();
        return view ? *view : nullptr;
      }),
      weak, [](gpointer p, GClosure*) noexcept { delete static_cast<std::weak_ptr<WebKitWebView*>*>(p); },
      GConnectFlags{});
}

}  // namespace orvanel::shell::webview
