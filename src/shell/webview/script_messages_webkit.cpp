#include "shell/webview/script_messages_webkit.hpp"

#include <utility>

#include "shell/webview/endpoints.hpp"

namespace orvanel::shell::webview {

ScriptMessages::ScriptMessages(WebKitWebView* view, WebKitUserContentManager* manager, Handler on_message)
    : view_{view}, on_message_{std::move(on_message)} {
  const std::string name{kIpcName};
  const std::string signal = "script-message-received::" + name;
  received_ = SignalConnection{manager, g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_received), this)};
  webkit_user_content_manager_register_script_message_handler(manager, name.c_str());
}

void ScriptMessages::on_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
  auto* self = static_cast<ScriptMessages*>(data);
  if (!self->view_ || !self->on_message_) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  GCharPtr text{value ? jsc_value_to_string(value) : nullptr};
  const char* uri = webkit_web_view_get_uri(self->view_);
  try {
    self->on_message_(text ? text.get() : "", uri ? uri : "");
  } catch (...) {
    // A failing handler drops the message; nothing may unwind into WebKit.
  }
}

}  // namespace orvanel::shell::webview
